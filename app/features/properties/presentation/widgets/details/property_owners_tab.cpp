/*
 * Lists a property's owners as cards and lets them be filtered, added, edited and removed. The
 * list is a copy taken from the property; shownOwners() picks from it by status and search text,
 * both for the count in the toolbar and for the cards that render() builds anew each time. Editing
 * swaps the list for an inline editor inside m_stack. Removing runs as a coroutine that holds
 * m_busy, and while it does, the editor and further removals are refused. A finished save or
 * removal is told through onChanged, and a property handed to setProperty() replaces the copy.
 */
#include "features/properties/presentation/widgets/details/property_owners_tab.h"

#include "config/router/page_context.h"
#include "config/theme/app_theme.h"
#include "core/kit/kit_theme.h"
#include "core/session/user_session.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/details/record_filter_row.h"
#include "features/properties/presentation/widgets/forms/property_record_entry_forms.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace properties {

namespace {

// What a card says under the owner's name: the share, the primary mark and the contact.
QString ownerDetail(const PropertyOwner &owner)
{
    // Only the parts the owner has are joined, so an owner who is not primary and has just a phone
    // gives that phone with no separator. With no part at all the result is empty, and card() then
    // leaves the second line out. An email or phone made of spaces counts as missing.
    QStringList parts;
    if (owner.ownershipPercentage)
        parts << ownershipShareText(*owner.ownershipPercentage) + QStringLiteral(" %");
    if (owner.isPrimary)
        parts << SlangUtils::tr(QStringLiteral("primaryOwner"));
    if (owner.email && !owner.email->trimmed().isEmpty())
        parts << *owner.email;
    if (owner.phone && !owner.phone->trimmed().isEmpty())
        parts << *owner.phone;
    return parts.join(QStringLiteral(" · "));
}

} // namespace

// m_list has to exist before buildToolbar(), which parents the bar to it, while m_scroll is made
// only afterwards. So buildToolbar() may call renderToolbar() but not render(), which reads
// m_scroll.
PropertyOwnersTab::PropertyOwnersTab(PropertyRecordServices services, PropertyModel property,
    const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_property(std::move(property)), m_context(context)
{
    setObjectName(QStringLiteral("property-owners-tab"));
    // A property without an owner list is treated like one with an empty list.
    m_owners = m_property.owners.value_or(std::vector<PropertyOwner> {});
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_list = new QWidget(m_stack);
    auto *listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(buildToolbar());
    m_scroll = new QScrollArea(m_list);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    listLayout->addWidget(m_scroll, 1);
    m_stack->addWidget(m_list);
    outer->addWidget(m_stack);
    // Texts and colours are put into the widgets when they are drawn, so a new theme or language
    // needs both the toolbar and the cards drawn again.
    m_context.onAppearanceChanged(this, [this] {
        renderToolbar();
        render();
    });
}

QWidget *PropertyOwnersTab::buildToolbar()
{
    auto *bar = new QWidget(m_list);
    bar->setObjectName(QStringLiteral("property-owners-filters"));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(12, 8, 12, 0);
    column->setSpacing(6);
    // The owners are the property's own, all at hand: each change filters them again at once.
    // All, primary, other.
    static constexpr std::optional<bool> statuses[] = {std::nullopt, true, false};
    // The choices stand in the same order as the label keys in renderToolbar(); adding or moving
    // one means changing both arrays.
    m_filters.emplace(*column, bar, QStringLiteral("owners"), QString(), statuses,
        [this](std::optional<bool> status) { setStatus(status); });
    // shownOwners() reads the search text through m_search, so it must be set before the
    // renderToolbar() call below.
    m_search = m_filters->search;
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        renderToolbar();
        render();
    });
    connect(m_filters->clearFilters, &QPushButton::clicked, this, [this] {
        // Clearing the text would emit textChanged and draw the list once with the old status
        // still set. With the signal blocked, setStatus() draws once for both changes.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
        setStatus(std::nullopt);
    });
    renderToolbar();
    return bar;
}

void PropertyOwnersTab::renderToolbar()
{
    static constexpr const char *statusKeys[] = {"all", "primaryOwner", "otherOwner"};
    m_filters->show(statusKeys, m_status);
    // With five owners, two of them primary, the primary filter gives visible 2 and total 5.
    m_filters->results->setText(SlangUtils::tr(QStringLiteral("resultsCount"), {},
        {{QStringLiteral("visible"), QString::number(shownOwners().size())},
            {QStringLiteral("total"), QString::number(m_owners.size())}}));
    m_filters->results->setAccessibleName(m_filters->results->text());
}

bool PropertyOwnersTab::filtersActive() const
{
    return m_filters->active(m_status);
}

// An owner has to pass both the status and the search. The result holds copies, so it stays valid
// when m_owners changes.
std::vector<PropertyOwner> PropertyOwnersTab::shownOwners() const
{
    const QString search = m_search->text().trimmed();
    std::vector<PropertyOwner> shown;
    for (const PropertyOwner &owner : m_owners) {
        if (m_status && owner.isPrimary != *m_status)
            continue;
        // The three fields are searched as one text, ignoring case. A missing one leaves an empty
        // part: Abel with phone 0911 and no email becomes his name, two spaces and the number, and
        // a search for 091 finds him.
        const QString text
            = QStringList {owner.name, owner.email.value_or(QString()), owner.phone.value_or(QString())}.join(
                QLatin1Char(' '));
        if (!search.isEmpty() && !text.contains(search, Qt::CaseInsensitive))
            continue;
        shown.push_back(owner);
    }
    return shown;
}

void PropertyOwnersTab::setStatus(std::optional<bool> status)
{
    m_status = status;
    renderToolbar();
    render();
}

// A running removal and an open delete question hold their own reference to this flag, so they can
// still read it once the tab is gone.
PropertyOwnersTab::~PropertyOwnersTab()
{
    *m_alive = false;
}

// The status and the search text stay as they are and are applied to the new owners. An open
// editor is untouched, as only the toolbar and the content of the list page are redrawn.
void PropertyOwnersTab::setProperty(const PropertyModel &property)
{
    m_property = property;
    m_owners = property.owners.value_or(std::vector<PropertyOwner> {});
    renderToolbar();
    render();
}

// The cards and the add button take m_busy as it is when they are built, so a change of m_busy
// shows only after another render().
void PropertyOwnersTab::render()
{
    const Theme &theme = m_context.theme();
    const auto &s = theme.scheme;
    // The scroll position is read before the content is replaced and set again at the end; the
    // first time there is no content and it is 0.
    const int scrolled = m_scroll->widget() ? m_scroll->verticalScrollBar()->value() : 0;
    auto *content = new QWidget;
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(12, 10, 12, 16);
    body->setSpacing(12);

    auto *top = new QHBoxLayout;
    top->addWidget(detailsLabel(SlangUtils::tr(QStringLiteral("owners")) + QStringLiteral(" · ")
                           + QString::number(m_owners.size()),
                       theme.text.titleMedium.withWeight(700), s.onSurface, content),
        1);
    const QString addLabel = SlangUtils::tr(QStringLiteral("addOwner"));
    auto *add = new PropertyActionButton(
        {.label = addLabel, .enabled = !m_busy, .icon = DetailsIcon::add, .expand = false}, content);
    add->setObjectName(QStringLiteral("ownersTabAdd"));
    add->setAccessibleName(addLabel);
    connect(add, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt); });
    top->addWidget(add);
    body->addLayout(top);

    const std::vector<PropertyOwner> shown = shownOwners();
    // Two cases end here: the property has no owners, or it has some and the filters hide them
    // all. The text tells them apart by m_owners.
    if (shown.empty()) {
        auto *empty = detailsLabel(SlangUtils::tr(m_owners.empty() ? QStringLiteral("noOwnersAdded")
                                                                   : QStringLiteral("recordNoMatches")),
            theme.text.bodyMedium, s.onSurfaceVariant, content);
        empty->setObjectName(QStringLiteral("ownersTabEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        body->addWidget(empty);
    } else {
        QList<QWidget *> cards;
        for (const PropertyOwner &owner : shown)
            cards.append(card(owner, content));
        body->addWidget(new LeaseResponsiveGrid(cards,
            {.minItemWidth = 300, .maxColumns = 3, .spacing = 10, .runSpacing = 10, .masonry = true},
            content));
    }
    body->addStretch(1);
    // The scroll area deletes its former content here, so no pointer to an earlier card or button
    // may be kept across a render().
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget *PropertyOwnersTab::card(const PropertyOwner &owner, QWidget *parent)
{
    const Theme &theme = m_context.theme();
    const auto &s = theme.scheme;
    auto *card = new QWidget;
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(detailsLabel(owner.name, theme.text.titleSmall.withWeight(700), s.onSurface, card));
    const QString detail = ownerDetail(owner);
    if (!detail.isEmpty())
        layout->addWidget(detailsLabel(detail, theme.text.bodySmall, s.onSurfaceVariant, card));
    auto *actions = new QHBoxLayout;
    actions->setSpacing(2);
    // Buttons join the row in the order of the calls. The object name is the prefix plus the
    // owner's id, so id 7 gives ownerEdit-7 and ownerDelete-7.
    const auto action = [&](const QString &key, const QString &name) {
        auto *button = new QPushButton(SlangUtils::tr(key), card);
        button->setObjectName(name + owner.id);
        button->setAccessibleName(SlangUtils::tr(key) + QLatin1Char(' ') + owner.name);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setEnabled(!m_busy);
        actions->addWidget(button);
        return button;
    };
    // The id is copied into the handler because the owner reference points into a list local to
    // render(), which is gone by the time of a click.
    connect(action(QStringLiteral("edit"), QStringLiteral("ownerEdit-")), &QPushButton::clicked, this,
        [this, id = owner.id] { openEditor(id); });
    QPushButton *remove = action(QStringLiteral("delete"), QStringLiteral("ownerDelete-"));
    markDestructive(remove, s.error);
    connect(remove, &QPushButton::clicked, this, [this, owner] { askRemove(owner); });
    actions->addStretch(1);
    layout->addLayout(actions);
    auto *surface = new LeaseCardSurface(card, recordCardLook(), parent);
    surface->setObjectName(QStringLiteral("ownerCard-") + owner.id);
    surface->setAccessibleName(detail.isEmpty() ? owner.name : owner.name + QStringLiteral(", ") + detail);
    return surface;
}

// Without an id the editor starts a new owner. An editor already open is closed first, so the
// stack holds one at a time.
void PropertyOwnersTab::openEditor(std::optional<QString> ownerId)
{
    if (m_busy)
        return;
    PropertyRecordEditorPage::closeInline(m_editor, *m_stack, *m_list);
    PropertyRecordEditorConfig config;
    config.kind = PropertyRecordKind::owners;
    config.propertyId = m_property.propertyId;
    config.recordId = std::move(ownerId);
    config.onClose = [this](bool saved) { finishEditor(saved); };
    // The name is taken from the config now, as the next call moves the config away.
    const QString name = QStringLiteral("inline-owner-") + config.recordId.value_or(QStringLiteral("new"));
    m_editor = PropertyRecordEditorPage::openInline(*m_stack, m_services, std::move(config), m_context);
    m_editor->setObjectName(name);
}

// The editor is closed whatever the outcome; only a save is told to the host.
void PropertyOwnersTab::finishEditor(bool saved)
{
    PropertyRecordEditorPage::closeInline(m_editor, *m_stack, *m_list);
    if (saved && onChanged)
        onChanged();
}

void PropertyOwnersTab::askRemove(const PropertyOwner &owner)
{
    if (m_busy)
        return;
    const std::shared_ptr<bool> alive = m_alive;
    // The answer may come after the tab is gone or while another removal runs, so both are checked
    // again, the flag first because m_busy belongs to the tab.
    askDeleteRecord(this, m_context, owner.name, [this, alive, owner] {
        if (*alive && !m_busy)
            remove(owner);
    });
}

// The owner is taken by value: it lives in the coroutine's frame and outlasts the card whose
// button started the removal, which the first render() deletes.
QCoro::Task<> PropertyOwnersTab::remove(PropertyOwner owner)
{
    const std::shared_ptr<bool> alive = m_alive;
    // The scope is fixed before the wait and compared afterwards. If the session's scope changed
    // meanwhile, no message appears and the list is left alone.
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services.session);
    m_busy = true;
    render();
    pms::PropertyRecordRow row;
    row.property = m_property;
    row.owner = owner;
    std::optional<QString> failure;
    try {
        PropertyRecordActions actions(m_services);
        co_await actions.deleteRecord(scope, PropertyRecordKind::owners, row);
    } catch (...) {
        failure = propertyRecordError(std::current_exception());
    }
    // Nothing of the tab may be touched before this check; until here the failure is kept in a
    // local.
    if (!*alive)
        co_return;
    m_busy = false;
    if (scope.signature == m_services.session.scopeSignature()) {
        if (failure) {
            m_context.showToast(this, *failure, {.isError = true});
        } else {
            m_context.showToast(this, SlangUtils::tr(QStringLiteral("singleDeleteSuccess")));
            // The owner goes from the local copy at once, so the card disappears without waiting
            // for the host to read the property again.
            std::erase_if(m_owners, [&](const PropertyOwner &each) { return each.id == owner.id; });
            if (onChanged)
                onChanged();
        }
    }
    render();
}

} // namespace properties
