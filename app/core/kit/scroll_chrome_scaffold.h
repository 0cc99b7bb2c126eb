#pragma once

#include <QPointer>
#include <QWidget>

#include <limits>
#include <optional>

class QAbstractScrollArea;
class QVariantAnimation;

namespace core {

// Slides a bar in and out: at progress 0 it takes no height, at 1 its preferred height; it shrinks
// from its top edge (the bar stays anchored at its bottom). Changes of `visible` animate over 300 ms
// from wherever the bar is.
class MobileChromeTransition : public QWidget {
    Q_OBJECT
public:
    explicit MobileChromeTransition(QWidget *chrome, bool visible = true, QWidget *parent = nullptr);
    void setChromeVisible(bool visible);
    // Ends a running slide where it is heading.
    void finish();
    bool chromeVisible() const { return m_visible; }
    double progress() const { return m_progress; }
    QWidget *chrome() const { return m_chrome; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QWidget *m_chrome;
    bool m_visible;
    double m_progress;
    QVariantAnimation *m_animation;
};

// The frame of the main pages: the app bar over the content, hidden while the user scrolls down
// and back on the first scroll up (through the process-wide scroll chrome), the content centred at
// most `maxContentWidth` wide, an optional overlay pinned over its top edge, and an optional drawer
// that slides in from the start edge.
class ScrollChromeScaffold : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget *appBar = nullptr;
        QWidget *body = nullptr;
        QWidget *drawer = nullptr;
        QWidget *topOverlay = nullptr;
        std::optional<QRgb> backgroundColor;
        QWidget *floatingActionButton = nullptr;
        double maxContentWidth = std::numeric_limits<double>::infinity();
        QWidget *bottomNavigationBar = nullptr;
        bool hideChromeOnScroll = true;
    };
    explicit ScrollChromeScaffold(const Options &options, QWidget *parent = nullptr);

    void setHideChromeOnScroll(bool hide);
    MobileChromeTransition *chrome() const { return m_chrome; }
    QWidget *body() const { return m_options.body; }
    // Scroll views inside the body are found by themselves; one added later can be watched here.
    void watch(QAbstractScrollArea *area);
    void openDrawer();
    void closeDrawer();
    bool isDrawerOpen() const;
    // The scaffold enclosing `widget`, or none.
    static ScrollChromeScaffold *of(const QWidget *widget);

signals:
    void drawerChanged(bool open);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    class ContentArea;
    class DrawerLayer;
    void followChrome();
    void watchAll();

    Options m_options;
    MobileChromeTransition *m_chrome = nullptr;
    ContentArea *m_content;
    DrawerLayer *m_drawerLayer = nullptr;
};

} // namespace core
