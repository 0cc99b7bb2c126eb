#pragma once

#include "config/theme/app_theme.h"

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

#include <QScrollBar>

class QAbstractScrollArea;
class QScrollArea;

namespace core {

// The round 36 × 36 close button of modal and dialog headers.
class CraftedModalCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CraftedModalCloseButton(std::function<void()> onPressed = {}, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The 1-pixel rule under a modal header, outline-variant at 0.55.
class CraftedModalHeaderDivider : public QWidget {
    Q_OBJECT
public:
    explicit CraftedModalHeaderDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A thin scroll bar drawn over a scrollable: it follows the range and value of the QScrollBar it is
// bound to and can drag it. The thumb colour is read from the theme at every paint.
class ThinScrollbar : public QWidget {
    Q_OBJECT
public:
    struct Look {
        double thickness = 6;
        double radius = 3;
        double margin = 2;
        std::function<QRgb(const Theme &)> thumb;
    };
    ThinScrollbar(const Look &look, QWidget *parent = nullptr);

    void bind(QScrollBar *bar);
    QScrollBar *bound() const { return m_bar; }
    void setDraggable(bool draggable) { m_draggable = draggable; }
    bool isDraggable() const { return m_draggable; }
    // The thumb's rectangle in this widget, empty when nothing scrolls.
    QRectF thumbRect() const;
    // Lays the bar along the right edge of `area` (in the parent's coordinates).
    void placeAlong(const QRect &area);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Look m_look;
    QPointer<QScrollBar> m_bar;
    QMetaObject::Connection m_range, m_value;
    bool m_draggable = true;
    std::optional<double> m_dragFrom;
    int m_valueAtPress = 0;
};

// The scroll body of a modal: it owns the modal's only scroll bar. Wrapping, it puts the content in a
// vertical scroll view of its own; otherwise the bar follows the content's own vertical scrollable
// (the nearest one, never one nested inside another) after its first scroll or metrics change. No
// scrollable inside draws a bar of its own.
class CraftedModalScrollBody : public QWidget {
    Q_OBJECT
public:
    CraftedModalScrollBody(
        QWidget *child, const QMargins &padding, bool wrapContentWithScroll, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    bool wrapsContent() const { return m_wrap; }
    void setWrapContentWithScroll(bool wrap);
    // The scroll position the bar follows, none before the content's own scrollable reported.
    QScrollBar *attachedScrollBar() const;
    ThinScrollbar *scrollbar() const { return m_scrollbar; }
    // Whether `widget` lies inside a modal scroll body; such widgets leave the bar to the body.
    static bool ownsScrollbar(const QWidget *widget);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Lets the body shrink below its content (the content then scrolls).
    void setShrinkable(bool shrinkable);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void watchScrollables();
    void observe(QAbstractScrollArea *area);
    int contentHeightFor(int width) const;

    QWidget *m_child;
    QMargins m_padding;
    bool m_wrap;
    bool m_shrinkable = false;
    QScrollArea *m_area = nullptr;
    QWidget *m_frame = nullptr;
    ThinScrollbar *m_scrollbar;
    QPointer<QAbstractScrollArea> m_attached;
};

// The bottom clearance that the main shell keeps free for its mobile bar, looked up by the widgets
// below the one it is installed on. Sheets install one with mobileChrome false.
class CraftedBottomSheetShellScope : public QObject {
    Q_OBJECT
public:
    struct Values {
        double targetClearance = 0;
        std::optional<double> fromClearance;
        QPointer<QVariantAnimation> animation; // runs from 0 to 1
        bool mobileChrome = false;
    };
    // Installs (or updates) the scope on `host`; the widgets inside `host` see it.
    static CraftedBottomSheetShellScope *install(QWidget *host, const Values &values);
    // The nearest scope above `widget` (its own included), or none. Listeners connect to changed().
    static CraftedBottomSheetShellScope *maybeOf(const QWidget *widget);
    // Whether dependants hear of a change from `before` to `after`.
    static bool shouldNotify(const Values &before, const Values &after);

    const Values &values() const { return m_values; }
    void setValues(const Values &values);
    double bottomClearance() const;
    bool mobileChrome() const { return m_values.mobileChrome; }

signals:
    void changed();

private:
    explicit CraftedBottomSheetShellScope(QWidget *host);
    Values m_values;
};

// Text of one style on at most `maxLines` lines, the last one cut with an ellipsis.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    ElidedText(
        const QString &text, const TextStyle &style, QRgb color, int maxLines, QWidget *parent = nullptr);
    // Style and colour read from the theme, again at every theme change.
    ElidedText(const QString &text, std::function<TextStyle(const Theme &)> style,
        std::function<QRgb(const Theme &)> color, int maxLines, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(QRgb color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The lines shown at `width`, the last one elided when the text needs more.
    QStringList linesFor(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_maxLines;
};

} // namespace core
