#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace leasing {

// What the contract preview shows: the document picked and not yet saved, else the stored one.
struct ContractPreviewSource {
    QByteArray pickedBytes;
    bool pickedIsPdf = false;
    QString storedPath;
    bool hasPicked() const { return !pickedBytes.isEmpty(); }
    bool isEmpty() const { return !hasPicked() && storedPath.trimmed().isEmpty(); }
    // A picked document says what it is; a stored one by its name, its query part cut off
    // ("contract.PDF?v=1" is a PDF).
    bool isPdf() const;
};

// The contract document over the whole window on the scrim colour: a picture fitted inside, or a
// card saying what is attached when it is a PDF or cannot be drawn; a close button at the top end,
// Escape or a click on the close button take it away.
class ContractPreviewDialog : public QWidget {
    Q_OBJECT
public:
    // `openStored` opens the stored document in the desktop's viewer (offered for a stored PDF).
    ContractPreviewDialog(
        const ContractPreviewSource &source, std::function<void()> openStored, QWidget *window);
    // Shows the preview over the window of `from`.
    static ContractPreviewDialog *open(
        const ContractPreviewSource &source, std::function<void()> openStored, QWidget *from);
    QString titleText() const { return m_title; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *placeholder(char32_t icon, const QString &titleKey, const QString &messageKey,
        const std::function<void()> &action);
    void build();
    void dismiss();

    ContractPreviewSource m_source;
    std::function<void()> m_openStored;
    QPointer<QWidget> m_content;
    QString m_title;
    QPointer<QWidget> m_focusBefore;
};

} // namespace leasing
