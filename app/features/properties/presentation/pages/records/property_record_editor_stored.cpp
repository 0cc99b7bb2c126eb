/*
 * Two asynchronous reads keep an open editor in step with the store: readStoredAgain fetches the
 * edited record and passes its row to takeStored for merging, while readChosenAgain refreshes the
 * chosen property and its path. Each copies the generation, its own counter and the shared alive
 * flag before suspending and compares them afterwards, so an outdated answer changes nothing. The
 * last row taken, m_loaded, is the baseline for the next merge and the source from which
 * useStoredValues overwrites the input.
 */
#include "features/properties/presentation/pages/records/property_record_editor_page.h"

#include "core/kit/focus_place.h"
#include "core/stored_merge.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/controllers/property_logs/property_log_entry_controller.h"
#include "features/properties/presentation/pages/records/property_record_actions.h"
#include "features/properties/presentation/widgets/forms/property_record_entry_forms.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <array>

// The record being edited, followed while the form is open: a change made elsewhere fills the fields
// the user left and keeps what the user typed.

namespace properties {

// The percentage goes through ownershipShareText, as it does in takeStored; a different format
// here would make an untouched field differ from its baseline. Absent values become empty text.
void PropertyRecordEditorPage::fillOwner(const PropertyOwner &owner)
{
    m_name->setText(owner.name);
    m_email->setText(owner.email.value_or(QString()));
    m_phone->setText(owner.phone.value_or(QString()));
    m_percentage->setText(
        owner.ownershipPercentage ? ownershipShareText(*owner.ownershipPercentage) : QString());
    m_primary = owner.isPrimary;
}

QCoro::Task<> PropertyRecordEditorPage::readStoredAgain()
{
    if (!editing() || m_loading || m_saving || m_closing || !m_loaded || !scopeCurrent())
        co_return;
    const quint64 generation = m_generation;
    // Overlapping reads are told apart by this ticket: if reads 1 and 2 are both waiting, the
    // counter stands at 2, so answer 1 is dropped even if it arrives last.
    const quint64 reread = ++m_rereads;
    // A copy of the pointer outlives the page. After the wait it has to be tested first, since the
    // members compared next may be gone.
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = m_scope;
    pms::PropertyRecordFilter filter;
    filter.propertyId = m_config.propertyId;
    filter.recordId = m_config.recordId;
    filter.limit = 1;
    pms::PropertyRecordPage page;
    try {
        page = co_await m_services.records.getPropertyRecords(
            scope.isLandlord, m_config.kind, scope.ownerId, scope.userId, filter);
    } catch (...) {
        // A failed read leaves the form and its baseline untouched and shows no error.
        co_return;
    }
    // A save or a later read since: that one counts.
    if (!*alive || generation != m_generation || reread != m_rereads || m_saving || m_closing)
        co_return;
    // Without m_loaded, the guards in this method, takeStored and useStoredValues return early.
    if (page.rows.empty()) {
        // Deleted elsewhere: nothing is left to correct.
        m_loaded.reset();
        setError(QStringLiteral("This record is unavailable or you no longer have access."));
        rebuild();
        co_return;
    }
    takeStored(page.rows.front());
}

QCoro::Task<> PropertyRecordEditorPage::readChosenAgain()
{
    if (!m_chosen || m_loading || m_saving || m_closing || !scopeCurrent())
        co_return;
    const QString id = m_chosen->property.propertyId.value_or(QString());
    if (id.isEmpty())
        co_return;
    const quint64 generation = m_generation;
    // Counted apart from m_rereads, so a record read and a property read don't cancel each other.
    const quint64 reread = ++m_chosenRereads;
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = m_scope;
    PropertyModel property;
    QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>> paths;
    try {
        PropertyRecordActions actions(m_services);
        property = co_await actions.checkProperty(scope, id);
        // Checked between the two waits as well, because the next call reads m_services from the
        // page.
        if (!*alive || generation != m_generation || reread != m_chosenRereads)
            co_return;
        auto hierarchy = m_services.records.getRecordPropertyHierarchies(
            scope.isLandlord, scope.ownerId, QStringList {id}, scope.userId);
        paths = co_await std::move(hierarchy);
    } catch (...) {
        // Gone or out of reach: the save says so when it is tried.
        co_return;
    }
    // The choice may have moved from property A to B during the reads; A's answer must not be
    // written into B.
    if (!*alive || generation != m_generation || reread != m_chosenRereads || m_saving || m_closing
        || !m_chosen || m_chosen->property.propertyId != std::optional(id))
        co_return;
    std::vector<pms::PropertyRecordBreadcrumb> path = paths.value(id);
    if (m_chosen->property == property && m_chosen->hierarchy == path)
        co_return;
    m_chosen->property = property;
    m_chosen->hierarchy = std::move(path);
    // The form drawn again where the user is: the scroll and the keyboard stay.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    const std::optional<core::FocusPlace> focus = core::FocusPlace::of(m_scroll);
    rebuild();
    // A scroll bar clamps its value to its range, so the rebuilt content gets its size before the
    // old position is set.
    m_scroll->widget()->adjustSize();
    m_scroll->verticalScrollBar()->setValue(scrolled);
    if (focus)
        focus->restoreIn(m_scroll);
}

// Compares the field's text, the last loaded value and the fresh one. With "Ann" loaded and "Anna"
// fresh, a field still reading "Ann" was left alone, while "Anne" is the user's input.
void PropertyRecordEditorPage::takeStored(const pms::PropertyRecordRow &row)
{
    if (!m_loaded)
        return;
    core::StoredMerge merged;
    if (row.owner && m_loaded->owner) {
        const PropertyOwner &old = *m_loaded->owner;
        const PropertyOwner &fresh = *row.owner;
        const auto share = [](const PropertyOwner &o) {
            return o.ownershipPercentage ? ownershipShareText(*o.ownershipPercentage) : QString();
        };
        const std::array<std::tuple<QLineEdit *, QString, QString>, 4> fields {{
            {m_name, old.name, fresh.name},
            {m_email, old.email.value_or(QString()), fresh.email.value_or(QString())},
            {m_phone, old.phone.value_or(QString()), fresh.phone.value_or(QString())},
            {m_percentage, share(old), share(fresh)},
        }};
        for (const auto &[edit, before, after] : fields)
            merged.field(edit->text().trimmed(), before.trimmed(), after.trimmed(),
                [edit = edit, &after = after] { edit->setText(after); });
        merged.field(m_primary, old.isPrimary, fresh.isPrimary, [&] { m_primary = fresh.isPrimary; });
    } else if (row.log) {
        merged = m_logEntries->takeStored(*row.log);
    }
    const bool notice = merged.showsNotice(m_storedChanged);
    const bool noticeMoved = notice != m_storedChanged;
    m_storedChanged = notice;
    // The baseline moves on even where typed text stays, and has to do so after the merge, which
    // reads the old row.
    m_loaded = row;
    m_chosen = row;
    if (merged.taken || noticeMoved)
        rebuild();
}

void PropertyRecordEditorPage::useStoredValues()
{
    if (m_saving || m_loading || !m_loaded)
        return;
    if (m_loaded->owner)
        fillOwner(*m_loaded->owner);
    else if (m_loaded->log)
        m_logEntries->reset(*m_loaded->log);
    // Cleared after filling, because setText emits textChanged and a listener could set the flag
    // again.
    m_storedChanged = false;
    m_dirty = false;
    rebuild();
}

} // namespace properties
