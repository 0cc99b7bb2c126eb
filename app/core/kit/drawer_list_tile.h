#pragma once

#include <QAbstractButton>
#include <QRgb>

class QHBoxLayout;

namespace core {

class LoadingSpinner;

// One entry of the side drawer: an icon badge (or a loading indicator), a one-line title and an
// optional trailing control, on a rounded tile that highlights when selected or hovered. A tap or
// Space/Enter emits clicked() while enabled.
class DrawerListTile : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        char32_t icon = 0;
        char32_t selectedIcon = 0; // 0: the same as icon
        QString title;
        QString tooltip;
        QWidget *trailing = nullptr; // taken over by the tile
        bool loading = false;
        bool selected = false;
    };
    static constexpr int minHeight = 52;

    explicit DrawerListTile(const Options &options, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_options.selected; }
    void setLoading(bool loading);
    bool isLoading() const { return m_options.loading; }
    void setTitle(const QString &title);
    QString title() const { return m_options.title; }
    void setTooltipText(const QString &tooltip);
    QWidget *trailing() const { return m_options.trailing; }
    bool isHovered() const { return m_hovered; }

    // What is drawn for the current state.
    bool isHighlighted() const;
    char32_t shownIcon() const;
    QRgb foreground() const;
    QRgb tileBackground() const;
    QRgb badgeBackground() const;
    int titleWeight() const { return isHighlighted() ? 900 : 600; }
    QRectF tileRect() const;
    QRectF badgeRect() const;
    QRectF titleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutChildren();

    Options m_options;
    bool m_hovered = false;
    LoadingSpinner *m_spinner = nullptr;
};

} // namespace core
