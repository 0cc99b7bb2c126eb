#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTextBrowser;
class QTextDocument;

namespace core {

class AppSkeletonTextBlock;

// A Markdown document shipped with the application, styled from the current theme: a skeleton while
// it loads, an error line when it cannot be read, else the document at the height of its content
// with selectable text; links open in the system's browser.
class MarkdownView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownView(const QString &assetPath, QWidget *parent = nullptr);

    void setAssetPath(const QString &assetPath);
    const QString &assetPath() const { return m_assetPath; }
    enum class Status { loading, failed, loaded };
    Status status() const { return m_status; }
    QTextBrowser *browser() const { return m_browser; }
    QLabel *errorLabel() const { return m_error; }
    // Opens a link in an outside application; false when the system cannot. Tests replace it.
    static void setLinkOpener(std::function<bool(const QUrl &)> opener);
    // Styles a document from the theme: headings, paragraphs, links and code blocks.
    static void applyTheme(QTextDocument &document);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showStatus(Status status);
    void render();
    void fitHeight();
    void openLink(const QUrl &url);

    QString m_assetPath;
    QString m_text;
    Status m_status = Status::loading;
    quint64 m_generation = 0;
    AppSkeletonTextBlock *m_skeleton;
    QLabel *m_error;
    QTextBrowser *m_browser;
};

} // namespace core
