/*
 * Keeps the breadcrumb path and the current route in step: every change builds a whole new state
 * and goes through publish(), which drops repeats. The route is taken from the last item, and an
 * empty path becomes the home state, so the list never runs empty here.
 */
#include "core/service/breadcrumb_bloc.h"

#include "core/logger.h"

namespace core {

BreadcrumbState BreadcrumbState::home()
{
    return {{BreadcrumbItem {QStringLiteral("Home"), QStringLiteral("/home"), std::nullopt}},
        QStringLiteral("/home")};
}

BreadcrumbState BreadcrumbState::copyWith(
    std::optional<QString> newRoute, std::optional<QList<BreadcrumbItem>> newItems) const
{
    return {newItems ? *newItems : items, newRoute ? *newRoute : currentRoute};
}

BreadcrumbBloc::BreadcrumbBloc(QObject *parent) : Controller(BreadcrumbState::home(), parent) { }

void BreadcrumbBloc::setBreadcrumbPath(const QList<BreadcrumbItem> &items)
{
    if (items.isEmpty()) {
        publish(BreadcrumbState::home());
        return;
    }
    publish({items, items.last().route});
}

void BreadcrumbBloc::navigateToIndex(int index)
{
    const QList<BreadcrumbItem> &items = state().items;
    if (index < 0 || index >= items.size())
        return;
    // The part kept is copied out before publishing, because items refers into the state about to
    // be replaced.
    const QList<BreadcrumbItem> kept = items.mid(0, index + 1);
    publish(state().copyWith(kept.last().route, kept));
}

void BreadcrumbBloc::resetToHome()
{
    publish(BreadcrumbState::home());
    Logger::log(QStringLiteral("Breadcrumb reset to home state"), LogLevel::debug);
}

void BreadcrumbBloc::publish(BreadcrumbState next)
{
    // The controller already starts in the home state, so without the flag a first publish of home
    // would look like a repeat and be dropped.
    if (m_published && next == state())
        return;
    m_published = true;
    setState(std::move(next));
}

} // namespace core
