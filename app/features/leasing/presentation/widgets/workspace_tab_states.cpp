/*
 * Builds the widgets a workspace tab can show in place of its content: a loading skeleton, a
 * failure card with a retry action, and a notice that leads elsewhere. Each function makes a new
 * widget under the given parent and returns it; no state is kept here.
 */
#include "features/leasing/presentation/widgets/workspace_tab_states.h"

#include "core/kit/kit_theme.h"
#include "i18n/refusal_texts.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_skeletons.h"

#include <QAbstractButton>

namespace leasing {

QWidget *workspaceTabSkeleton(int tabIndex, const QString &accessibleName, QWidget *parent)
{
    auto *skeleton = new LeaseEditorSkeleton(tabIndex, parent);
    skeleton->setAccessibleName(accessibleName);
    return skeleton;
}

QWidget *workspaceTabFailure(const QString &title, const QString &message, const QString &actionLabel,
    std::function<void()> retry, QWidget *parent)
{
    LeaseStateCard::Options card;
    card.icon = 0xe2c1;
    card.title = title;
    // Only the message goes through RefusalTexts; the title and action label are shown as given.
    card.message = RefusalTexts::shown(message);
    card.actionLabel = actionLabel;
    card.onAction = std::move(retry);
    // The colour is read once, from the theme in force when the card is made.
    card.accent = core::KitTheme::current().scheme.error;
    return new LeaseStateCard(card, parent);
}

QWidget *workspaceTabPrerequisite(char32_t icon, const QString &title, const QString &message,
    const QString &actionTooltip, std::function<void()> go, const QString &objectName, QWidget *parent,
    char32_t actionIcon)
{
    LeaseNoticeBanner::Options notice;
    notice.icon = icon;
    notice.actionIcon = actionIcon;
    notice.title = title;
    notice.message = message;
    notice.actionTooltip = actionTooltip;
    notice.onAction = std::move(go);
    auto *banner = new LeaseNoticeBanner(notice, parent);
    banner->setObjectName(objectName);
    // The banner can come without an action button, hence the check. The tooltip text doubles as
    // the button's name for screen readers.
    if (banner->actionButton())
        banner->actionButton()->setAccessibleName(actionTooltip);
    return banner;
}

} // namespace leasing
