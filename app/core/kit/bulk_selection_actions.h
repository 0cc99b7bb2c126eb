#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class QTimer;
class QVariantAnimation;

namespace core {

class BulkSelectionController;

// A round floating button with one icon; its tooltip is also its accessible name.
class FloatingIconButton : public QAbstractButton {
    Q_OBJECT
public:
    FloatingIconButton(char32_t icon, const QString &tooltip, QWidget *parent = nullptr);
    void setIconCode(char32_t icon);
    char32_t iconCode() const { return m_icon; }
    void setTooltipText(const QString &tooltip);
    void setColors(std::optional<QRgb> background, std::optional<QRgb> foreground);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    std::optional<QRgb> m_background, m_foreground;
    bool m_busy = false;
    double m_phase = 0;
    QTimer *m_spin;
};

// The floating column of a list screen's selection: outside selection mode the leading action, the
// "Select records" button, the secondary action and the trailing view; in selection mode a status
// chip, select-all of the loaded records, cancel and delete. Shown while the scroll chrome is or a
// deletion runs.
class BulkSelectionActions : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<QStringList()> loadedIds;
        std::function<void()> onDelete;
        QWidget *trailing = nullptr;
        std::optional<double> trailingGap;
        QWidget *leadingAction = nullptr;
        QWidget *secondaryAction = nullptr;
    };
    BulkSelectionActions(
        BulkSelectionController *controller, const Options &options, QWidget *parent = nullptr);

    // Call when the loaded records change.
    void refresh();
    QString statusText() const;
    bool isShown() const { return m_shown; }
    FloatingIconButton *selectAllButton() const { return m_selectAll; }
    FloatingIconButton *selectionButton() const { return m_selection; }
    FloatingIconButton *deleteButton() const { return m_delete; }
    QLabel *statusChip() const { return m_status; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fade();

    QPointer<BulkSelectionController> m_controller;
    Options m_options;
    QVBoxLayout *m_column;
    QLabel *m_status;
    FloatingIconButton *m_selectAll;
    FloatingIconButton *m_selection;
    FloatingIconButton *m_delete;
    QWidget *m_leadingGap, *m_secondaryGap, *m_trailingGap;
    QVariantAnimation *m_fade;
    bool m_shown = true;
};

// The 3-pixel bar of every running bulk deletion, across the top of the main shell; no size while
// nothing deletes.
class BulkDeletionProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BulkDeletionProgressIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    QTimer *m_tick;
    double m_phase = 0;
};

} // namespace core
