#pragma once

#include "config/theme/app_theme.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace lease {

// Rows of cards, each card an equal share of its row.
class DashboardMetricGrid : public QWidget {
    Q_OBJECT
public:
    explicit DashboardMetricGrid(const QList<QList<QWidget *>> &rows, QWidget *parent = nullptr);
};

// A titled block of children stretched to its width; the last child may get a fixed height once the
// section is wide enough.
class DashboardSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedHeightMinWidth = 420;
    static constexpr int fixedLastChildHeight = 260;

    DashboardSection(const QString &title, const QList<QWidget *> &children, bool fixedLastChildHeight,
        const Theme &theme, bool narrowWindow, QWidget *parent = nullptr);
    bool lastChildFixed() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLastChildHeight();

    QWidget *m_last = nullptr;
    bool m_fixLast = false;
};

// The back and forward arrows; an arrow without its action is dimmed and does nothing.
class DashboardDateNavigation : public QWidget {
    Q_OBJECT
public:
    DashboardDateNavigation(std::function<void()> onPrevious, std::function<void()> onNext,
        const Theme &theme, const QString &previousName, const QString &nextName, QWidget *parent = nullptr);
    QAbstractButton *previousButton() const { return m_previous; }
    QAbstractButton *nextButton() const { return m_next; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme m_theme;
    QAbstractButton *m_previous;
    QAbstractButton *m_next;
};

// The period bar: an optional period control, the period's label (falling back to a shorter one
// when the space runs out) and the arrows.
class DashboardDateControls : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString label;
        std::optional<QString> compactLabel;
        std::function<void()> onPrevious, onNext, onLabelTap;
        QWidget *periodControl = nullptr;
        QString previousName, nextName;
    };
    DashboardDateControls(const Options &options, const Theme &theme, QWidget *parent = nullptr);

    // Width left for the label beside the control and the arrows.
    static int availableLabelWidth(int width, bool hasPeriodControl);
    bool showsCompactLabel() const { return m_compact; }
    QString shownLabel() const;
    QAbstractButton *labelButton() const { return m_label; }
    DashboardDateNavigation *navigation() const { return m_navigation; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    Options m_options;
    Theme m_theme;
    QAbstractButton *m_label;
    DashboardDateNavigation *m_navigation;
    bool m_compact = false;
};

// The rounded surface of a metric section, its content 4 pixels inside.
class DashboardCardSurface : public QWidget {
    Q_OBJECT
public:
    DashboardCardSurface(
        QWidget *content, const Theme &theme, std::function<void()> onTap = {}, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Theme m_theme;
    std::function<void()> m_onTap;
};

} // namespace lease
