#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QAbstractButton;
class QScrollArea;
#include <optional>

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

class ContractZoomView;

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
    // How large the picture is drawn against its fitted size (0.75 to 5); 1 without a picture.
    double zoom() const;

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
    QPointer<ContractZoomView> m_zoom;
};

// A picture fitted in the view at zoom 1, drawn from 0.75 to 5 times that; the wheel zooms, a drag
// or the scroll bars move a larger picture, and buttons zoom in, out and back to the fit.
class ContractZoomView : public QWidget {
    Q_OBJECT
public:
    static constexpr double minZoom = 0.75;
    static constexpr double maxZoom = 5;
    explicit ContractZoomView(QWidget *picture, QWidget *parent = nullptr);
    double zoom() const { return m_zoom; }
    // Clamped; keeps the point of the view under `anchor` (view coordinates) where it was.
    void setZoom(double zoom, std::optional<QPointF> anchor = std::nullopt);
    void zoomIn() { setZoom(m_zoom * step); }
    void zoomOut() { setZoom(m_zoom / step); }
    // Whether the controls show (a picture is drawn).
    bool zoomable() const { return m_zoomable; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static constexpr double step = 1.25;
    void place();
    void setZoomable(bool zoomable);

    QScrollArea *m_area = nullptr;
    QWidget *m_picture = nullptr;
    QWidget *m_controls = nullptr;
    QLabel *m_level = nullptr;
    QAbstractButton *m_out = nullptr;
    QAbstractButton *m_in = nullptr;
    double m_zoom = 1;
    bool m_zoomable = false;
    std::optional<QPoint> m_dragFrom;
};

} // namespace leasing
