#include "features/properties/presentation/pages/records/property_record_property_picker.h"

#include "core/enums.h"
#include "core/kit/crafted_modal.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/records/property_record_actions.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace properties {

namespace {

bool isRoom(const pms::PropertyRecordRow &row)
{
    return core::propertyTypeFromStoredValue(row.property.propertyType.value_or(QString()))
        == core::PropertyType::room;
}

QString rowLabel(const pms::PropertyRecordRow &row)
{
    const QString name = row.property.propertyName;
    return row.parentName && !row.parentName->isEmpty() ? name + QStringLiteral(" · ") + *row.parentName
                                                        : name;
}

} // namespace

PropertyRecordPropertyPicker::PropertyRecordPropertyPicker(
    PropertyRecordsQuery &query, core::UserSession &session, QWidget *parent)
    : QWidget(parent), m_query(query), m_session(session), m_signature(session.scopeSignature())
{
    setObjectName(QStringLiteral("propertyRecordPropertyPicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("property-picker-search"));
    m_search->setClearButtonEnabled(true);
    column->addWidget(m_search);
    auto *crumbs = new QHBoxLayout;
    m_back = new QPushButton(this);
    m_back->setObjectName(QStringLiteral("property-picker-back"));
    m_back->setFlat(true);
    m_path = new QLabel(this);
    m_path->setObjectName(QStringLiteral("property-picker-path"));
    m_path->setWordWrap(true);
    crumbs->addWidget(m_back);
    crumbs->addWidget(m_path, 1);
    column->addLayout(crumbs);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("property-picker-list"));
    m_list->setMinimumHeight(160);
    column->addWidget(m_list, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("property-picker-status"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    column->addWidget(m_status);
    auto *actions = new QHBoxLayout;
    m_retry = new QPushButton(this);
    m_retry->setObjectName(QStringLiteral("property-picker-retry"));
    m_more = new QPushButton(this);
    m_more->setObjectName(QStringLiteral("property-picker-load-more"));
    actions->addStretch();
    actions->addWidget(m_retry);
    actions->addWidget(m_more);
    actions->addStretch();
    column->addLayout(actions);
    setTabOrder(m_search, m_back);
    setTabOrder(m_back, m_list);
    setTabOrder(m_list, m_retry);
    setTabOrder(m_retry, m_more);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(300);
    connect(m_debounce, &QTimer::timeout, this, [this] { load(); });
    connect(m_search, &QLineEdit::textChanged, m_debounce, qOverload<>(&QTimer::start));
    connect(m_back, &QPushButton::clicked, this, &PropertyRecordPropertyPicker::browseBack);
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    connect(m_more, &QPushButton::clicked, this, [this] { load(true); });
    connect(m_list, &QListWidget::currentRowChanged, this, &PropertyRecordPropertyPicker::select);
    connect(m_list, &QListWidget::itemActivated, this,
        [this](QListWidgetItem *item) { activate(m_list->row(item)); });
    connect(&m_session, &core::UserSession::changed, this, [this] {
        if (m_session.scopeSignature() == m_signature)
            return;
        // A lost scope is final: nothing of the old workspace stays chosen.
        ++m_generation;
        m_rows.clear();
        m_browse.clear();
        m_selection.reset();
        m_loading = false;
        m_hasMore = false;
        m_error = SlangUtils::tr(QStringLiteral("propertyAccessChangedClose"));
        render();
    });
    m_progressDelay = new QTimer(this);
    m_progressDelay->setSingleShot(true);
    m_progressDelay->setInterval(250);
    connect(m_progressDelay, &QTimer::timeout, this, [this] {
        if (m_session.scopeSignature() == m_signature)
            load(false, true);
    });
    m_progress = m_query.projectionProgress().subscribe([this](const pms::PmsProjectionProgress &progress) {
        if (progress.isRunning || progress.ownerId != PropertyRecordScope::of(m_session).ownerId
            || progress.processedCount == m_lastProcessed)
            return;
        m_lastProcessed = progress.processedCount;
        m_progressDelay->start();
    });
    retranslate();
    load();
}

PropertyRecordPropertyPicker::~PropertyRecordPropertyPicker()
{
    *m_alive = false;
    m_progress.cancel();
}

void PropertyRecordPropertyPicker::retranslate()
{
    m_search->setPlaceholderText(SlangUtils::tr(QStringLiteral("propertySearchHint")));
    m_search->setAccessibleName(m_search->placeholderText());
    m_back->setText(QStringLiteral("‹ ") + SlangUtils::tr(QStringLiteral("back")));
    m_back->setAccessibleName(SlangUtils::tr(QStringLiteral("back")));
    m_list->setAccessibleName(SlangUtils::tr(QStringLiteral("selectProperty")));
    m_retry->setText(SlangUtils::tr(QStringLiteral("retry")));
    m_retry->setAccessibleName(m_retry->text());
    m_more->setText(SlangUtils::tr(QStringLiteral("loadMoreRecords")));
    m_more->setAccessibleName(m_more->text());
}

QCoro::Task<> PropertyRecordPropertyPicker::load(bool append, bool keepSelection)
{
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    if (!append) {
        m_rows.clear();
        if (!keepSelection)
            m_selection.reset();
    }
    render();
    const PropertyRecordScope scope = PropertyRecordScope::of(m_session);
    std::vector<pms::PropertyRecordRow> rows;
    std::optional<QString> failure;
    try {
        if (scope.signature != m_signature)
            throw PropertyRecordStateError(QStringLiteral("Your property access changed."));
        const QString search = m_search->text().trimmed();
        std::optional<QString> parent;
        if (!m_browse.empty())
            parent = m_browse.back().property.propertyId;
        auto read = m_query.getRecordProperties(true, scope.isLandlord, pageSize + 1,
            append ? int(m_rows.size()) : 0, scope.ownerId, search.isEmpty() ? parent : std::nullopt, search,
            scope.userId);
        rows = co_await std::move(read);
    } catch (...) {
        failure = propertyRecordError(std::current_exception());
    }
    if (!*alive || generation != m_generation)
        co_return;
    m_loading = false;
    if (failure) {
        m_error = failure;
    } else {
        m_hasMore = int(rows.size()) > pageSize;
        if (m_hasMore)
            rows.resize(pageSize);
        m_rows.insert(m_rows.end(), rows.begin(), rows.end());
    }
    render();
}

void PropertyRecordPropertyPicker::render()
{
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const pms::PropertyRecordRow &row : m_rows) {
        auto *item = new QListWidgetItem(rowLabel(row), m_list);
        item->setData(Qt::AccessibleTextRole, rowLabel(row));
        if (m_selection && m_selection->property.propertyId == row.property.propertyId)
            m_list->setCurrentItem(item);
    }
    QStringList names;
    for (const pms::PropertyRecordBreadcrumb &crumb : m_browse)
        names << crumb.property.propertyName;
    m_path->setText(names.join(QStringLiteral(" › ")));
    m_back->setVisible(!m_browse.empty());
    m_path->setVisible(!m_browse.empty());
    QString status;
    if (m_loading && m_rows.empty())
        status = SlangUtils::tr(QStringLiteral("loading"));
    else if (m_error)
        status = RefusalTexts::shown(*m_error);
    else if (!m_loading && m_rows.empty())
        status = SlangUtils::tr(QStringLiteral("propertyNoMatches"));
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    m_retry->setVisible(!m_loading && m_error && m_session.scopeSignature() == m_signature);
    m_more->setVisible(!m_loading && !m_error && m_hasMore);
}

void PropertyRecordPropertyPicker::select(int row)
{
    if (row < 0 || row >= int(m_rows.size()) || m_session.scopeSignature() != m_signature)
        return;
    pms::PropertyRecordRow chosen = m_rows[std::size_t(row)];
    if (chosen.hierarchy.empty() && m_search->text().trimmed().isEmpty()) {
        std::vector<pms::PropertyRecordBreadcrumb> path = m_browse;
        path.push_back({chosen.property, !isRoom(chosen)});
        chosen = chosen.withHierarchy(std::move(path));
    }
    m_selection = chosen;
    if (onSelected)
        onSelected(chosen);
}

void PropertyRecordPropertyPicker::activate(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    const pms::PropertyRecordRow chosen = m_rows[std::size_t(row)];
    if (isRoom(chosen)) {
        select(row);
        if (onChosen && m_selection)
            onChosen(*m_selection);
        return;
    }
    // Into the property's level; a search result browses from its own place.
    if (!m_search->text().trimmed().isEmpty() && !chosen.hierarchy.empty())
        m_browse = chosen.hierarchy;
    else
        m_browse.push_back({chosen.property, true});
    m_debounce->stop();
    const QSignalBlocker blocker(m_search);
    m_search->clear();
    load();
}

void PropertyRecordPropertyPicker::browseBack()
{
    // To the nearest level above that may be browsed, or the top.
    while (!m_browse.empty()) {
        m_browse.pop_back();
        if (m_browse.empty() || m_browse.back().canNavigate)
            break;
    }
    m_debounce->stop();
    load();
}

core::CraftedModal *showPropertyRecordPropertyDialog(QWidget *context, PropertyRecordsQuery &query,
    core::UserSession &session, std::function<void(const pms::PropertyRecordRow &)> onChosen)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("propertyRecordPropertyDialog"));
    content->setMinimumHeight(420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *picker = new PropertyRecordPropertyPicker(query, session, content);
    column->addWidget(picker, 1);
    auto *hint = new QLabel(SlangUtils::tr(QStringLiteral("choosePropertyFirst")), content);
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto *actions = new QHBoxLayout;
    auto *cancel = new QPushButton(SlangUtils::tr(QStringLiteral("cancel")), content);
    cancel->setObjectName(QStringLiteral("property-picker-cancel"));
    cancel->setAccessibleName(cancel->text());
    auto *confirm = new QPushButton(SlangUtils::tr(QStringLiteral("selectProperty")), content);
    confirm->setObjectName(QStringLiteral("property-picker-confirm"));
    confirm->setAccessibleName(confirm->text());
    confirm->setEnabled(false);
    actions->addStretch();
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    column->addLayout(actions);
    const QString signature = session.scopeSignature();
    core::UserSession *watched = &session;
    const auto confirmable = [picker, watched, signature] {
        return picker->selection().has_value() && watched->scopeSignature() == signature;
    };
    picker->onSelected
        = [confirm, confirmable](const pms::PropertyRecordRow &) { confirm->setEnabled(confirmable()); };
    QObject::connect(&session, &core::UserSession::changed, confirm,
        [confirm, confirmable] { confirm->setEnabled(confirmable()); });
    const auto finish = [content, picker, confirmable, onChosen](bool chosen) {
        const std::optional<pms::PropertyRecordRow> row = picker->selection();
        if (core::CraftedModal *modal = core::CraftedModal::of(content))
            modal->pop();
        if (chosen && row && onChosen)
            onChosen(*row);
    };
    picker->onChosen = [finish, confirmable](const pms::PropertyRecordRow &) {
        if (confirmable())
            finish(true);
    };
    QObject::connect(confirm, &QPushButton::clicked, content, [finish, confirmable] {
        if (confirmable())
            finish(true);
    });
    QObject::connect(cancel, &QPushButton::clicked, content, [finish] { finish(false); });
    core::CraftedModalOptions options;
    options.title = SlangUtils::tr(QStringLiteral("selectProperty"));
    options.maxWidth = 720;
    options.wrapContentWithScroll = false;
    return core::showCraftedModalBottomSheet(context, content, options);
}

} // namespace properties
