#pragma once

#include <QAbstractButton>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;
class QTimer;

namespace core {

// A tappable row: leading, a stretching column (title, subtitle, extra content) and trailing, 8 apart.
class CraftedListTile : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        QWidget *leading = nullptr;
        QWidget *title = nullptr;
        QWidget *subtitle = nullptr;
        QWidget *extraContent = nullptr;
        QWidget *trailing = nullptr;
    };
    CraftedListTile(const Parts &parts, QWidget *parent = nullptr);
    void setPadding(const QMargins &padding);
    void setBorderRadius(double radius)
    {
        m_radius = radius;
        update();
    }
    void setColor(std::optional<QRgb> color)
    {
        m_color = color;
        update();
    }
    void setContentAlignment(Qt::Alignment alignment);

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QHBoxLayout *m_row;
    QVBoxLayout *m_column;
    double m_radius = 12;
    std::optional<QRgb> m_color;
};

// Puts `separator()` between consecutive parts: n parts become 2n − 1 entries.
template<typename T, typename F>
QList<T> withSeparator(const QList<T> &parts, F separator)
{
    QList<T> out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.append(separator());
        out.append(parts[i]);
    }
    return out;
}

// A selectable filter chip, drawn in the accent-aware selection colours.
class CraftedChip : public QAbstractButton {
    Q_OBJECT
public:
    CraftedChip(const QString &label, char32_t icon, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setBackgroundColor(std::optional<QRgb> color);
    QRgb fillColor() const;
    QRgb foregroundColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int iconSpace() const;
    char32_t m_icon;
    bool m_selected = false;
    std::optional<QRgb> m_background;
};

struct CraftedSegment {
    QVariant value;
    QString label;
    char32_t icon = 0;
};

// A pill-shaped choice between a few equal segments, 4 apart on a padded track.
class CraftedSegmentedToggle : public QWidget {
    Q_OBJECT
public:
    CraftedSegmentedToggle(const QList<CraftedSegment> &segments, QWidget *parent = nullptr);
    void setSelectedValue(const QVariant &value);
    QVariant selectedValue() const { return m_selected; }
    // The selected segment's index, or -1 when the value matches none.
    int selectedIndex() const;
    QRectF segmentRect(int index) const;
    int segmentCount() const { return int(m_segments.size()); }
    QString segmentLabel(int index) const { return m_segments.value(index).label; }
    // The label as drawn in its segment: cut with an ellipsis only when the segment is narrower
    // than the toggle's own measure gives it.
    QString shownLabel(int index) const;
    // The segment the keyboard is on: Left and Right move it, Space or Enter chooses it.
    int focusIndex() const { return m_focusIndex; }
    // Chooses the segment as a press on it does.
    void choose(int index);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {sizeHint().width() / 2, sizeHint().height()}; }

signals:
    void changed(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void moveFocusTo(int index);
    QList<CraftedSegment> m_segments;
    QVariant m_selected;
    int m_focusIndex = 0;
};

// A small indeterminate circular spinner; stroke 2.2.
class LoadingSpinner : public QWidget {
    Q_OBJECT
public:
    explicit LoadingSpinner(double size = 18, QWidget *parent = nullptr);
    void setColor(std::optional<QRgb> color)
    {
        m_color = color;
        update();
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_size;
    std::optional<QRgb> m_color;
    double m_phase = 0;
    QTimer *m_timer;
};

// A placeholder shape inside an AppSkeleton.
class AppSkeletonBone : public QWidget {
    Q_OBJECT
public:
    AppSkeletonBone(
        std::optional<double> width, double height, double radius = 10, QWidget *parent = nullptr);
    double radius() const { return m_radius; }
    virtual bool isCircle() const { return false; }

private:
    double m_radius;
};

class AppSkeletonCircle : public AppSkeletonBone {
    Q_OBJECT
public:
    explicit AppSkeletonCircle(double size, QWidget *parent = nullptr);
    bool isCircle() const override { return true; }
};

// Shimmering placeholders while data loads. Loading, it covers its child: either everything
// (skeletonizeChild) or only the bones inside it are shaded; the child takes no input or focus and is
// announced as one element. Not loading, the child is shown as it is.
class AppSkeleton : public QWidget {
    Q_OBJECT
public:
    static constexpr int periodMs = 1300;
    AppSkeleton(QWidget *child, bool loading, bool skeletonizeChild = false, QWidget *parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    QWidget *child() const { return m_child; }
    // The sweep position at time `ms`: −0.5 to 1.5 once every period, standing under reduced motion.
    static double sweepAt(qint64 ms, bool reducedMotion);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Shade;
    void apply();

    QWidget *m_child;
    bool m_loading;
    bool m_skeletonizeChild;
    Shade *m_shade;
    QString m_childName;
};

// A heading bone and ten text lines, the last 62 % wide.
class AppSkeletonTextBlock : public AppSkeleton {
    Q_OBJECT
public:
    explicit AppSkeletonTextBlock(QWidget *parent = nullptr);
};

// Three shimmering dots.
class CraftedLoadingIndicator : public AppSkeleton {
    Q_OBJECT
public:
    explicit CraftedLoadingIndicator(QWidget *parent = nullptr);
};

} // namespace core
