#pragma once

#include "core/service/breadcrumb_bloc.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class QHBoxLayout;
class QVariantAnimation;

namespace core {
class CraftedHorizontalScrollHint;
}

// One pill of the breadcrumb bar: a round icon badge and the label, at most 260 wide.
class BreadcrumbPill final : public QAbstractButton {
    Q_OBJECT

public:
    BreadcrumbPill(const core::BreadcrumbItem &item, bool current, QWidget *parent = nullptr);

    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override;

    static char32_t iconForRoute(const QString &route);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    char32_t m_icon;
    bool m_current;
};

// The breadcrumb bar: the pills of the state's path in one row that scrolls sideways, scrolled to
// its end after each change and each change of its width. A tap on a pill but the last calls
// onNavigate with its index.
class NavigationBreadcrumb final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int scrollDurationMs = 250;

    NavigationBreadcrumb(
        core::BreadcrumbBloc &bloc, std::function<void(int)> onNavigate, QWidget *parent = nullptr);

    QList<BreadcrumbPill *> pills() const { return m_pills; }

    // The bar inside the navigation strip, as the shell shows it: a fade and an arrow on each side
    // that has more of the path, so an earlier pill cut at the edge reads as scrolled away.
    static core::CraftedHorizontalScrollHint *inScrollHints(NavigationBreadcrumb *bar, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void scrollToEnd();

    QPointer<core::BreadcrumbBloc> m_bloc;
    std::function<void(int)> m_onNavigate;
    QWidget *m_row;
    QHBoxLayout *m_layout;
    QList<BreadcrumbPill *> m_pills;
    QVariantAnimation *m_scroll;
    bool m_scrollScheduled = false;
    int m_scrollFrom = 0;
};
