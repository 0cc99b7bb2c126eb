#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace core {

class BulkSelectionController;

// A record card that becomes selectable while its controller is in selection mode: a tinted layer
// over the card toggles the record, and a check surface at the top start corner ("Select record")
// shows and toggles it by mouse or keyboard. Without an id, or disabled, it is the card alone.
class BulkSelectionItem : public QWidget {
    Q_OBJECT
public:
    BulkSelectionItem(BulkSelectionController *controller, const QString &id, QWidget *child,
        bool enabled = true, QWidget *parent = nullptr);

    QString id() const { return m_id; }
    QWidget *child() const { return m_child; }
    bool isSelectable() const;
    QAbstractButton *checkSurface() const;
    QRgb layerColor() const;
    // The card's name (its accessible name, else its first text), told with the check box.
    QString recordName() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Layer;
    class CheckSurface;
    void refresh();

    QPointer<BulkSelectionController> m_controller;
    QString m_id;
    QWidget *m_child;
    bool m_enabled;
    Layer *m_layer;
    CheckSurface *m_check;
};

// The controller that record cards below a widget select with.
namespace BulkSelectionScope {
void set(QWidget *root, BulkSelectionController *controller);
BulkSelectionController *of(const QWidget *context);
// The card wrapped in a BulkSelectionItem of the nearest scope's controller, or the card itself
// when no scope encloses `context`.
QWidget *wrap(const QWidget *context, const QString &id, QWidget *child);
} // namespace BulkSelectionScope

} // namespace core
