#include "features/properties/presentation/widgets/details/property_owners_tab.h"

#include "config/router/page_context.h"
#include "config/theme/app_theme.h"
#include "core/kit/kit_theme.h"
#include "core/session/user_session.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/forms/property_record_entry_forms.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace properties {

namespace {

// What a card says under the owner's name: the share, the primary mark and the contact.
QString ownerDetail(const PropertyOwner &owner)
{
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

PropertyOwnersTab::PropertyOwnersTab(PropertyRecordServices services, PropertyModel property,
    const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_property(std::move(property)), m_context(context)
{
    setObjectName(QStringLiteral("property-owners-tab"));
    m_owners = m_property.owners.value_or(std::vector<PropertyOwner> {});
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_stack->addWidget(m_scroll);
    outer->addWidget(m_stack);
    m_context.onAppearanceChanged(this, [this] { render(); });
}

PropertyOwnersTab::~PropertyOwnersTab()
{
    *m_alive = false;
}

void PropertyOwnersTab::setProperty(const PropertyModel &property)
{
    m_property = property;
    m_owners = property.owners.value_or(std::vector<PropertyOwner> {});
    render();
}

void PropertyOwnersTab::render()
{
    const Theme &theme = m_context.theme();
    const auto &s = theme.scheme;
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

    if (m_owners.empty()) {
        auto *empty = detailsLabel(SlangUtils::tr(QStringLiteral("noOwnersAdded")), theme.text.bodyMedium,
            s.onSurfaceVariant, content);
        empty->setObjectName(QStringLiteral("ownersTabEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        body->addWidget(empty);
    } else {
        QList<QWidget *> cards;
        for (const PropertyOwner &owner : m_owners)
            cards.append(card(owner, content));
        body->addWidget(new LeaseResponsiveGrid(cards,
            {.minItemWidth = 300, .maxColumns = 3, .spacing = 10, .runSpacing = 10, .masonry = true},
            content));
    }
    body->addStretch(1);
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

void PropertyOwnersTab::openEditor(std::optional<QString> ownerId)
{
    if (m_busy)
        return;
    PropertyRecordEditorPage::closeInline(m_editor, *m_stack, *m_scroll);
    PropertyRecordEditorConfig config;
    config.kind = PropertyRecordKind::owners;
    config.propertyId = m_property.propertyId;
    config.recordId = std::move(ownerId);
    config.onClose = [this](bool saved) { finishEditor(saved); };
    const QString name = QStringLiteral("inline-owner-") + config.recordId.value_or(QStringLiteral("new"));
    m_editor = PropertyRecordEditorPage::openInline(*m_stack, m_services, std::move(config), m_context);
    m_editor->setObjectName(name);
}

void PropertyOwnersTab::finishEditor(bool saved)
{
    PropertyRecordEditorPage::closeInline(m_editor, *m_stack, *m_scroll);
    if (saved && onChanged)
        onChanged();
}

void PropertyOwnersTab::askRemove(const PropertyOwner &owner)
{
    if (m_busy)
        return;
    const std::shared_ptr<bool> alive = m_alive;
    askDeleteRecord(this, m_context, owner.name, [this, alive, owner] {
        if (*alive && !m_busy)
            remove(owner);
    });
}

QCoro::Task<> PropertyOwnersTab::remove(PropertyOwner owner)
{
    const std::shared_ptr<bool> alive = m_alive;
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
    if (!*alive)
        co_return;
    m_busy = false;
    if (scope.signature == m_services.session.scopeSignature()) {
        if (failure) {
            m_context.showToast(this, *failure, {.isError = true});
        } else {
            m_context.showToast(this, SlangUtils::tr(QStringLiteral("singleDeleteSuccess")));
            std::erase_if(m_owners, [&](const PropertyOwner &each) { return each.id == owner.id; });
            if (onChanged)
                onChanged();
        }
    }
    render();
}

} // namespace properties
