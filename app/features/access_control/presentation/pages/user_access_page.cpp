/*
 * Draws one member's grants as a checkable property tree and sends changes on as events. Two
 * answers arrive separately: the property list rebuilds the tree, the member's rights fill
 * m_granted, and both end in refreshTicks, which derives the ticks from m_granted. A click goes
 * through toggle, which changes m_granted at once, raises the pending count and queues one event
 * per property; changeApplied lowers the count. Send is enabled only at a count of zero with no
 * sync running here, and passes through onSync, startSync and onSyncState, whose timers order the
 * toasts.
 */
#include "features/access_control/presentation/pages/user_access_page.h"

#include "config/router/page_subscription.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/sync/presentation/controllers/sync_bloc.h"
#include "i18n/refusal_texts.h"
#include "shared/cloud_transfer_dialog.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace access_control {

namespace {

// Marks the property reads made by this page. The property bloc's states carry a scope, and
// renderProperties compares it with this value to pass over lists read for others.
const QString accessScope = QStringLiteral("user_access");
// Column 0 of each item holds its property id under this role. The ticks, the toggling and the
// restoring of the tree all find a property through it.
constexpr int idRole = Qt::UserRole + 1;

// Searches depth first and stops at the first granted descendant. The item itself is not looked
// at, and an item without children gives false.
bool anyGrantedBelow(const QTreeWidgetItem *item, const QSet<QString> &granted)
{
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem *child = item->child(i);
        if (granted.contains(child->data(0, idRole).toString()) || anyGrantedBelow(child, granted))
            return true;
    }
    return false;
}

// The ids below the item, each child before its own descendants.
void collectIds(const QTreeWidgetItem *item, QStringList &ids)
{
    // For A with children B and C, and D under C, this appends B, C, D. The id of A is not added,
    // so the caller puts it in first.
    for (int i = 0; i < item->childCount(); ++i) {
        ids << item->child(i)->data(0, idRole).toString();
        collectIds(item->child(i), ids);
    }
}

} // namespace

// The widgets are built first, then the handlers are attached, and the two reads are requested
// last, so that their answers find both in place. The three blocs are held by reference and must
// outlive the page.
UserAccessPage::UserAccessPage(AccessControlBloc &access, catalogue::PropertyBloc &properties, SyncBloc &sync,
    core::User member, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_access(access), m_properties(properties), m_sync(sync), m_member(std::move(member)),
      m_context(context)
{
    setObjectName(QStringLiteral("userAccessPage"));
    // Over the whole window: the page paints its own background.
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(10);
    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_send = new QPushButton(this);
    m_send->setObjectName(QStringLiteral("accessSend"));
    connect(m_send, &QPushButton::clicked, this, &UserAccessPage::onSync);
    header->addWidget(m_title, 1);
    header->addWidget(m_send);
    outer->addLayout(header);
    m_syncing = new QProgressBar(this);
    // A range of 0 to 0 makes Qt draw a busy bar without a percentage. onSyncState gives it a real
    // range once there is something to count.
    m_syncing->setRange(0, 0);
    m_syncing->setFixedHeight(4);
    m_syncing->setTextVisible(false);
    m_syncing->hide();
    outer->addWidget(m_syncing);
    m_pending = new QLabel(this);
    m_pending->setObjectName(QStringLiteral("accessPending"));
    m_pending->hide();
    outer->addWidget(m_pending);
    auto *section = new QHBoxLayout;
    auto *sectionTitle = new QLabel(this);
    sectionTitle->setObjectName(QStringLiteral("accessSectionTitle"));
    m_expand = new QPushButton(this);
    m_expand->setObjectName(QStringLiteral("accessExpandAll"));
    connect(m_expand, &QPushButton::clicked, this, [this] {
        m_allExpanded = !m_allExpanded;
        m_allExpanded ? m_tree->expandAll() : m_tree->collapseAll();
        m_expand->setText(m_context.text(
            m_allExpanded ? QStringLiteral("accessCollapseAll") : QStringLiteral("accessExpandAll")));
        m_expand->setAccessibleName(m_expand->text());
    });
    section->addWidget(sectionTitle, 1);
    section->addWidget(m_expand);
    outer->addLayout(section);
    m_banner = new QLabel(this);
    m_banner->setWordWrap(true);
    m_banner->setObjectName(QStringLiteral("accessBanner"));
    outer->addWidget(m_banner);
    m_notice = new QLabel(this);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    outer->addWidget(m_notice);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("accessTree"));
    m_tree->setColumnCount(2);
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_tree->setHeaderHidden(true);
    // itemChanged also fires when the code itself sets a tick or disables an item. m_updating
    // tells those changes from a click; without it refreshTicks would grant and revoke properties
    // by itself.
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        if (!m_updating && column == 0)
            toggle(item);
    });
    // A partial tick depends on whether the branch is open, so the ticks are worked out again when
    // one opens or closes.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this] { refreshTicks(); });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this] { refreshTicks(); });
    outer->addWidget(m_tree, 1);

    m_context.onAppearanceChanged(this, [this, sectionTitle] {
        const Theme &theme = m_context.theme();
        m_title->setText(m_context.text(QStringLiteral("accessTitle")));
        m_title->setFont(theme.text.titleLarge.withWeight(700).font());
        m_send->setText(m_context.text(QStringLiteral("send")));
        m_send->setAccessibleName(m_context.text(QStringLiteral("accessSendName")));
        m_send->setToolTip(m_context.text(QStringLiteral("send")));
        sectionTitle->setText(m_context.text(QStringLiteral("accessPropertyAccess")));
        sectionTitle->setFont(theme.text.titleMedium.withWeight(700).font());
        m_expand->setText(m_context.text(
            m_allExpanded ? QStringLiteral("accessCollapseAll") : QStringLiteral("accessExpandAll")));
        m_expand->setAccessibleName(m_expand->text());
        m_banner->setText(m_context.text(QStringLiteral("dontForgetToPushAfterChanges")));
        m_tree->setAccessibleName(sectionTitle->text());
        showPending();
        // The type column holds translated text that is set only while the tree is built, so a new
        // language needs the tree built again from the list at hand.
        renderProperties();
    });
    routing::subscribe(this, m_access, [this](const AccessControlState &) { renderAccess(); });
    connect(&m_properties, &core::ControllerBase::stateChanged, this, [this] { renderProperties(); });
    connect(&m_sync, &core::ControllerBase::stateChanged, this, [this] { onSyncState(); });
    connect(&m_access, &AccessControlBloc::changeApplied, this, [this](const QString &id) {
        m_pendingPropertyIds.remove(id);
        // The floor keeps the count at 0 when a change is reported that was not counted here. A
        // negative count would keep Send disabled, as showPending asks for exactly 0.
        m_pendingCount = std::max(0, m_pendingCount - 1);
        showPending();
    });
    // A property added, renamed or removed elsewhere reaches the tree in place.
    m_context.keepCurrent(
        this, {.data = {core::DataType::property}}, [this](const routing::PageChange &change) {
            // Another workspace can hold other grants, so the rights are read again as well. A
            // plain property change needs only the list, and m_granted stays.
            if (change.workspace)
                m_access.add(LoadUserAccessRights {m_member.userId});
            readProperties();
        });
    m_access.add(LoadUserAccessRights {m_member.userId});
    readProperties();
    fadeIn();
}

void UserAccessPage::readProperties()
{
    // The scope travels with the request and comes back in the state, which is how
    // renderProperties knows the answer is for this page.
    m_properties.add(catalogue::PropertyGetByUserId {std::nullopt, std::nullopt, accessScope, false});
}

void UserAccessPage::fadeIn()
{
    // The theme can turn the 800 ms into 0. The page then shows at once and no effect is
    // installed.
    const int duration = core::KitTheme::instance().duration(fadeInMs);
    if (duration == 0)
        return;
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    // The widget takes ownership of the effect, so setting nullptr when the fade ends also deletes
    // it.
    setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(duration);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // Once in, the page paints plainly again.
    connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Rebuilds the tree from the property bloc's current state, if that state is a list read for this
// page. Loading and error states leave a filled tree as it is and use the notice only while the
// tree is empty, so a repeated read does not blank the page.
void UserAccessPage::renderProperties()
{
    const catalogue::PropertyState &state = m_properties.state();
    if (const auto *loading = std::get_if<catalogue::PropertyLoading>(&state)) {
        if (loading->scope == accessScope && m_tree->topLevelItemCount() == 0) {
            m_notice->setText(m_context.text(QStringLiteral("accessLoading")));
            m_notice->show();
        }
        return;
    }
    const auto *loaded = std::get_if<catalogue::PropertyLoaded>(&state);
    if (const auto *error = std::get_if<catalogue::PropertyError>(&state)) {
        // Another page's list that failed is not this page's.
        if (error->scope && *error->scope != accessScope)
            return;
        if (m_tree->topLevelItemCount() == 0) {
            m_notice->setText(RefusalTexts::shown(m_context.translations(), error->message));
            m_notice->show();
        }
        return;
    }
    if (!loaded || loaded->scope != accessScope)
        return;
    // The place in the tree stays across a read again: the branches open, the current row, the scroll.
    QSet<QString> expanded;
    // The old items are about to be deleted, so the place is remembered by property id and not by
    // item pointer.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->isExpanded())
            expanded << (*it)->data(0, idRole).toString();
    const QString current
        = m_tree->currentItem() ? m_tree->currentItem()->data(0, idRole).toString() : QString();
    const int scrolled = m_tree->verticalScrollBar()->value();
    // Keeps itemChanged from being taken for a click while the items are replaced.
    m_updating = true;
    m_tree->clear();
    std::map<QString, QTreeWidgetItem *> items;
    // First pass: one item per property, not yet in the tree. Linking waits for the second pass
    // because a child may stand before its parent in the list. A property without an id is
    // skipped, as it could be neither granted nor found again.
    for (const properties::Property &p : loaded->properties) {
        if (!p.propertyId)
            continue;
        auto *item = new QTreeWidgetItem;
        item->setText(0, p.propertyName);
        // A property without a type uses the text key "accessType.unknown".
        item->setText(1,
            m_context.text(
                QStringLiteral("accessType.") + p.propertyType.value_or(QStringLiteral("unknown"))));
        item->setData(0, idRole, *p.propertyId);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        items[*p.propertyId] = item;
    }
    // Items whose parent id is not in the list. They belong to no tree, so nothing else would free
    // them.
    std::vector<QTreeWidgetItem *> orphans;
    for (const properties::Property &p : loaded->properties) {
        if (!p.propertyId)
            continue;
        QTreeWidgetItem *item = items[*p.propertyId];
        if (!p.parentId || p.parentId->isEmpty())
            m_tree->addTopLevelItem(item);
        else if (const auto parent = items.find(*p.parentId); parent != items.end())
            parent->second->addChild(item);
        else
            orphans.push_back(item); // a parent that is not in the list: left out with its subtree
    }
    // Deleting an item deletes its children too. Each orphan is the top of its own detached
    // branch, so no item is deleted twice. This waits until all links are made, since a later
    // property may still be attached below an orphan.
    for (QTreeWidgetItem *orphan : orphans)
        delete orphan;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const QString id = (*it)->data(0, idRole).toString();
        if (expanded.contains(id))
            (*it)->setExpanded(true);
        if (id == current && !current.isEmpty())
            m_tree->setCurrentItem(*it);
    }
    // With everything expanded by the button, properties that are new in this list open as well,
    // and so do branches that were closed by hand.
    if (m_allExpanded)
        m_tree->expandAll();
    // Comes after the branches are open, because the scroll range depends on the rows shown. Qt
    // clamps the value if the list has become shorter.
    m_tree->verticalScrollBar()->setValue(scrolled);
    m_updating = false;
    m_notice->setText(m_context.text(QStringLiteral("accessNoProperties")));
    // Counts the items really placed, so a list made up only of orphans also shows the notice.
    m_notice->setVisible(m_tree->topLevelItemCount() == 0);
    refreshTicks();
}

// Loaded rights replace m_granted as a whole, local marks included. Other states leave the set
// alone, and a failure adds a toast. The ticks are drawn again in each case, because the busy
// state may have changed too.
void UserAccessPage::renderAccess()
{
    const AccessControlState &state = m_access.state();
    if (const auto *loaded = std::get_if<UserAccessRightsLoaded>(&state))
        m_granted = loaded->propertyIds;
    else if (const auto *failure = std::get_if<AccessControlFailure>(&state)) {
        core::ToastOptions o;
        o.isError = true;
        m_context.showToast(this, failure->message, o);
    }
    refreshTicks();
}

// Works out each tick from m_granted and the open branches, never from the tick shown before. Take
// A over C over D with only D granted: A collapsed shows a partial tick; with A open and C
// collapsed, A is unticked and C partial; with both open only D is ticked.
void UserAccessPage::refreshTicks()
{
    // Until the rights are known m_granted may be empty or outdated, and toggle would then take a
    // granted property for one to grant. The items are disabled for that time.
    const bool busy = std::holds_alternative<AccessControlInitial>(m_access.state())
        || std::holds_alternative<AccessControlLoading>(m_access.state());
    m_updating = true;
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
        const bool granted = m_granted.contains(item->data(0, idRole).toString());
        const bool partial
            = !granted && item->childCount() > 0 && !item->isExpanded() && anyGrantedBelow(item, m_granted);
        item->setCheckState(0, granted ? Qt::Checked : partial ? Qt::PartiallyChecked : Qt::Unchecked);
        item->setDisabled(busy);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        walk(m_tree->topLevelItem(i));
    m_updating = false;
}

// Reads the direction from m_granted and not from the item's new check state. A partially ticked
// property is not granted itself, so clicking it grants the whole branch.
void UserAccessPage::toggle(QTreeWidgetItem *item)
{
    const QString id = item->data(0, idRole).toString();
    if (id.isEmpty())
        return;
    // Granted before: the property and everything below it are revoked, else all granted.
    const bool wasGranted = m_granted.contains(id);
    QStringList ids {id};
    collectIds(item, ids);
    m_pendingPropertyIds.unite(QSet<QString>(ids.begin(), ids.end()));
    // Counts changes, not distinct properties: with A over B and C, and D under C, a click on A
    // adds 4. A leaf clicked twice before anything is applied is one id in the set but adds 2. The
    // count rises before the events go out, so an early changeApplied has something to lower.
    m_pendingCount += int(ids.size());
    showPending();
    for (const QString &each : std::as_const(ids)) {
        if (wasGranted) {
            m_granted.remove(each);
            m_access.add(RevokeAccess {m_member.userId, each});
        } else {
            m_granted.insert(each);
            m_access.add(GrantAccess {m_member.userId, each});
        }
    }
    // A single property shows its own tick as the answer; the toast tells how many were changed
    // when descendants came along.
    if (ids.size() > 1)
        m_context.showToast(
            this, m_context.text(QStringLiteral("accessUpdated"), {QString::number(ids.size())}));
    refreshTicks();
}

void UserAccessPage::showPending()
{
    // Sending waits until every change has been applied locally.
    m_pending->setText(m_context.text(QStringLiteral("accessApplying"), {QString::number(m_pendingCount)}));
    m_pending->setVisible(m_pendingCount > 0);
    m_send->setEnabled(!m_isSyncing && m_pendingCount == 0);
}

// Follows the shared sync bloc, whoever started the sync. Other commands and states that are
// neither running nor ended are passed over; an end state is carried by value into the timers,
// since the bloc may have moved on when they fire.
void UserAccessPage::onSyncState()
{
    // A sync sent from anywhere ends here too: its outcome reloads the member's rights.
    const SyncState &state = m_sync.state();
    std::optional<QString> failure;
    bool stopped = false;
    // A queue rebuild or clear from the settings is no Send of the member's rights.
    const bool otherCommand = std::visit(
        [](const auto &held) {
            if constexpr (requires { held.action; })
                return held.action != SyncAction::sync;
            else
                return false;
        },
        state);
    if (otherCommand)
        return;
    if (const auto *running = std::get_if<SyncInProgress>(&state)) {
        // The bar fills as the sync counts what it sent.
        m_syncing->setRange(0, std::max(0, running->toSend));
        m_syncing->setValue(running->sent);
        return;
    }
    if (const auto *failed = std::get_if<SyncFailure>(&state)) {
        failure = failed->message;
        stopped = failed->stopped;
    } else if (!std::holds_alternative<SyncSuccess>(state)) {
        return;
    }
    // Only a Send started here has its toasts here; one started elsewhere tells its outcome there.
    const bool own = std::exchange(m_sendStarted, false);
    // The sending toast stays a moment, then the outcome follows it.
    QTimer::singleShot(syncEndDelay, this, [this, failure, stopped, own] {
        if (own)
            core::CraftedToast::dismissCurrent();
        m_isSyncing = false;
        m_syncing->hide();
        m_syncing->setRange(0, 0);
        showPending();
        QTimer::singleShot(outcomeToastDelay, this, [this, failure, stopped, own] {
            // A sync from elsewhere reloads the rights without a toast if it succeeded, and
            // changes nothing more if it failed.
            if (!own) {
                if (!failure)
                    m_access.add(LoadUserAccessRights {m_member.userId});
                return;
            }
            if (failure) {
                core::ToastOptions o;
                // A stopped sync is told as information, a failed one as an error.
                o.isError = !stopped;
                o.isInfo = stopped;
                m_context.showToast(this, *failure, o);
                return;
            }
            m_context.showToast(this, m_context.text(QStringLiteral("accessSent")));
            m_access.add(LoadUserAccessRights {m_member.userId});
        });
    });
}

void UserAccessPage::onSync()
{
    if (m_isSyncing)
        return;
    // The confirmation may be answered after the page is gone, so the callback holds a guarded
    // pointer and does nothing once that is null.
    const QPointer<UserAccessPage> alive(this);
    confirmCloudTransfer(
        CloudTransfer::send, this, m_context.theme(),
        [this](const QString &key) { return m_context.text(key); },
        [alive] {
            if (alive)
                alive->startSync();
        });
}

void UserAccessPage::startSync()
{
    // Asked again because a sync may have started between opening the dialog and confirming it.
    if (m_isSyncing)
        return;
    // Both flags are set before the request is added, so that onSyncState finds them even if the
    // state changes straight away.
    m_isSyncing = true;
    m_sendStarted = true;
    m_syncing->show();
    m_send->setEnabled(false);
    QTimer::singleShot(sendingToastDelay, this, [this] {
        // The sync may be over by the time the timer fires, and a sending toast would then have
        // nothing left to dismiss it.
        if (!m_isSyncing)
            return;
        core::ToastOptions o;
        o.isInProgress = true;
        m_context.showToast(this, m_context.text(QStringLiteral("accessSending")), o);
    });
    m_sync.add(SyncAllRequested {});
}

} // namespace access_control
