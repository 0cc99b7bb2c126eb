#pragma once

#include "shared/lease_kit/lease_surfaces.h"

#include <QAbstractButton>
#include <QPushButton>

#include <functional>
#include <optional>

class QScrollBar;

// A notice with an icon tile, a title, an optional message and an optional small action.
class LeaseNoticeBanner : public LeaseResponsiveWidget {
    Q_OBJECT
public:
    struct Options {
        char32_t icon = 0;
        QString title;
        std::optional<QString> message;
        std::function<void()> onAction;
        QString actionTooltip;
        char32_t actionIcon = 0xe5c4; // rounded back arrow
        std::optional<QRgb> tone, background, foreground;
    };
    explicit LeaseNoticeBanner(const Options &options, QWidget *parent = nullptr);
    bool showsMessage() const { return m_message != nullptr; }
    QAbstractButton *actionButton() const { return m_action; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Options m_options;
    QLabel *m_message = nullptr;
    QAbstractButton *m_action = nullptr;
};

// The empty, error or no-match state of a page: icon tile, title, message, action.
class LeaseStateCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        char32_t icon = 0;
        QString title;
        std::optional<QString> message;
        std::function<void()> onAction;
        std::optional<QString> actionLabel;
        QWidget *action = nullptr;
        char32_t actionIcon = 0xe5d5; // rounded refresh
        std::optional<QRgb> accent;
        bool compact = false;
        Qt::Alignment alignment = Qt::AlignCenter;
    };
    explicit LeaseStateCard(const Options &options, QWidget *parent = nullptr);
    bool showsMessage() const { return m_message != nullptr; }
    QWidget *actionControl() const { return m_action; }

private:
    QLabel *m_message = nullptr;
    QWidget *m_action = nullptr;
};

// The picker of one attached file: a preview area and a pick button, a remove button with a file.
class LeaseFileInput : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget *preview = nullptr;
        QString pickLabel;
        std::function<void()> onPick;
        bool hasFile = false;
        bool busy = false;
        bool enabled = true;
        QString removeLabel;
        std::function<void()> onRemove;
        bool removeIsDestructive = false;
        bool previewTappable = false;
    };
    explicit LeaseFileInput(const Options &options, QWidget *parent = nullptr);
    QPushButton *pickButton() const { return m_pick; }
    QPushButton *removeButton() const { return m_remove; }
    bool actionsAllowed() const { return m_options.enabled && !m_options.busy; }
    bool drawsDashedOutline() const { return !m_options.hasFile; }
    // Whether the buttons stand one under the other (their texts do not fit beside each other).
    bool buttonsStacked() const;

private:
    Options m_options;
    QWidget *m_buttons = nullptr;
    QPushButton *m_pick;
    QPushButton *m_remove = nullptr;
};

struct LeaseTabItem {
    char32_t icon = 0;
    QString label;
};

// The framed surface of a tab or filter strip: padded 5, corners 14.
class LeaseFilterSurface : public QWidget {
    Q_OBJECT
public:
    explicit LeaseFilterSurface(QWidget *child, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Icon-and-label tabs sized to their labels; a scrolling strip over the full width when they do not fit.
class LeaseAdaptiveTabBar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<LeaseTabItem> items;
        int selectedIndex = 0;
        std::function<void(int)> onSelected;
        QStringList itemKeys; // object names of the tabs, by position
        Qt::Alignment alignment = Qt::AlignCenter;
    };
    explicit LeaseAdaptiveTabBar(const Options &options, QWidget *parent = nullptr);
    double estimatedWidth() const;
    bool scrolling() const { return m_scrolling; }
    QList<QAbstractButton *> tabs() const { return m_tabs; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(bool scrolling);
    Options m_options;
    QList<QAbstractButton *> m_tabs;
    std::optional<bool> m_built;
    bool m_scrolling = false;
};
