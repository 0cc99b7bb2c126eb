#include "features/properties/presentation/widgets/details/property_log_tab.h"

#include "config/router/page_context.h"
#include "config/theme/app_theme.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/flow_layout.h"
#include "core/kit/kit_theme.h"
#include "core/session/user_session.h"
#include "features/ads/presentation/widgets/promotion_slot.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/records/property_record_editor_page.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/details/rental_terms_fields.h"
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

#include <algorithm>

namespace properties {

namespace {

QPushButton *cardAction(const QString &label, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

PropertyLogTab::PropertyLogTab(PropertyRecordServices services, QString propertyId, core::LogType type,
    const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_propertyId(std::move(propertyId)), m_type(type),
      m_context(context)
{
    setObjectName(QStringLiteral("property-log-tab-") + core::enumName(m_type));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_stack->addWidget(m_scroll);
    outer->addWidget(m_stack);
    // The property's records of this kind; a hidden tab reads them when shown again.
    m_context.keepCurrent(
        this, {.data = {core::DataType::log, core::DataType::property}}, [this](const routing::PageChange &) {
            if (!m_busy)
                reload();
        });
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, [this] { render(); });
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, [this] { render(); });
    render();
    reload();
}

PropertyLogTab::~PropertyLogTab()
{
    *m_alive = false;
}

PropertyRecordKind PropertyLogTab::kind() const
{
    return m_type == core::LogType::expense ? PropertyRecordKind::expenses : PropertyRecordKind::issues;
}

QCoro::Task<> PropertyLogTab::reload()
{
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = ++m_generation;
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services.session);
    if (!scope.isValid())
        co_return;
    pms::PropertyRecordFilter filter;
    filter.propertyId = m_propertyId;
    filter.limit = 500;
    try {
        pms::PropertyRecordPage page = co_await m_services.records.getPropertyRecords(
            scope.isLandlord, kind(), scope.ownerId, scope.userId, filter);
        if (!*alive || generation != m_generation || scope.signature != m_services.session.scopeSignature())
            co_return;
        m_rows = std::move(page.rows);
        m_error.reset();
    } catch (...) {
        if (!*alive || generation != m_generation)
            co_return;
        m_error = propertyRecordError(std::current_exception());
    }
    m_loading = false;
    render();
}

void PropertyLogTab::render()
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    const int scrolled = m_scroll->widget() ? m_scroll->verticalScrollBar()->value() : 0;
    auto *content = new QWidget;
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(12, 10, 12, 16);
    body->setSpacing(12);

    auto *top = new QHBoxLayout;
    const bool expense = m_type == core::LogType::expense;
    top->addWidget(
        detailsLabel(SlangUtils::tr(expense ? QStringLiteral("expenses") : QStringLiteral("issues")),
            theme.text.titleMedium.withWeight(700), s.onSurface, content),
        1);
    const QString addLabel
        = SlangUtils::tr(expense ? QStringLiteral("addExpense") : QStringLiteral("addIssue"));
    auto *add
        = new PropertyActionButton({.label = addLabel, .icon = DetailsIcon::add, .expand = false}, content);
    add->setObjectName(QStringLiteral("logAdd-") + core::enumName(m_type));
    add->setAccessibleName(addLabel);
    connect(add, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt); });
    top->addWidget(add);
    body->addLayout(top);
    // The slot moves into each new content before the old one goes.
    if (!m_promotion)
        m_promotion = new ads::PromotionSlot(
            QStringLiteral("property-") + core::enumName(m_type) + QStringLiteral("s"), this, content);
    m_promotion->setAdWanted(!m_error && (!m_loading || !m_rows.empty()));
    m_promotion->setParent(content);
    m_promotion->setVisible(m_promotion->card() != nullptr);
    body->addWidget(m_promotion);

    if (m_error) {
        auto *error = detailsLabel(*m_error, theme.text.bodyMedium, s.error, content);
        error->setObjectName(QStringLiteral("logTabError"));
        body->addWidget(error);
    }
    std::vector<const pms::PropertyRecordRow *> pending, resolved;
    for (const auto &row : m_rows) {
        if (!row.log)
            continue;
        (row.log->resolvedAt ? resolved : pending).push_back(&row);
    }
    std::sort(pending.begin(), pending.end(), [](const auto *a, const auto *b) {
        return b->log->createdAt.microsecondsSinceEpoch() < a->log->createdAt.microsecondsSinceEpoch();
    });
    std::sort(resolved.begin(), resolved.end(), [](const auto *a, const auto *b) {
        return b->log->resolvedAt->microsecondsSinceEpoch() < a->log->resolvedAt->microsecondsSinceEpoch();
    });
    if (!m_loading && pending.empty() && resolved.empty() && !m_error) {
        auto *empty = detailsLabel(
            SlangUtils::tr(expense ? QStringLiteral("noExpensesYet") : QStringLiteral("noIssuesYet")),
            theme.text.bodyMedium, s.onSurfaceVariant, content);
        empty->setObjectName(QStringLiteral("logTabEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        body->addWidget(empty);
    }
    if (!pending.empty())
        body->addWidget(section(false, pending, content));
    if (!resolved.empty())
        body->addWidget(section(true, resolved, content));
    body->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget *PropertyLogTab::section(
    bool resolved, const std::vector<const pms::PropertyRecordRow *> &rows, QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("property-log-section-") + core::enumName(m_type) + QLatin1Char('-')
        + (resolved ? QStringLiteral("true") : QStringLiteral("false")));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QString heading = SlangUtils::tr(resolved ? QStringLiteral("resolved") : QStringLiteral("unresolved"))
        + QStringLiteral(" · ") + QString::number(rows.size());
    if (m_type == core::LogType::expense) {
        double sum = 0;
        for (const auto *row : rows)
            sum += row->log->amount.value_or(0);
        heading += QStringLiteral(" · ") + groupedAmountText(sum) + QLatin1Char(' ')
            + (m_services.rentalCurrency ? m_services.rentalCurrency() : QStringLiteral("ETB"));
    }
    auto *title = detailsLabel(heading, theme.text.titleSmall.withWeight(700), s.onSurfaceVariant, box);
    title->setObjectName(box->objectName() + QStringLiteral("-heading"));
    layout->addWidget(title);
    QList<QWidget *> cards;
    for (const auto *row : rows)
        cards.append(card(*row, box));
    layout->addWidget(new LeaseResponsiveGrid(cards,
        {.minItemWidth = 300, .maxColumns = 3, .spacing = 10, .runSpacing = 10, .masonry = true}, box));
    return box;
}

QWidget *PropertyLogTab::card(const pms::PropertyRecordRow &row, QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    const PropertyLogModel &log = *row.log;
    auto *card = new QWidget;
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    auto *title = detailsLabel(log.title, theme.text.titleSmall.withWeight(700), s.onSurface, card);
    titleRow->addWidget(title, 1);
    if (log.amount) {
        auto *amount = detailsLabel(groupedAmountText(*log.amount) + QLatin1Char(' ')
                + (m_services.rentalCurrency ? m_services.rentalCurrency() : QStringLiteral("ETB")),
            theme.text.titleSmall, s.primary, card);
        amount->setObjectName(QStringLiteral("logAmount-") + log.id);
        amount->setWordWrap(false);
        titleRow->addWidget(amount);
    }
    layout->addLayout(titleRow);
    if (log.description && !log.description->trimmed().isEmpty())
        layout->addWidget(detailsLabel(*log.description, theme.text.bodySmall, s.onSurfaceVariant, card));
    const core::DateTime when = log.resolvedAt.value_or(log.createdAt);
    QString dateLine = core::EthiopianCalendarService::formatFullDate(when);
    if (log.resolvedAt) {
        const auto settlement = lease::RentalExpenseSettlement::fromLog(log);
        if (settlement && *settlement && m_type == core::LogType::expense)
            dateLine += QStringLiteral(" · ")
                + SlangUtils::tr(
                    QStringLiteral("fundedBy_") + lease::rentalFundingName((*settlement)->funding));
    }
    layout->addWidget(detailsLabel(dateLine, theme.text.labelSmall, s.onSurfaceVariant, card));

    auto *actions = new core::FlowLayout(nullptr, 2, 2, false);
    const QString id = log.id;
    auto *edit = cardAction(SlangUtils::tr(QStringLiteral("edit")), QStringLiteral("logEdit-") + id, card);
    connect(edit, &QPushButton::clicked, this, [this, log] { openEditor(log); });
    actions->addWidget(edit);
    const QString toggleKey = log.resolvedAt ? QStringLiteral("undo")
        : m_type == core::LogType::expense   ? QStringLiteral("paidFor")
                                             : QStringLiteral("resolved");
    auto *toggleButton = cardAction(SlangUtils::tr(toggleKey), QStringLiteral("logToggle-") + id, card);
    connect(toggleButton, &QPushButton::clicked, this, [this, row] { toggle(row); });
    actions->addWidget(toggleButton);
    const QString moveKey = m_type == core::LogType::expense ? QStringLiteral("moveToIssues")
                                                             : QStringLiteral("moveToExpenses");
    auto *move = cardAction(SlangUtils::tr(moveKey), QStringLiteral("logMove-") + id, card);
    connect(move, &QPushButton::clicked, this, [this, row] { transfer(row); });
    actions->addWidget(move);
    auto *remove
        = cardAction(SlangUtils::tr(QStringLiteral("delete")), QStringLiteral("logDelete-") + id, card);
    markDestructive(remove, s.error);
    connect(remove, &QPushButton::clicked, this, [this, row] { this->remove(row); });
    actions->addWidget(remove);
    layout->addLayout(actions);
    auto *surface = new LeaseCardSurface(card, recordCardLook(), parent);
    surface->setObjectName(QStringLiteral("logCard-") + log.id);
    surface->setAccessibleName(log.title);
    return surface;
}

void PropertyLogTab::openEditor(std::optional<PropertyLogModel> entry)
{
    if (m_editor)
        return;
    PropertyRecordEditorConfig config;
    config.kind = kind();
    config.propertyId = m_propertyId;
    if (entry)
        config.recordId = entry->id;
    config.onClose = [this](bool saved) { finishEditor(saved); };
    m_editor = PropertyRecordEditorPage::openInline(*m_stack, m_services, std::move(config), m_context);
}

void PropertyLogTab::finishEditor(bool saved)
{
    PropertyRecordEditorPage::closeInline(m_editor, *m_stack, *m_scroll);
    if (saved) {
        reload();
        if (onChanged)
            onChanged();
    }
}

void PropertyLogTab::changedByCard()
{
    reload();
    if (onChanged)
        onChanged();
}

QCoro::Task<> PropertyLogTab::runCardAction(
    std::function<QCoro::Task<>(PropertyRecordActions &, PropertyRecordScope)> action,
    std::function<void()> done)
{
    if (m_busy)
        co_return;
    m_busy = true;
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services.session);
    PropertyRecordActions actions(m_services);
    try {
        co_await action(actions, scope);
        if (*alive && scope.signature == m_services.session.scopeSignature()) {
            changedByCard();
            if (done)
                done();
        }
    } catch (...) {
        if (*alive && scope.signature == m_services.session.scopeSignature())
            m_context.showToast(this, propertyRecordError(std::current_exception()), {.isError = true});
    }
    if (*alive)
        m_busy = false;
}

QCoro::Task<> PropertyLogTab::toggle(pms::PropertyRecordRow row)
{
    if (m_busy)
        co_return;
    std::optional<lease::RentalExpenseSettlement> settlement;
    // Who paid is asked before a record is resolved; a dismissed question changes nothing.
    if (row.log && !row.log->resolvedAt && m_services.askFunding) {
        const std::shared_ptr<bool> alive = m_alive;
        m_busy = true;
        try {
            auto asking = m_services.askFunding(this, *row.log);
            settlement = co_await std::move(asking);
        } catch (...) {
            if (*alive)
                m_context.showToast(this, propertyRecordError(std::current_exception()), {.isError = true});
        }
        if (!*alive)
            co_return;
        m_busy = false;
        if (!settlement)
            co_return;
    }
    const PropertyRecordKind recordKind = kind();
    runCardAction([row, recordKind, settlement](PropertyRecordActions &actions, PropertyRecordScope scope) {
        return actions.toggleResolved(scope, recordKind, row, settlement);
    });
}

void PropertyLogTab::transfer(pms::PropertyRecordRow row)
{
    const PropertyRecordKind recordKind = kind();
    const core::LogType next
        = m_type == core::LogType::expense ? core::LogType::issue : core::LogType::expense;
    runCardAction(
        [row, recordKind, next](PropertyRecordActions &actions, PropertyRecordScope scope) {
            return actions.transferLog(scope, recordKind, row, next);
        },
        [this, next] {
            m_context.showToast(this,
                SlangUtils::tr(next == core::LogType::expense ? QStringLiteral("recordMovedToExpenses")
                                                              : QStringLiteral("recordMovedToIssues")),
                {.icon = DetailsIcon::swap});
        });
}

void PropertyLogTab::remove(pms::PropertyRecordRow row)
{
    if (m_busy)
        return;
    m_context.showToast(this, SlangUtils::tr(QStringLiteral("singleDeleteStarted")), {.isInfo = true});
    const PropertyRecordKind recordKind = kind();
    runCardAction([row, recordKind](PropertyRecordActions &actions,
                      PropertyRecordScope scope) { return actions.deleteRecord(scope, recordKind, row); },
        [this] { m_context.showToast(this, SlangUtils::tr(QStringLiteral("singleDeleteSuccess"))); });
}

} // namespace properties
