/*
 * Runs the form that adds or edits owners, expenses or issues, as a page of its own or inline in a
 * stacked widget. load() reads the record and its property, edits mark the form dirty, and save()
 * validates, writes through PropertyRecordActions and then leaves. rebuild() discards the body and
 * builds it anew from the page's state, while typed values outlive it in hidden line edits and in
 * the log entry controller. Coroutines hold the alive flag and compare the generation or the
 * account after waiting, because the page may be gone or emptied by then.
 */
#include "features/properties/presentation/pages/records/property_record_editor_page.h"

#include "config/router/page_context.h"
#include "config/theme/app_theme.h"
#include "core/kit/app_back_button.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/kit/stored_record_notice.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/controllers/property_logs/property_log_entry_controller.h"
#include "features/properties/presentation/pages/records/property_record_breadcrumb_trail.h"
#include "features/properties/presentation/pages/records/property_record_form_skeleton.h"
#include "features/properties/presentation/pages/records/property_record_property_picker.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/forms/property_record_entry_forms.h"
#include "features/properties/presentation/widgets/shared/multi_property_selection_dialog.h"
#include "features/properties/presentation/widgets/shared/property_icon_label.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUuid>

#include <QVBoxLayout>
#include <array>

namespace properties {

namespace {

namespace Icon {
constexpr char32_t group = 0xe7ef;
constexpr char32_t money = 0xef63;
constexpr char32_t repair = 0xe869;
constexpr char32_t badge = 0xea67;
constexpr char32_t map = 0xe55b;
constexpr char32_t house = 0xe88a;
constexpr char32_t layers = 0xe53b;
constexpr char32_t door = 0xeb4f;
constexpr char32_t cottage = 0xe587;
constexpr char32_t lock = 0xe897;
constexpr char32_t expand = 0xe5cf;
constexpr char32_t editOff = 0xe950;
constexpr char32_t arrowBack = 0xe5c4;
} // namespace Icon

QString txt(const char *key)
{
    // The key is looked up at each call, so a rebuild after a change of language shows the new
    // wording.
    return SlangUtils::tr(QLatin1String(key));
}

QString kindName(PropertyRecordKind kind)
{
    // This untranslated name ends the page's object name, is the translation key of the section's
    // subtitle and forms the route in leave(), so translating it here would break the other uses.
    return QLatin1String(propertyRecordKindName(kind));
}

char32_t kindIcon(PropertyRecordKind kind)
{
    return kind == PropertyRecordKind::owners  ? Icon::group
        : kind == PropertyRecordKind::expenses ? Icon::money
                                               : Icon::repair;
}

std::optional<core::PropertyType> typeOf(const PropertyModel &property)
{
    return core::propertyTypeFromStoredValue(property.propertyType.value_or(QString()));
}

char32_t propertyIcon(const std::optional<pms::PropertyRecordRow> &row)
{
    if (!row)
        return Icon::house;
    // A type that cannot be read becomes -1, matches no case and ends at the cottage, while having
    // no row at all gives the house.
    switch (typeOf(row->property).value_or(core::PropertyType(-1))) {
    case core::PropertyType::site:
        return Icon::map;
    case core::PropertyType::building:
        return Icon::house;
    case core::PropertyType::floor:
        return Icon::layers;
    case core::PropertyType::room:
        return Icon::door;
    }
    return Icon::cottage;
}

QString typeName(const PropertyModel &property)
{
    const std::optional<core::PropertyType> type = typeOf(property);
    // A property of unknown type is called by the general word instead of being left without a
    // line.
    return type ? SlangUtils::tr(core::enumName(*type)) : txt("property");
}

QLineEdit *ownedEditor(QWidget *parent)
{
    // The editor belongs to the page and not to a form, so its text can outlive the form that
    // shows it.
    auto *edit = new QLineEdit(parent);
    edit->hide();
    return edit;
}

} // namespace

// The scope is read from m_services and the log type from m_config. Members are initialised in the
// order of their declaration, not in the order written here, so those two must stay declared ahead
// of the members that use them.
PropertyRecordEditorPage::PropertyRecordEditorPage(PropertyRecordServices services,
    PropertyRecordEditorConfig config, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_config(std::move(config)), m_context(context),
      m_scope(PropertyRecordScope::of(m_services.session)),
      m_logEntries(std::make_unique<catalogue::PropertyLogEntryController>(
          m_config.kind == PropertyRecordKind::expenses ? core::LogType::expense : core::LogType::issue)),
      m_name(ownedEditor(this)), m_email(ownedEditor(this)), m_phone(ownedEditor(this)),
      m_percentage(ownedEditor(this)), m_newOwnerId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("propertyRecordEditor-") + kindName(m_config.kind));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Inline, the body brings its own Back row; no header is made and rebuild() has no title to
    // set.
    if (!m_config.isInline) {
        m_header = new QWidget(this);
        auto *row = new QHBoxLayout(m_header);
        row->setContentsMargins(12, 8, 12, 4);
        row->setSpacing(8);
        auto *backButton = new core::AppBackButton([this] { back(); }, {}, m_header);
        backButton->setObjectName(QStringLiteral("record-editor-back"));
        row->addWidget(backButton);
        m_title = new QLabel(m_header);
        m_title->setObjectName(QStringLiteral("record-editor-title"));
        row->addWidget(m_title, 1);
        layout->addWidget(m_header);
    }
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport and scrolls downwards only, which is why the
    // horizontal bar can stay off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll, 1);
    m_actionBar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_actionBar);
    bar->setContentsMargins(12, 8, 12, 8);
    m_save = new PropertyRecordSaveButton(m_actionBar);
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    bar->addWidget(m_save);
    layout->addWidget(m_actionBar);

    // textEdited is emitted for the user's typing but not for setText(), so filling the fields in
    // load() does not make the form dirty.
    for (QLineEdit *edit : {m_name, m_email, m_phone, m_percentage})
        connect(edit, &QLineEdit::textEdited, this, [this] { markDirty(); });
    m_logEntries->changed = [this] { logEntriesChanged(); };
    // Fonts, colours and texts are fixed while the widgets are built, so a new appearance needs a
    // new body.
    m_context.onAppearanceChanged(this, [this] { rebuild(); });
    // Another account ends the form; a change of the record edited, or of the property it is for,
    // reaches the form without taking what the user typed.
    const core::DataType record = isOwners() ? core::DataType::property : core::DataType::log;
    // Changes of an owner are told as changes of its property, so one data type covers both. An
    // expense or issue being edited adds its own type; a new one has no stored record to follow.
    QList<core::DataType> data {core::DataType::property};
    if (editing() && record != core::DataType::property)
        data << record;
    // The record as projected too: a sync tells no change of the logs it received.
    m_context.keepCurrent(
        this, {.data = data, .projection = true}, [this, record](const routing::PageChange &change) {
            // Nothing is read again after a change of workspace, since m_scope still names the
            // account the form was opened for.
            if (change.workspace) {
                sessionChanged();
                return;
            }
            if (editing() && (change.affects(record) || change.projection))
                readStoredAgain();
            // Not an alternative to the test above: while an owner is edited, one property change
            // reads both the record and the chosen property again.
            if (change.affects(core::DataType::property) || change.projection)
                readChosenAgain();
        });
    // The coroutine runs inside the constructor up to its first wait and calls rebuild() on the
    // way, so the scroll area, the action bar and the Save button must exist before this line.
    load();
}

PropertyRecordEditorPage::~PropertyRecordEditorPage()
{
    *m_alive = false;
    // Waiting coroutines hold their own copy of the flag and test it before the generation, so
    // they return without reading the destroyed page.
    ++m_generation;
    m_logEntries->dispose();
}

bool PropertyRecordEditorPage::multiProperty() const
{
    // Several properties can be chosen only for a new expense or issue on the full page; an owner,
    // an existing record and an inline form belong to one property.
    return !isOwners() && !m_config.recordId && !m_config.isInline;
}

bool PropertyRecordEditorPage::propertyLocked() const
{
    // After a save that failed half way some entries are already stored. Their property is then
    // fixed, so that the remaining ones cannot go somewhere else.
    return m_config.isInline || editing() || m_logEntries->hasSavedEntries();
}

bool PropertyRecordEditorPage::scopeCurrent() const
{
    // A lost scope stays lost even if the first account signs in again, because sessionChanged()
    // has emptied the form.
    return !m_scopeLost && m_scope.signature == m_services.session.scopeSignature();
}

bool PropertyRecordEditorPage::canSave() const
{
    // An edit needs its loaded record, or blank fields could be written over it after a failed
    // load. Logs also need a pending entry, while an owner's fields are judged only when save()
    // runs.
    return !m_saving && !m_loading && scopeCurrent() && (!editing() || m_loaded.has_value())
        && (isOwners() || m_logEntries->pendingCount() > 0);
}

int PropertyRecordEditorPage::pendingRecords() const
{
    // Without a list of several properties the controller is asked for one property; with three in
    // the list it is asked for three.
    return m_logEntries->pendingForProperties(m_multi.isEmpty() ? 1 : int(m_multi.size()));
}

QString PropertyRecordEditorPage::saveLabel() const
{
    const int pending = pendingRecords();
    // The number appears from two records up: one pending record leaves the plain word, six add
    // (6) to it.
    if (isOwners() || pending < 2)
        return txt("save");
    return txt("save") + QStringLiteral(" (") + QString::number(pending) + QLatin1Char(')');
}

void PropertyRecordEditorPage::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    // The key goes too, or buildBody() would replace the new message with the text of the older
    // key. A caller that wants a key therefore sets it after this call.
    m_errorKey.reset();
}

QCoro::Task<> PropertyRecordEditorPage::load()
{
    // An earlier load() that is still waiting finds a higher number when it resumes and drops its
    // answer, so a late reply cannot overwrite a newer one.
    const quint64 generation = ++m_generation;
    const std::shared_ptr<bool> alive = m_alive;
    m_loading = true;
    setError(std::nullopt);
    // Shows the skeleton before the first wait.
    rebuild();
    const PropertyRecordScope scope = m_scope;
    try {
        // Thrown inside the try, so that a refused account ends in the same handler as a failed
        // read and the skeleton is taken away.
        if (!scope.isValid() || !scopeCurrent())
            throw PropertyRecordStateError(
                QStringLiteral("Your account or access changed. Open this form again."));
        if (editing()) {
            if (!m_config.propertyId || m_config.propertyId->isEmpty())
                throw PropertyRecordStateError(QStringLiteral("Property is required."));
            pms::PropertyRecordFilter filter;
            filter.propertyId = m_config.propertyId;
            filter.recordId = m_config.recordId;
            // The record's id narrows the query to a single row, and only the first row is used
            // below.
            filter.limit = 1;
            const pms::PropertyRecordPage page = co_await m_services.records.getPropertyRecords(
                scope.isLandlord, m_config.kind, scope.ownerId, scope.userId, filter);
            // The flag has to be tested first, since m_generation is itself a member of a page
            // that may be gone.
            if (!*alive || generation != m_generation)
                co_return;
            if (page.rows.empty())
                throw PropertyRecordStateError(
                    QStringLiteral("This record is unavailable or you no longer have access."));
            const pms::PropertyRecordRow &row = page.rows.front();
            // m_loaded says that the record was found, which canSave() and buildBody() rely on.
            // m_chosen holds the property that the property section shows and save() writes to.
            m_loaded = row;
            m_chosen = row;
            if (row.owner) {
                fillOwner(*row.owner);
            } else if (row.log) {
                m_name->setText(row.log->title);
                m_logEntries->reset(*row.log);
            }
        } else if (m_config.propertyId && !m_config.propertyId->isEmpty()) {
            PropertyRecordActions actions(m_services);
            // A new record opened for a given property has no row to read, so one is put together
            // below from the checked property and its path.
            const PropertyModel property = co_await actions.checkProperty(scope, *m_config.propertyId);
            if (!*alive || generation != m_generation)
                co_return;
            const QStringList ids {*m_config.propertyId};
            auto hierarchy = m_services.records.getRecordPropertyHierarchies(
                scope.isLandlord, scope.ownerId, ids, scope.userId);
            const QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>> paths
                = co_await std::move(hierarchy);
            if (!*alive || generation != m_generation)
                co_return;
            pms::PropertyRecordRow row;
            row.property = property;
            // A property missing from the answer gets an empty path, and the trail then shows it
            // alone.
            row.hierarchy = paths.value(*m_config.propertyId);
            m_chosen = row;
        }
    } catch (...) {
        // The failure may also arrive after a wait, so the same test comes before the page is
        // touched.
        if (!*alive || generation != m_generation)
            co_return;
        setError(propertyRecordError(std::current_exception()));
    }
    // Reached after success and failure alike. When an edit failed, m_loaded is still empty and
    // the new body offers Retry in place of the form.
    m_loading = false;
    rebuild();
}

QCoro::Task<> PropertyRecordEditorPage::save()
{
    // Also turns away a second click while the first save is running, as m_saving is part of the
    // test.
    if (!canSave())
        co_return;
    // A form that has not been built, as while the skeleton is shown, counts as invalid.
    const bool valid
        = isOwners() ? (m_ownerForm && m_ownerForm->validate()) : (m_logForm && m_logForm->validate());
    if (!valid)
        co_return;
    if (!m_chosen) {
        setError(txt("choosePropertyFirst"));
        // Said again in the language chosen later.
        m_errorKey = QStringLiteral("choosePropertyFirst");
        rebuild();
        co_return;
    }
    // The number is read but not raised: load() and sessionChanged() raise it themselves, and a
    // save has only to notice that one of them has run.
    const quint64 generation = m_generation;
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = m_scope;
    // Taken before the first wait, so the write keeps its target whatever happens to m_chosen
    // meanwhile.
    const QString propertyId = m_chosen->property.propertyId.value_or(QString());
    m_saving = true;
    setError(std::nullopt);
    // Builds the body with its columns and trail disabled for as long as the write runs.
    rebuild();
    PropertyRecordActions actions(m_services);
    std::exception_ptr failure;
    try {
        if (isOwners()) {
            PropertyOwner owner;
            // An edited owner keeps its stored id. A new one uses the id made with the page, so
            // that trying again after an error repeats that id instead of making another.
            owner.id = m_loaded && m_loaded->owner ? m_loaded->owner->id : m_newOwnerId;
            owner.name = m_name->text().trimmed();
            const QString email = m_email->text().trimmed();
            const QString phone = m_phone->text().trimmed();
            // A blank field is stored as no value, not as an empty text.
            owner.email = email.isEmpty() ? std::nullopt : std::optional(email);
            owner.phone = phone.isEmpty() ? std::nullopt : std::optional(phone);
            const QString share = m_percentage->text().trimmed();
            // A blank share leaves the percentage unset, which differs from 0; "12.5" is stored as
            // 12.5.
            if (!share.isEmpty())
                owner.ownershipPercentage = share.toDouble();
            owner.isPrimary = m_primary;
            co_await actions.saveOwner(scope, propertyId, owner, !m_config.recordId);
        } else {
            // Three ticked properties give three targets; an edit, an inline form or a single
            // choice gives the one property taken above.
            const QStringList targets
                = multiProperty() && !m_multi.isEmpty() ? m_multi : QStringList {propertyId};
            // Filled by the write callback and read after it, also when the writing stops half
            // way: if the third of five writes fails, it holds the properties of the first two.
            auto touched = std::make_shared<QSet<QString>>();
            std::exception_ptr writeFailure;
            try {
                auto write = m_logEntries->savePendingForProperties(
                    targets,
                    [&actions, scope, touched](PropertyLogModel log, bool isNew) -> QCoro::Task<> {
                        // Copied first, because the next line moves log away.
                        const QString property = log.propertyId;
                        co_await actions.saveLog(scope, std::move(log), isNew);
                        touched->insert(property);
                    },
                    scope.ownerId);
                co_await std::move(write);
            } catch (...) {
                // Kept for later, since co_await may not stand in a handler and the finishing step
                // below has to be awaited first.
                writeFailure = std::current_exception();
            }
            // What was written is re-projected and signalled once, also after a failure.
            if (!touched->isEmpty())
                co_await actions.finishLogWritesForProperties(scope, *touched);
            // Thrown again after the finishing step, so a failed write reaches the handler that
            // also serves owners.
            if (writeFailure)
                std::rethrow_exception(writeFailure);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // After a change of account sessionChanged() has already reset the flags and set its own
    // message, which must stay.
    if (!*alive || generation != m_generation)
        co_return;
    m_saving = false;
    // The page stays open with what was typed, and the rebuild makes the fields usable again.
    if (failure) {
        setError(propertyRecordError(failure));
        rebuild();
        co_return;
    }
    // m_dirty is still set after a save; m_closing is what lets askLeave() and mayPop() pass
    // without a question.
    m_closing = true;
    refreshActions();
    // Leaving can destroy the page, so it waits for the next turn of the event loop, when this
    // coroutine has ended. With the page as its context, the timer is dropped if the page goes
    // first.
    QTimer::singleShot(0, this, [this] { leave(std::nullopt); });
}

void PropertyRecordEditorPage::markDirty()
{
    m_dirty = true;
}

void PropertyRecordEditorPage::logEntriesChanged()
{
    // What the controller reports while load() fills it is not an edit by the user.
    if (!m_loading)
        markDirty();
    // The form is brought up to date in place, as a rebuild at each keystroke would replace the
    // field being typed in.
    if (m_logForm)
        m_logForm->sync();
    refreshActions();
}

void PropertyRecordEditorPage::sessionChanged()
{
    // Runs once for a lost account, and ignores a workspace change that leaves the signature as it
    // was.
    if (m_scopeLost || m_scope.signature == m_services.session.scopeSignature())
        return;
    // Raised before the form is emptied, so that a waiting load() or save() drops its result
    // instead of filling it again.
    ++m_generation;
    m_scopeLost = true;
    // Entries, fields and choice belong to the earlier account, so nothing of them may stay on the
    // screen.
    m_logEntries->reset(std::nullopt, false);
    for (QLineEdit *edit : {m_name, m_email, m_phone, m_percentage})
        edit->clear();
    m_chosen.reset();
    m_multi.clear();
    m_loaded.reset();
    // The waiting coroutine returns without resetting these flags. Left set, they would keep the
    // skeleton or the disabled state for good.
    m_loading = false;
    m_saving = false;
    setError(QStringLiteral("Your account or access changed. Return to the list and open this form again."));
    rebuild();
}

void PropertyRecordEditorPage::pickProperty()
{
    if (propertyLocked() || m_saving || !scopeCurrent())
        return;
    const std::shared_ptr<bool> alive = m_alive;
    if (multiProperty()) {
        if (!m_services.selectableProperties)
            return;
        const PropertyRecordScope scope = m_scope;
        QSet<QString> initial(m_multi.cbegin(), m_multi.cend());
        // With no list of several yet, the property already chosen starts out ticked in the
        // dialog.
        if (initial.isEmpty() && m_chosen)
            initial.insert(m_chosen->property.propertyId.value_or(QString()));
        auto read = m_services.selectableProperties(scope.isLandlord, scope.ownerId, scope.userId);
        // The lambda captures nothing and gets everything as parameters: a coroutine keeps its
        // parameters in its own frame, while captures would vanish with this temporary lambda at
        // the first wait.
        [](QCoro::Task<std::vector<PropertyModel>> read, PropertyRecordEditorPage *self,
            std::shared_ptr<bool> alive, PropertyRecordScope scope, QSet<QString> initial) -> QCoro::Task<> {
            std::vector<PropertyModel> found;
            try {
                found = co_await std::move(read);
            } catch (...) {
                // The flag guards self, which is a plain pointer; a failure that belongs to an
                // earlier account is not shown.
                if (*alive && self->scopeCurrent()) {
                    self->setError(propertyRecordError(std::current_exception()));
                    self->rebuild();
                }
                co_return;
            }
            // The list was read for the account in scope, so it is dropped when another one has
            // signed in during the wait.
            if (!*alive || scope.signature != self->m_services.session.scopeSignature())
                co_return;
            std::vector<Property> candidates(found.begin(), found.end());
            MultiPropertySelectionDialog::Options options;
            options.description = txt("recordCreateForEachSelected");
            options.confirmLabel = txt("selectProperties");
            options.initialSelection = initial;
            options.grid = true;
            // Another account signing in while it is open locks the picker.
            options.page = &self->m_context;
            // Captures the session's address and the signature, not the page, so the dialog can
            // ask without reaching through it.
            options.isScopeValid = [session = &self->m_services.session, signature = scope.signature] {
                return signature == session->scopeSignature();
            };
            // The pointer turns null when the page is deleted, so a late confirmation does
            // nothing.
            QPointer<PropertyRecordEditorPage> page(self);
            options.onConfirm = [page](QStringList ids) {
                if (page && !ids.isEmpty())
                    page->chooseProperties(std::move(ids));
            };
            MultiPropertySelectionDialog::open(self, std::move(candidates), std::move(options));
        }(std::move(read), this, alive, scope, std::move(initial));
        return;
    }
    QPointer<PropertyRecordEditorPage> page(this);
    // The dialog for a single property, which serves the owner form.
    showPropertyRecordPropertyDialog(
        this, m_services.records, m_services.session, m_context, [page](const pms::PropertyRecordRow &row) {
            if (page)
                page->chooseProperty(row);
        });
}

QCoro::Task<> PropertyRecordEditorPage::chooseProperties(QStringList ids)
{
    // Tested again, because the lock or the account may have changed while the picker was open.
    if (ids.isEmpty() || propertyLocked() || !scopeCurrent())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = m_scope;
    try {
        PropertyRecordActions actions(m_services);
        // Only the first property is checked here, as it is the one the form shows; the write
        // checks each property again.
        const PropertyModel first = co_await actions.checkProperty(scope, ids.front());
        if (!*alive || !scopeCurrent())
            co_return;
        // Set after the check, so a refusal leaves the earlier choice in place. For the ids a and
        // b, m_multi holds both and m_chosen is a, without a hierarchy, so the trail shows a alone
        // while the label counts 2.
        m_multi = ids;
        pms::PropertyRecordRow row;
        row.property = first;
        m_chosen = row;
        markDirty();
    } catch (...) {
        if (!*alive || !scopeCurrent())
            co_return;
        setError(propertyRecordError(std::current_exception()));
    }
    rebuild();
}

QCoro::Task<> PropertyRecordEditorPage::chooseProperty(pms::PropertyRecordRow row)
{
    if (propertyLocked() || !scopeCurrent())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = m_scope;
    const QString id = row.property.propertyId.value_or(QString());
    try {
        const QStringList ids {id};
        auto hierarchy = m_services.records.getRecordPropertyHierarchies(
            scope.isLandlord, scope.ownerId, ids, scope.userId);
        const QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>> paths
            = co_await std::move(hierarchy);
        if (!*alive || !scopeCurrent())
            co_return;
        // The path is read anew for the chosen row. If that fails, the handler below reports it
        // and the earlier choice stays.
        row.hierarchy = paths.value(id);
        m_chosen = row;
        markDirty();
    } catch (...) {
        if (!*alive || !scopeCurrent())
            co_return;
        setError(propertyRecordError(std::current_exception()));
    }
    rebuild();
}

void PropertyRecordEditorPage::askLeave(std::function<void(bool)> then)
{
    // The callback gets false during a save and true when nothing would be lost or the user
    // discards. On Cancel it is not called at all, so callers must not wait for an answer.
    if (m_saving) {
        then(false);
        return;
    }
    // A form that is already closing passes even though it is still marked dirty.
    if (!m_dirty || m_closing) {
        then(true);
        return;
    }
    core::CraftedDialogOptions options;
    options.title = txt("discardChanges");
    options.message = txt("unsavedChangesLost");
    options.confirmText = txt("discard");
    options.cancelText = txt("cancel");
    options.icon = Icon::editOff;
    options.maxWidth = 520;
    options.accentColor = m_context.theme().scheme.error;
    QPointer<PropertyRecordEditorPage> page(this);
    options.onConfirm = [page, then] {
        // The callbacks given to askLeave() use the page, so they run only while it exists.
        if (page)
            then(true);
    };
    core::CraftedDialog::open(new core::CraftedDialog(options, this), this, true);
}

void PropertyRecordEditorPage::back()
{
    askLeave([this](bool allowed) {
        if (!allowed)
            return;
        // Set before the delay, so that mayPop(), asked during the pop, lets the page go without a
        // second question.
        m_closing = true;
        // The delay lets the handler of the button or dialog return before the page can be
        // destroyed. The false tells an inline owner that nothing was changed.
        QTimer::singleShot(0, this, [this] { leave(false); });
    });
}

PropertyRecordEditorPage *PropertyRecordEditorPage::openInline(QStackedWidget &stack,
    PropertyRecordServices services, PropertyRecordEditorConfig config, const routing::PageContext &context)
{
    // Set here whatever the caller passed, since it decides on the header, the margins and the
    // property lock.
    config.isInline = true;
    auto *editor = new PropertyRecordEditorPage(std::move(services), std::move(config), context, &stack);
    stack.addWidget(editor);
    stack.setCurrentWidget(editor);
    return editor;
}

void PropertyRecordEditorPage::closeInline(
    QPointer<PropertyRecordEditorPage> &editor, QStackedWidget &stack, QWidget &shown)
{
    if (editor) {
        // removeWidget() takes the editor out of the stack without deleting it. The deletion is
        // deferred because this may be called from the editor's own onClose, and with the pointer
        // cleared a second call only shows the other widget.
        stack.removeWidget(editor);
        editor->deleteLater();
        editor = nullptr;
    }
    stack.setCurrentWidget(&shown);
}

void askDeleteRecord(
    QWidget *from, const routing::PageContext &context, const QString &name, std::function<void()> confirmed)
{
    core::CraftedDialogOptions options;
    options.title = SlangUtils::tr(QStringLiteral("deleteRecordTitle"));
    // A name of blanks counts as none and gets the message without a name.
    options.message = name.trimmed().isEmpty() ? SlangUtils::tr(QStringLiteral("deleteRecordMessage"))
                                               : SlangUtils::tr(QStringLiteral("deleteNamedRecordMessage"),
                                                   {}, {{QStringLiteral("name"), name.trimmed()}});
    options.confirmText = SlangUtils::tr(QStringLiteral("delete"));
    options.cancelText = SlangUtils::tr(QStringLiteral("cancel"));
    options.icon = 0xe872;
    options.accentColor = context.theme().scheme.error;
    options.onConfirm = std::move(confirmed);
    core::CraftedDialog::open(new core::CraftedDialog(options, from), from, true);
}

bool PropertyRecordEditorPage::mayPop()
{
    // An unchanged or closing form may go at once. Otherwise the pop is refused and back() asks;
    // on Discard the page leaves by itself later, while during a save the request has no effect.
    if (m_closing || (!m_dirty && !m_saving))
        return true;
    back();
    return false;
}

void PropertyRecordEditorPage::leave(std::optional<bool> changed)
{
    if (m_config.isInline) {
        // save() passes no value, so m_closing, set by then, reports a change; back() passes
        // false.
        if (m_config.onClose)
            m_config.onClose(changed.value_or(m_closing));
        return;
    }
    // With no page to return to, the list of the record's kind is opened instead.
    if (!m_context.pop())
        m_context.go(QLatin1Char('/') + kindName(m_config.kind));
}

void PropertyRecordEditorPage::openHierarchy(
    const PropertyModel &target, const std::vector<PropertyModel> &chain)
{
    askLeave([this, target, chain](bool allowed) {
        // The question may stay open for a while, and sessionChanged() may clear m_chosen in that
        // time, so the choice is tested again after the answer.
        if (allowed && m_chosen && m_services.openHierarchy)
            m_services.openHierarchy(this, target.propertyId.value_or(QString()), chain);
    });
}

void PropertyRecordEditorPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the action bar follows a resize; the body keeps the margins worked out at its last
    // rebuild.
    refreshActions();
}

void PropertyRecordEditorPage::refreshActions()
{
    const bool narrow = width() < 768;
    // A phone-wide page keeps its save action clear of the shell's navigation bar.
    m_actionBar->layout()->setContentsMargins(12, 8, 12, !m_config.isInline && width() < 600 ? 80 : 8);
    m_save->setState(saveLabel(), canSave(), m_saving);
    auto options = m_save->options();
    // The options are set again only when the width crosses 768, so resizing from 900 to 800
    // leaves them alone.
    if (options.expand != narrow) {
        options.expand = narrow;
        m_save->setOptions(options);
        m_save->setSizePolicy(narrow ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_actionBar->layout()->setAlignment(m_save, narrow ? Qt::Alignment() : Qt::AlignRight);
    }
    // Comes last, so that canSave() decides the enabled state whatever the calls above left
    // behind.
    m_save->setEnabled(canSave());
}

void PropertyRecordEditorPage::rebuild()
{
    const Theme &theme = m_context.theme();
    if (m_title) {
        const QString title = editing()                     ? txt("editDetails")
            : isOwners()                                    ? txt("addOwner")
            : m_config.kind == PropertyRecordKind::expenses ? txt("addExpense")
                                                            : txt("addIssue");
        m_title->setText(title);
        m_title->setFont(theme.text.titleLarge.withWeight(700).font());
        QPalette pal = m_title->palette();
        pal.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurface));
        m_title->setPalette(pal);
    }
    // The line edits are taken back before the old body is discarded, since Qt deletes a widget
    // together with its children.
    if (m_ownerForm)
        m_ownerForm->releaseEditors();
    // takeWidget() hands the old body over to the page. Its deletion is deferred because a click
    // inside it, such as Retry, can be what led here.
    QWidget *previous = m_scroll->takeWidget();
    if (previous) {
        previous->hide();
        previous->deleteLater();
    }
    // The old forms exist until their deferred deletion. Cleared now, they cannot be used by
    // save() or logEntriesChanged() when the new body has no form.
    m_logForm.clear();
    m_ownerForm.clear();
    m_scroll->setWidget(buildBody(m_scroll));
    refreshActions();
}

QWidget *PropertyRecordEditorPage::buildBody(QWidget *parent)
{
    const Theme &theme = m_context.theme();
    // Before the first layout the width may be 0, which is treated as wide.
    const bool narrow = width() > 0 && width() < 600;
    QList<QWidget *> blocks;
    auto *holder = new QWidget(parent);
    // While loading, the skeleton stands in for the inline Back row too.
    if (m_config.isInline && !m_loading) {
        auto *toolbar = new QWidget(holder);
        auto *row = new QHBoxLayout(toolbar);
        row->setContentsMargins(0, 0, 0, 0);
        auto *backAction = new PropertyActionButton({.label = txt("back"),
                                                        .icon = Icon::arrowBack,
                                                        .style = PropertyActionStyle::tonal,
                                                        .expand = false,
                                                        .height = 40},
            toolbar);
        backAction->setObjectName(QStringLiteral("record-inline-cancel"));
        backAction->setAccessibleName(txt("back"));
        backAction->setFocusPolicy(Qt::StrongFocus);
        backAction->setEnabled(!m_saving);
        connect(backAction, &QAbstractButton::clicked, this, [this] { back(); });
        row->addWidget(backAction);
        row->addStretch(1);
        blocks << toolbar;
    }
    if (m_errorKey)
        m_error = SlangUtils::tr(*m_errorKey);
    if (m_error) {
        const QString shown = RefusalTexts::shown(*m_error);
        auto *message = detailsLabel(shown, theme.text.bodyMedium, theme.scheme.onErrorContainer, holder);
        message->setObjectName(QStringLiteral("record-editor-error"));
        message->setAccessibleName(shown);
        blocks << new LeaseCardSurface(message, {.color = theme.scheme.errorContainer}, holder);
    }
    if (m_storedChanged && !m_loading) {
        QPointer<PropertyRecordEditorPage> self(this);
        blocks << new core::StoredRecordNotice({.message = txt("storedRecordChanged"),
                                                   .actionLabel = txt("useStoredValues"),
                                                   .onUseStored =
                                                       [self] {
                                                           // Runs after the notice's own click has been dealt
                                                           // with, and only if the page still exists.
                                                           QTimer::singleShot(0, self, [self] {
                                                               if (self)
                                                                   self->useStoredValues();
                                                           });
                                                       }},
            holder);
    }
    // The body has three states: the skeleton, Retry for an edit whose record was not read, and
    // the form. A new record whose property could not be read still gets the form, with the error
    // above it.
    if (m_loading) {
        auto *skeleton = new PropertyRecordFormSkeleton(
            {.isLog = !isOwners(),
                .editing = editing(),
                .embedded = m_config.isInline,
                .propertyChosen = m_config.propertyId && !m_config.propertyId->isEmpty(),
                .logType = m_logEntries->logType(),
                .currency = m_services.rentalCurrency ? m_services.rentalCurrency() : QStringLiteral("ETB")},
            holder);
        blocks << skeleton;
    } else if (editing() && !m_loaded) {
        // After a change of account there is nothing to retry, since load() would refuse the old
        // scope at once.
        if (!m_scopeLost) {
            auto *retry = new PropertyActionButton(
                {.label = txt("retry"), .style = PropertyActionStyle::tonal, .expand = false}, holder);
            retry->setObjectName(QStringLiteral("record-editor-retry"));
            retry->setAccessibleName(txt("retry"));
            retry->setFocusPolicy(Qt::StrongFocus);
            connect(retry, &QAbstractButton::clicked, this, [this] { load(); });
            blocks << retry;
        }
    } else {
        auto *columns = new PropertyRecordEditorColumns(
            buildDetailsSection(holder), buildPropertySection(holder), narrow ? 10 : 14, holder);
        // Disables both sections together; the inline Back row lies outside them and has its own
        // rule.
        columns->setEnabled(!m_saving && !m_scopeLost);
        blocks << columns;
    }
    // The gap is 4 inline, 10 on a page 500 wide and 14 on one 1000 wide.
    const int gap = m_config.isInline ? 4 : (narrow ? 10 : 14);
    auto *stack = new LeaseContentStack(blocks, gap, gap, holder);
    const int side = m_config.isInline ? 8 : (narrow ? 12 : 18);
    // A page 500 wide gets margins of 12 at the left, top and right and 16 at the bottom; one 1000
    // wide gets 18 and 24. Inline there is no top margin.
    auto *workspace = new LeaseWorkspace(
        stack, 1400, QMargins(side, m_config.isInline ? 0 : side, side, width() >= 768 ? 24 : 16), holder);
    auto *outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(workspace);
    // Takes up the spare height, so that short content stays at the top.
    outer->addStretch(1);
    return holder;
}

QWidget *PropertyRecordEditorPage::buildDetailsSection(QWidget *parent)
{
    QWidget *content = nullptr;
    if (isOwners()) {
        // The form works on the page's own line edits, so their text needs no copying back. The
        // primary mark is a plain value and returns through the callback.
        m_ownerForm = new PropertyOwnerEntryForm(
            m_name, m_email, m_phone, m_percentage, m_primary,
            [this](bool value) {
                m_primary = value;
                markDirty();
            },
            parent);
        content = m_ownerForm;
    } else {
        const core::LogType type = m_logEntries->logType();
        // A list given by the callback is used as it is, even when empty; the built-in templates
        // serve only when there is no callback.
        QList<settings::PropertyLogTemplate> templates;
        if (m_services.logTemplates)
            templates = m_services.logTemplates(type);
        else
            templates = type == core::LogType::expense ? settings::defaultExpenseTemplates()
                                                       : settings::defaultIssueTemplates();
        m_logForm = new PropertyLogEntryForm(*m_logEntries,
            m_services.rentalCurrency ? m_services.rentalCurrency() : QStringLiteral("ETB"), templates,
            parent);
        content = m_logForm;
    }
    auto *section = new LeaseSection(content,
        {.title = txt("details"),
            .icon = isOwners() ? Icon::badge : kindIcon(m_config.kind),
            .subtitle = SlangUtils::tr(kindName(m_config.kind))},
        parent);
    section->setObjectName(QStringLiteral("record-details-section"));
    return section;
}

QWidget *PropertyRecordEditorPage::buildPropertySection(QWidget *parent)
{
    const Theme &theme = m_context.theme();
    const auto &s = theme.scheme;
    auto *content = new QWidget(parent);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *selectorBody = new QWidget(content);
    auto *row = new QHBoxLayout(selectorBody);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(propertyIconLabel(propertyIcon(m_chosen), 24, s.primary, selectorBody));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QString label;
    // The count replaces the name from two properties up; a list of one shows that property's
    // name.
    if (m_multi.size() >= 2)
        label = QString::number(m_multi.size()) + QLatin1Char(' ') + txt("selected");
    else
        label = m_chosen ? m_chosen->property.propertyName : txt("selectProperty");
    auto *name = detailsLabel(label, theme.text.titleSmall.withWeight(700), s.onSurface, selectorBody);
    name->setObjectName(QStringLiteral("record-property-label"));
    texts->addWidget(name);
    // With several properties chosen, the type here and the trail below are those of the first.
    if (m_chosen)
        texts->addWidget(detailsLabel(
            typeName(m_chosen->property), theme.text.bodySmall, s.onSurfaceVariant, selectorBody));
    row->addLayout(texts, 1);
    const bool locked = propertyLocked();
    row->addWidget(
        propertyIconLabel(locked ? Icon::lock : Icon::expand, 20, s.onSurfaceVariant, selectorBody));
    LeaseCardSurface::Options surface {.padding = QMargins(12, 10, 12, 10), .color = s.surfaceContainerHigh};
    // A locked selector gets no tap handler and, further down, no keyboard focus, so it can be
    // read but not operated.
    if (!locked)
        surface.onTap = [this] {
            if (!m_saving)
                pickProperty();
        };
    surface.accessibleName = label;
    auto *selector = new LeaseCardSurface(selectorBody, surface, content);
    selector->setObjectName(QStringLiteral("record-property-selector"));
    selector->setAccessibleName(txt("selectProperty") + QStringLiteral(": ") + label);
    selector->setFocusPolicy(locked ? Qt::NoFocus : Qt::StrongFocus);
    column->addWidget(selector);
    // The trail is built with the state of this moment; save() rebuilds the body when it starts,
    // which switches the chips off for the duration of the write.
    if (m_chosen) {
        auto *trail = new PropertyRecordBreadcrumbTrail(*m_chosen,
            {.onOpen = [this](const PropertyModel &target,
                           const std::vector<PropertyModel> &chain) { openHierarchy(target, chain); },
                .interactive = !m_saving},
            content);
        column->addWidget(trail);
    }
    // The subtitle says what the selector asks of the user now.
    const char *subtitle = !m_chosen ? "choosePropertyFirst"
        : locked                     ? "recordPropertyFixed"
                                     : "recordPropertyChangeable";
    auto *section = new LeaseSection(
        content, {.title = txt("property"), .icon = Icon::house, .subtitle = txt(subtitle)}, parent);
    section->setObjectName(QStringLiteral("record-property-section"));
    return section;
}

} // namespace properties
