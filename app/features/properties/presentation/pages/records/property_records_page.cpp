#include "features/properties/presentation/pages/records/property_records_page.h"

#include "config/router/page_context.h"
#include "config/theme/app_theme.h"
#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/flow_layout.h"
#include "core/kit/kit_theme.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/details/rental_terms_fields.h"
#include "features/properties/presentation/widgets/shared/chip_wrap.h"
#include "i18n/translations.h"
#include "shared/list_row_delegate.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace properties {

namespace {

QString kindKey(PropertyRecordKind kind)
{
    return QLatin1String(propertyRecordKindName(kind));
}

QString titleOf(const pms::PropertyRecordRow &row)
{
    if (row.owner)
        return row.owner->name;
    return row.log ? row.log->title : QString();
}

// What a row says under its title: its state, and the amount or the owner's share and contact.
QString detailOf(const pms::PropertyRecordRow &row, const QString &currency)
{
    QStringList parts;
    if (row.owner) {
        if (row.owner->isPrimary)
            parts << SlangUtils::tr(QStringLiteral("recordPrimaryOwner"));
        if (row.owner->ownershipPercentage)
            parts << QString::number(*row.owner->ownershipPercentage) + QStringLiteral("%");
        if (row.owner->email && !row.owner->email->isEmpty())
            parts << *row.owner->email;
        if (row.owner->phone && !row.owner->phone->isEmpty())
            parts << *row.owner->phone;
    } else if (row.log) {
        parts << SlangUtils::tr(
            row.log->resolvedAt ? QStringLiteral("resolved") : QStringLiteral("unresolved"));
        if (row.log->amount)
            parts << groupedAmountText(*row.log->amount) + QLatin1Char(' ') + currency;
        parts << core::EthiopianCalendarService::formatFullDate(row.log->createdAt);
    }
    return parts.join(QStringLiteral(" · "));
}

// The name of a property's type, in capitals, as its group's heading starts.
QString typeHeading(const PropertyModel &property)
{
    const std::optional<core::PropertyType> type
        = core::propertyTypeFromStoredValue(property.propertyType.value_or(QString()));
    return SlangUtils::tr(type ? core::enumName(*type) : QStringLiteral("property")).toUpper();
}

// One record: its title and what it holds, under a heading with its property's type and path
// where the rows of a new property start (the rows come ordered by property).
class PropertyRecordRowDelegate final : public ListRowDelegate {
public:
    static constexpr int headingHeight = 34;

    PropertyRecordRowDelegate(const KeysetListModel<PropertyRecordListPage> &model,
        std::function<QString()> currency, QObject *parent)
        : ListRowDelegate(64, {12, 4, 12, 4}, parent), m_model(model), m_currency(std::move(currency))
    {
    }

    bool startsGroup(int row) const
    {
        if (row <= 0 || row >= int(m_model.rows().size()))
            return row == 0;
        return m_model.rowAt(row).property.propertyId != m_model.rowAt(row - 1).property.propertyId;
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = ListRowDelegate::sizeHint(option, index);
        if (startsGroup(index.row()))
            size.rheight() += headingHeight;
        return size;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem rowOption = option;
        if (startsGroup(index.row()) && index.row() < int(m_model.rows().size())) {
            const pms::PropertyRecordRow &row = m_model.rowAt(index.row());
            const Theme &theme = core::KitTheme::current();
            const QRect band(
                option.rect.left() + 14, option.rect.top() + 8, option.rect.width() - 28, headingHeight - 8);
            painter->save();
            painter->setFont(theme.text.labelSmall.withWeight(800).font());
            painter->setPen(core::qc(theme.scheme.primary));
            const QString kind = typeHeading(row.property);
            const int kindWidth = painter->fontMetrics().horizontalAdvance(kind);
            painter->drawText(band, Qt::AlignVCenter | Qt::AlignLeft, kind);
            painter->setFont(theme.text.titleSmall.withWeight(700).font());
            painter->setPen(core::qc(theme.scheme.onSurface));
            const QRect path = band.adjusted(kindWidth + 10, 0, 0, 0);
            painter->drawText(path, Qt::AlignVCenter | Qt::AlignLeft,
                painter->fontMetrics().elidedText(row.propertyLabel(), Qt::ElideLeft, path.width()));
            painter->restore();
            rowOption.rect.setTop(option.rect.top() + headingHeight);
        }
        ListRowDelegate::paint(painter, rowOption, index);
    }

protected:
    void paintRow(QPainter &painter, const QRect &content, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        Q_UNUSED(option);
        if (index.row() >= int(m_model.rows().size()))
            return;
        const pms::PropertyRecordRow &row = m_model.rowAt(index.row());
        const Theme &theme = core::KitTheme::current();
        const auto &s = theme.scheme;
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(content).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, core::qc(s.surfaceContainerLow));
        const QRect text = content.adjusted(14, 6, -14, -6);
        const int line = text.height() / 2;
        painter.setFont(theme.text.titleSmall.withWeight(700).font());
        painter.setPen(core::qc(s.onSurface));
        painter.drawText(QRect(text.left(), text.top(), text.width(), line), Qt::AlignVCenter | Qt::AlignLeft,
            painter.fontMetrics().elidedText(titleOf(row), Qt::ElideRight, text.width()));
        painter.setFont(theme.text.bodySmall.font());
        painter.setPen(core::qc(s.onSurfaceVariant));
        painter.drawText(QRect(text.left(), text.top() + line, text.width(), line),
            Qt::AlignVCenter | Qt::AlignLeft,
            painter.fontMetrics().elidedText(detailOf(row, m_currency()), Qt::ElideRight, text.width()));
    }

private:
    const KeysetListModel<PropertyRecordListPage> &m_model;
    std::function<QString()> m_currency;
};

QToolButton *choiceButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setMinimumHeight(32);
    return button;
}

} // namespace

PropertyRecordsPage::PropertyRecordsPage(PropertyRecordKind kind, PropertyRecordServices services,
    const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_services(std::move(services)), m_context(context),
      m_scope(PropertyRecordScope::of(m_services.session)), m_anchor(core::Clock::system().now())
{
    setObjectName(QStringLiteral("propertyRecordsPage-") + kindKey(m_kind));
    auto *stack = new QStackedWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(stack);
    auto *main = new QWidget(stack);
    stack->addWidget(main);
    auto *layout = new QVBoxLayout(main);
    layout->setContentsMargins(12, 10, 12, 8);
    layout->setSpacing(8);
    const Theme &theme = m_context.theme();
    m_title = detailsLabel(QString(), theme.text.titleLarge.withWeight(700), theme.scheme.onSurface, main);
    layout->addWidget(m_title);
    m_summaryLabel = detailsLabel(QString(), theme.text.bodyMedium, theme.scheme.onSurfaceVariant, main);
    m_summaryLabel->setObjectName(QStringLiteral("recordsSummary"));
    layout->addWidget(m_summaryLabel);

    m_search = new QLineEdit(main);
    m_search->setObjectName(QStringLiteral("recordsSearch"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(38);
    layout->addWidget(m_search);

    auto *filters = new QHBoxLayout;
    filters->setSpacing(4);
    for (const char *value : {"all", "false", "true"}) {
        auto *button = choiceButton(QStringLiteral("recordsStatus-") + QLatin1String(value), main);
        m_statusButtons.append(button);
        filters->addWidget(button);
        const std::optional<bool> status = QLatin1String(value) == QLatin1String("all")
            ? std::nullopt
            : std::optional(QLatin1String(value) == QLatin1String("true"));
        connect(button, &QToolButton::clicked, this, [this, status] { setStatusFilter(status); });
    }
    filters->addStretch(1);
    layout->addLayout(filters);

    m_periodRow = new QWidget(main);
    auto *period = new QHBoxLayout(m_periodRow);
    period->setContentsMargins(0, 0, 0, 0);
    period->setSpacing(4);
    auto *previous = new QToolButton(m_periodRow);
    previous->setObjectName(QStringLiteral("recordsPeriodPrevious"));
    previous->setArrowType(Qt::LeftArrow);
    connect(previous, &QToolButton::clicked, this, [this] { movePeriod(-1); });
    period->addWidget(previous);
    m_periodLabel
        = detailsLabel(QString(), theme.text.titleSmall.withWeight(700), theme.scheme.onSurface, m_periodRow);
    m_periodLabel->setObjectName(QStringLiteral("recordsPeriod"));
    m_periodLabel->setWordWrap(false);
    period->addWidget(m_periodLabel);
    auto *next = new QToolButton(m_periodRow);
    next->setObjectName(QStringLiteral("recordsPeriodNext"));
    next->setArrowType(Qt::RightArrow);
    connect(next, &QToolButton::clicked, this, [this] { movePeriod(1); });
    period->addWidget(next);
    period->addSpacing(8);
    for (const Period value : {Period::monthly, Period::yearly}) {
        auto *button = choiceButton(
            value == Period::monthly ? QStringLiteral("recordsMonthly") : QStringLiteral("recordsYearly"),
            m_periodRow);
        m_periodButtons.append(button);
        connect(button, &QToolButton::clicked, this, [this, value] { setPeriod(value); });
        period->addWidget(button);
    }
    period->addStretch(1);
    m_periodRow->setVisible(logs());
    layout->addWidget(m_periodRow);

    m_error = detailsLabel(QString(), theme.text.bodyMedium, theme.scheme.error, main);
    m_error->setObjectName(QStringLiteral("recordsError"));
    m_error->hide();
    layout->addWidget(m_error);

    m_model = new KeysetListModel<PropertyRecordListPage>(
        [](const pms::PropertyRecordRow &row) {
            return row.propertyLabel() + QStringLiteral(", ") + titleOf(row);
        },
        this);
    m_list = new QListView(main);
    m_list->setObjectName(QStringLiteral("recordsList"));
    m_list->setModel(m_model);
    // Rows that start a property's group are taller by its heading.
    m_list->setUniformItemSizes(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setItemDelegate(new PropertyRecordRowDelegate(*m_model, m_services.rentalCurrency, m_list));
    layout->addWidget(m_list, 1);
    m_empty = detailsLabel(QString(), theme.text.bodyMedium, theme.scheme.onSurfaceVariant, main);
    m_empty->setObjectName(QStringLiteral("recordsEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_empty);

    // The actions wrap onto a second row on a phone-wide window.
    auto *actionBox = new ChipWrap(main);
    core::FlowLayout *actions = actionBox->flow();
    const auto action = [&](QPushButton *&button, const QString &name) {
        button = new QPushButton(actionBox);
        button->setObjectName(name);
        actions->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, name] { runAction(name); });
    };
    m_add = new QPushButton(actionBox);
    m_add->setObjectName(QStringLiteral("recordsAdd"));
    actions->addWidget(m_add);
    connect(m_add, &QPushButton::clicked, this,
        [this] { m_context.push(QLatin1Char('/') + kindKey(m_kind) + QStringLiteral("/new")); });
    action(m_edit, QStringLiteral("recordsEdit"));
    action(m_toggle, QStringLiteral("recordsToggle"));
    action(m_move, QStringLiteral("recordsMove"));
    action(m_delete, QStringLiteral("recordsDelete"));
    // Several rows chosen (Ctrl or Shift with a click or the arrows) are deleted in one run.
    m_deleteSelected = new QPushButton(actionBox);
    m_deleteSelected->setObjectName(QStringLiteral("recordsDeleteSelected"));
    actions->addWidget(m_deleteSelected);
    connect(m_deleteSelected, &QPushButton::clicked, this, [this] { askDeleteSelection(); });
    layout->addWidget(actionBox);

    m_searchDelay.setSingleShot(true);
    m_searchDelay.setInterval(300);
    connect(&m_searchDelay, &QTimer::timeout, this, [this] { reload(); });
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text.isEmpty()) {
            m_searchDelay.stop();
            reload();
        } else {
            m_searchDelay.start();
        }
    });
    m_refreshDelay.setSingleShot(true);
    m_refreshDelay.setInterval(250);
    connect(&m_refreshDelay, &QTimer::timeout, this, [this] { reload(); });
    m_dataChanges = m_services.notifier.batchStream().subscribe([this](const core::DataChangeBatch &batch) {
        if (batch.affectsAny({core::DataType::property, core::DataType::log}) && !m_refreshDelay.isActive())
            m_refreshDelay.start();
    });
    connect(&m_services.session, &core::UserSession::changed, this, [this] {
        if (m_services.session.scopeSignature() == m_scope.signature)
            return;
        m_scope = PropertyRecordScope::of(m_services.session);
        m_search->clear();
        m_status.reset();
        reload();
    });
    connect(m_model, &KeysetListModelBase::pageLoaded, this, [this] { render(); });
    connect(m_model, &KeysetListModelBase::loadFailed, this, [this] { render(); });
    connect(m_model, &KeysetListModelBase::loadingChanged, this, [this] { render(); });
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { render(); });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { render(); });

    m_context.onAppearanceChanged(this, [this] { render(); });
    Q_UNUSED(stack);
    reload();
}

PropertyRecordsPage::~PropertyRecordsPage()
{
    *m_alive = false;
    m_dataChanges.cancel();
}

core::DateTime PropertyRecordsPage::periodStart() const
{
    return m_period == Period::monthly ? core::EthiopianCalendarService::getFirstDayOfMonth(m_anchor)
                                       : core::EthiopianCalendarService::getFirstDayOfYear(m_anchor);
}

core::DateTime PropertyRecordsPage::periodEnd() const
{
    const core::DateTime start = periodStart();
    return m_period == Period::monthly ? core::EthiopianCalendarService::changeMonth(start, 1)
                                       : core::EthiopianCalendarService::changeYear(start, 1);
}

void PropertyRecordsPage::setStatusFilter(std::optional<bool> status)
{
    m_searchDelay.stop();
    m_status = status;
    reload();
}

void PropertyRecordsPage::setPeriod(Period period)
{
    m_period = period;
    reload();
}

void PropertyRecordsPage::movePeriod(int steps)
{
    const core::DateTime start = periodStart();
    m_anchor = m_period == Period::monthly ? core::EthiopianCalendarService::changeMonth(start, steps)
                                           : core::EthiopianCalendarService::changeYear(start, steps);
    reload();
}

pms::PropertyRecordFilter PropertyRecordsPage::filter() const
{
    pms::PropertyRecordFilter filter;
    filter.search = m_search->text().trimmed();
    if (logs()) {
        filter.createdFrom = periodStart();
        filter.createdBefore = periodEnd();
        filter.resolved = m_status;
    } else {
        filter.primaryOwner = m_status;
    }
    return filter;
}

void PropertyRecordsPage::reload()
{
    m_refreshDelay.stop();
    const quint64 generation = ++m_generation;
    m_summary.reset();
    const PropertyRecordScope scope = m_scope;
    const pms::PropertyRecordFilter base = filter();
    PropertyRecordsQuery *records = &m_services.records;
    core::UserSession *session = &m_services.session;
    const PropertyRecordKind kind = m_kind;
    m_model->setAsyncSource([scope, base, records, session, kind](
                                std::optional<int> after) -> QCoro::Task<PropertyRecordListPage> {
        if (!scope.isValid())
            throw PropertyRecordStateError(QStringLiteral("Sign in to view your properties."));
        pms::PropertyRecordFilter filter = base;
        filter.offset = after.value_or(0);
        const pms::PropertyRecordPage page = co_await records->getPropertyRecords(
            scope.isLandlord, kind, scope.ownerId, scope.userId, filter);
        if (scope.signature != session->scopeSignature())
            throw PropertyRecordStateError(PropertyRecordActions::scopeChangedMessage());
        // Each row with its property's path from the top of the hierarchy.
        QStringList ids;
        for (const auto &row : page.rows) {
            const QString id = row.property.propertyId.value_or(QString());
            if (!id.isEmpty() && !ids.contains(id))
                ids << id;
        }
        QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>> paths;
        if (!ids.isEmpty())
            paths = co_await records->getRecordPropertyHierarchies(
                scope.isLandlord, scope.ownerId, ids, scope.userId);
        PropertyRecordListPage result;
        for (const auto &row : page.rows) {
            const auto path = paths.constFind(row.property.propertyId.value_or(QString()));
            result.items.push_back(path == paths.cend() ? row : row.withHierarchy(*path));
        }
        result.hasMore = page.hasMore;
        result.nextCursor = filter.offset + int(page.rows.size());
        co_return result;
    });
    m_model->fetchMore({});
    loadSummary(generation);
    render();
}

QCoro::Task<> PropertyRecordsPage::loadSummary(quint64 generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = m_scope;
    if (!scope.isValid())
        co_return;
    pms::PropertyRecordFilter filter = this->filter();
    filter.resolved.reset();
    filter.primaryOwner.reset();
    try {
        const pms::PropertyRecordSummary summary = co_await m_services.records.getPropertyRecordSummary(
            scope.isLandlord, m_kind, scope.ownerId, scope.userId, filter);
        if (!*alive || generation != m_generation || scope.signature != m_services.session.scopeSignature())
            co_return;
        m_summary = summary;
        renderSummary();
    } catch (...) {
    }
}

void PropertyRecordsPage::renderSummary()
{
    if (!m_summary) {
        m_summaryLabel->setText(QString());
        return;
    }
    const pms::PropertyRecordSummary &s = *m_summary;
    const QString currency = m_services.rentalCurrency ? m_services.rentalCurrency() : QStringLiteral("ETB");
    QStringList parts;
    parts << SlangUtils::tr(
        QStringLiteral("recordsTotal"), {}, {{QStringLiteral("count"), QString::number(s.total)}});
    if (logs()) {
        parts << SlangUtils::tr(QStringLiteral("unresolved")) + QStringLiteral(": ")
                + QString::number(s.unresolved);
        parts << SlangUtils::tr(QStringLiteral("resolved")) + QStringLiteral(": ")
                + QString::number(s.resolved);
        if (m_kind == PropertyRecordKind::expenses)
            parts << groupedAmountText(s.unresolvedAmount + s.resolvedAmount) + QLatin1Char(' ') + currency;
    } else {
        parts << SlangUtils::tr(QStringLiteral("recordPrimaryOwner")) + QStringLiteral(": ")
                + QString::number(s.primaryOwners);
    }
    m_summaryLabel->setText(parts.join(QStringLiteral(" · ")));
}

void PropertyRecordsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Phone layouts keep the last row of actions clear of the shell's bottom bar.
    if (auto *main = findChild<QStackedWidget *>()->widget(0))
        main->layout()->setContentsMargins(12, 10, 12, width() < 600 ? 80 : 8);
}

void PropertyRecordsPage::render()
{
    const Theme &theme = m_context.theme();
    const auto paint = [](QLabel *label, QRgb color) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, core::qc(color));
        label->setPalette(pal);
    };
    paint(m_title, theme.scheme.onSurface);
    paint(m_periodLabel, theme.scheme.onSurface);
    paint(m_summaryLabel, theme.scheme.onSurfaceVariant);
    paint(m_empty, theme.scheme.onSurfaceVariant);
    paint(m_error, theme.scheme.error);
    m_title->setText(SlangUtils::tr(kindKey(m_kind)));
    m_search->setPlaceholderText(SlangUtils::tr(QStringLiteral("recordsSearchHint")));
    m_search->setAccessibleName(SlangUtils::tr(QStringLiteral("recordsSearchHint")));
    const QStringList statusKeys = logs()
        ? QStringList {QStringLiteral("all"), QStringLiteral("unresolved"), QStringLiteral("resolved")}
        : QStringList {
            QStringLiteral("all"), QStringLiteral("recordOtherOwners"), QStringLiteral("recordPrimaryOwner")};
    for (int i = 0; i < m_statusButtons.size(); ++i) {
        m_statusButtons[i]->setText(SlangUtils::tr(statusKeys[i]));
        m_statusButtons[i]->setAccessibleName(SlangUtils::tr(statusKeys[i]));
        m_statusButtons[i]->setChecked(
            i == 0 ? !m_status.has_value() : m_status.has_value() && *m_status == (i == 2));
    }
    m_periodButtons[0]->setText(SlangUtils::tr(QStringLiteral("monthly")));
    m_periodButtons[0]->setAccessibleName(SlangUtils::tr(QStringLiteral("monthly")));
    m_periodButtons[0]->setChecked(m_period == Period::monthly);
    m_periodButtons[1]->setText(SlangUtils::tr(QStringLiteral("yearly")));
    m_periodButtons[1]->setAccessibleName(SlangUtils::tr(QStringLiteral("yearly")));
    m_periodButtons[1]->setChecked(m_period == Period::yearly);
    m_periodLabel->setText(m_period == Period::monthly
            ? core::EthiopianCalendarService::formatMonthYear(periodStart())
            : core::EthiopianCalendarService::formatYear(periodStart()));
    m_periodRow->findChild<QToolButton *>(QStringLiteral("recordsPeriodPrevious"))
        ->setAccessibleName(SlangUtils::tr(QStringLiteral("previous")));
    m_periodRow->findChild<QToolButton *>(QStringLiteral("recordsPeriodNext"))
        ->setAccessibleName(SlangUtils::tr(QStringLiteral("next")));
    m_list->setAccessibleName(SlangUtils::tr(kindKey(m_kind)));

    const bool failed = m_model->failure().has_value();
    m_error->setVisible(failed);
    if (failed)
        m_error->setText(*m_model->failure());
    const bool empty = m_model->rowCount() == 0 && !m_model->isLoading() && !failed;
    m_empty->setVisible(empty);
    m_empty->setText(SlangUtils::tr(QStringLiteral("recordsNone")));
    m_list->setVisible(!empty);

    const std::optional<pms::PropertyRecordRow> row = currentRow();
    const bool resolved = row && row->log && row->log->resolvedAt;
    m_add->setText(SlangUtils::tr(m_kind == PropertyRecordKind::owners ? QStringLiteral("addOwner")
            : m_kind == PropertyRecordKind::expenses                   ? QStringLiteral("addExpense")
                                                                       : QStringLiteral("addIssue")));
    m_add->setAccessibleName(m_add->text());
    m_add->setEnabled(m_scope.isValid());
    m_edit->setText(SlangUtils::tr(QStringLiteral("edit")));
    m_toggle->setText(SlangUtils::tr(resolved        ? QStringLiteral("undo")
            : m_kind == PropertyRecordKind::expenses ? QStringLiteral("paidFor")
                                                     : QStringLiteral("resolved")));
    m_move->setText(
        SlangUtils::tr(m_kind == PropertyRecordKind::expenses ? QStringLiteral("moveToIssues")
                                                              : QStringLiteral("moveToExpenses")));
    m_delete->setText(SlangUtils::tr(QStringLiteral("delete")));
    const int selected = int(selectedRows().size());
    m_deleteSelected->setText(SlangUtils::tr(QStringLiteral("deleteSelected")) + QStringLiteral(" (")
        + QString::number(selected) + u')');
    m_deleteSelected->setAccessibleName(SlangUtils::tr(QStringLiteral("deleteSelected")));
    m_deleteSelected->setVisible(selected >= 2);
    m_deleteSelected->setEnabled(!m_busy);
    for (QPushButton *button : {m_edit, m_toggle, m_move, m_delete}) {
        button->setAccessibleName(button->text());
        button->setEnabled(row.has_value() && !m_busy);
    }
    m_toggle->setVisible(logs());
    m_move->setVisible(logs());
    renderSummary();
}

std::vector<pms::PropertyRecordRow> PropertyRecordsPage::selectedRows() const
{
    std::vector<pms::PropertyRecordRow> rows;
    if (!m_list->selectionModel())
        return rows;
    QModelIndexList indexes = m_list->selectionModel()->selectedIndexes();
    std::ranges::sort(indexes, {}, &QModelIndex::row);
    for (const QModelIndex &index : indexes)
        if (index.row() < int(m_model->rows().size()))
            rows.push_back(m_model->rowAt(index.row()));
    return rows;
}

void PropertyRecordsPage::askDeleteSelection()
{
    std::vector<pms::PropertyRecordRow> rows = selectedRows();
    if (rows.size() < 2 || m_busy)
        return;
    core::CraftedDialogOptions options;
    options.title = SlangUtils::tr(QStringLiteral("deleteSelectionTitle"), {},
        {{QStringLiteral("count"), QString::number(rows.size())},
            {QStringLiteral("noun"), SlangUtils::tr(kindKey(m_kind))}});
    options.message = SlangUtils::tr(QStringLiteral("deleteSelectionMessage"));
    options.confirmText = SlangUtils::tr(QStringLiteral("delete"));
    options.cancelText = SlangUtils::tr(QStringLiteral("cancel"));
    options.icon = 0xe872;
    options.accentColor = m_context.theme().scheme.error;
    const std::shared_ptr<bool> alive = m_alive;
    options.onConfirm = [this, alive, rows = std::move(rows)] {
        if (*alive && !m_busy)
            deleteSelection(rows);
    };
    core::CraftedDialog::open(new core::CraftedDialog(options, this), this, true);
}

QCoro::Task<> PropertyRecordsPage::deleteSelection(std::vector<pms::PropertyRecordRow> rows)
{
    m_busy = true;
    render();
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = m_scope;
    const PropertyRecordKind kind = m_kind;
    PropertyRecordActions actions(m_services);
    m_context.showToast(this,
        SlangUtils::tr(QStringLiteral("bulkDeleteStarted"), {},
            {{QStringLiteral("count"), QString::number(rows.size())}}));
    QSet<QString> touched;
    int deleted = 0;
    std::optional<QString> failure;
    // One by one; the first refusal stops the run, what was deleted before it stays deleted.
    for (const pms::PropertyRecordRow &row : rows) {
        if (scope.signature != m_services.session.scopeSignature()) {
            failure = PropertyRecordActions::scopeChangedMessage();
            break;
        }
        try {
            co_await actions.deleteRecord(scope, kind, row, false);
        } catch (...) {
            failure = propertyRecordError(std::current_exception());
            break;
        }
        touched.insert(row.property.propertyId.value_or(QString()));
        ++deleted;
    }
    co_await actions.finishSelectedDeletes(scope, kind, touched);
    if (!*alive)
        co_return;
    m_busy = false;
    if (scope.signature == m_services.session.scopeSignature()) {
        if (failure)
            m_context.showToast(this,
                SlangUtils::tr(QStringLiteral("bulkDeletePartial"), {},
                    {{QStringLiteral("completed"), QString::number(deleted)},
                        {QStringLiteral("total"), QString::number(rows.size())},
                        {QStringLiteral("reason"), *failure}}),
                {.isError = true});
        else
            m_context.showToast(this,
                SlangUtils::tr(QStringLiteral("bulkDeleteSuccess"), {},
                    {{QStringLiteral("count"), QString::number(deleted)}}));
        reload();
    }
    render();
}

std::optional<pms::PropertyRecordRow> PropertyRecordsPage::currentRow() const
{
    const QModelIndex index = m_list->currentIndex();
    if (!index.isValid() || index.row() >= int(m_model->rows().size()))
        return std::nullopt;
    return m_model->rowAt(index.row());
}

void PropertyRecordsPage::runAction(const QString &name)
{
    const std::optional<pms::PropertyRecordRow> row = currentRow();
    if (!row || m_busy)
        return;
    if (name == QLatin1String("recordsEdit")) {
        const QString recordId = row->owner ? row->owner->id : row->log ? row->log->id : QString();
        if (!recordId.isEmpty())
            m_context.push(QLatin1Char('/') + kindKey(m_kind) + QLatin1Char('/')
                + QString::fromUtf8(QUrl::toPercentEncoding(row->property.propertyId.value_or(QString())))
                + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(recordId))
                + QStringLiteral("/edit"));
        return;
    }
    if (name == QLatin1String("recordsDelete")) {
        // A deletion is asked first: nothing brings the record back.
        core::CraftedDialogOptions options;
        options.title = SlangUtils::tr(QStringLiteral("deleteRecordTitle"));
        options.message = SlangUtils::tr(QStringLiteral("deleteRecordMessage"));
        options.confirmText = SlangUtils::tr(QStringLiteral("delete"));
        options.cancelText = SlangUtils::tr(QStringLiteral("cancel"));
        options.icon = 0xe872;
        options.accentColor = m_context.theme().scheme.error;
        const std::shared_ptr<bool> alive = m_alive;
        const pms::PropertyRecordRow chosen = *row;
        options.onConfirm = [this, alive, chosen] {
            if (*alive && !m_busy)
                act(QStringLiteral("recordsDelete"), chosen);
        };
        core::CraftedDialog::open(new core::CraftedDialog(options, this), this, true);
        return;
    }
    act(name, *row);
}

QCoro::Task<> PropertyRecordsPage::act(QString name, pms::PropertyRecordRow row)
{
    m_busy = true;
    render();
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = m_scope;
    PropertyRecordActions actions(m_services);
    QString done;
    try {
        if (name == QLatin1String("recordsToggle")) {
            co_await actions.toggleResolved(scope, m_kind, row, std::nullopt);
        } else if (name == QLatin1String("recordsMove")) {
            const core::LogType next
                = m_kind == PropertyRecordKind::expenses ? core::LogType::issue : core::LogType::expense;
            co_await actions.transferLog(scope, m_kind, row, next);
            done = next == core::LogType::expense ? QStringLiteral("recordMovedToExpenses")
                                                  : QStringLiteral("recordMovedToIssues");
        } else {
            co_await actions.deleteRecord(scope, m_kind, row);
            done = QStringLiteral("singleDeleteSuccess");
        }
        if (*alive && scope.signature == m_services.session.scopeSignature()) {
            if (!done.isEmpty())
                m_context.showToast(this, SlangUtils::tr(done));
            reload();
        }
    } catch (...) {
        if (*alive && scope.signature == m_services.session.scopeSignature())
            m_context.showToast(this, propertyRecordError(std::current_exception()), {.isError = true});
    }
    if (*alive) {
        m_busy = false;
        render();
    }
}

} // namespace properties
