/*
 * Holds the form's entries as text drafts and turns them into stored logs, one write for each pair
 * of draft and property. The editing methods and the chip toggles change m_drafts and end in
 * notify(), which calls the owner's callback. A save fixes the set of properties, walks the drafts
 * in order and awaits the given action for each pair. Three members carry a half-finished save
 * into its retry: the locked properties, the pairs already written and the log prepared for each
 * pair. reset() drops all three and starts a new form; dispose() silences the callback and ends a
 * running save with an error.
 */
#include "features/properties/presentation/controllers/property_logs/property_log_entry_controller.h"

#include "features/properties/presentation/pages/records/property_record_actions.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace catalogue {

namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString pairKey(const QString &draftId, const QString &propertyId)
{
    // The control character keeps the ids apart, so that "ab" with "c" and "a" with "bc" do not
    // become the same key.
    return draftId + QChar(0x1f) + propertyId;
}

// Grouped thousands, the digits the amount was typed with and no trailing zeros: 1234.56 reads
// "1,234.56", not the binary value's "1,234.5599999999999454".
QString amountText(double amount)
{
    return QLocale(QLocale::English).toString(amount, 'f', QLocale::FloatingPointShortest);
}

// The standard text of a number: a whole 150 as "150.0".
QString standardNumberText(double value)
{
    // Below 1e15 a whole double fits qint64 exactly; larger values, infinities and NaN take the
    // general format below.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value)) + QStringLiteral(".0");
    // 17 significant digits are enough to read the very same double back.
    return QString::number(value, 'g', 17);
}

} // namespace

bool PropertyLogEntryDraft::isBlank() const
{
    // The date does not count, because makeDraft() gives one to each draft, but a set resolved
    // flag does.
    return title.trimmed().isEmpty() && description.trimmed().isEmpty() && amount.trimmed().isEmpty()
        && !resolved;
}

bool PropertyLogEntryDraft::carries(const QString &label) const
{
    const QString trimmed = title.trimmed();
    // An untitled draft carries no label, not even an empty one.
    return !trimmed.isEmpty() && trimmed.compare(label.trimmed(), Qt::CaseInsensitive) == 0;
}

properties::PropertyLogModel PropertyLogEntryDraft::toLog(
    core::LogType type, const QString &propertyId, const QString &userId, core::DateTime now) const
{
    properties::PropertyLogModel log;
    log.id = id;
    log.propertyId = propertyId;
    log.userId = userId;
    log.logType = type;
    log.title = title.trimmed();
    const QString text = description.trimmed();
    if (!text.isEmpty())
        log.description = text;
    bool ok = false;
    // "1,234.50" loses its comma and reads as 1234.5; an empty or wordy text leaves ok false and
    // the log without an amount.
    const double value = QString(amount).remove(QLatin1Char(',')).trimmed().toDouble(&ok);
    if (ok && std::isfinite(value))
        log.amount = value;
    // The log is dated with the day chosen on the form; the moment of writing goes to updatedAt
    // only.
    log.createdAt = date;
    if (resolved)
        log.resolvedAt = existing && existing->resolvedAt ? *existing->resolvedAt : now;
    // The form has no field for the metadata, so a correction must carry it over or the write
    // would lose it.
    if (existing)
        log.metadata = existing->metadata;
    log.updatedAt = now;
    return log;
}

// The clock is kept by reference and must outlive the controller.
PropertyLogEntryController::PropertyLogEntryController(
    core::LogType logType, bool startWithBlank, const core::Clock &clock)
    : m_logType(logType), m_clock(clock)
{
    if (startWithBlank)
        m_drafts.push_back(makeDraft({}));
}

PropertyLogEntryDraft PropertyLogEntryController::makeDraft(const QString &title) const
{
    PropertyLogEntryDraft draft;
    draft.id = newId();
    draft.title = title;
    draft.date = m_clock.now();
    return draft;
}

// Returns copies, so a caller's list does not follow later edits.
std::vector<PropertyLogEntryDraft> PropertyLogEntryController::entries() const
{
    return m_drafts;
}

// The pointer leads into m_drafts and is good only until a draft is added or removed or the form
// is reset.
const PropertyLogEntryDraft *PropertyLogEntryController::draft(const QString &id) const
{
    for (const PropertyLogEntryDraft &draft : m_drafts)
        if (draft.id == id)
            return &draft;
    return nullptr;
}

PropertyLogEntryDraft *PropertyLogEntryController::find(const QString &id)
{
    return const_cast<PropertyLogEntryDraft *>(std::as_const(*this).draft(id));
}

void PropertyLogEntryController::notify()
{
    if (!m_disposed && changed)
        changed();
}

void PropertyLogEntryController::add(const QString &title)
{
    // A correction keeps to its single draft, and a running save works through a list of ids taken
    // at its start, so it would never write a draft added meanwhile.
    if (m_editingExisting || m_saving)
        return;
    m_drafts.push_back(makeDraft(title));
    notify();
}

void PropertyLogEntryController::remove(const QString &draftId)
{
    if (m_editingExisting || m_saving)
        return;
    const auto found = std::ranges::find(m_drafts, draftId, &PropertyLogEntryDraft::id);
    // A saved draft already stands for a stored log, so dropping it here would hide what was
    // written.
    if (found == m_drafts.end() || found->saved)
        return;
    m_drafts.erase(found);
    notify();
}

// Does not wait for a running save: once that save no longer finds its draft by id, it stops with
// the "form changed" error and clears m_saving itself.
void PropertyLogEntryController::reset(std::optional<properties::PropertyLog> existing, bool startWithBlank)
{
    m_drafts.clear();
    m_lockedPropertyIds.reset();
    m_savedPairs.clear();
    m_preparedLogs.clear();
    m_rememberedAmounts.clear();
    m_editingExisting = existing.has_value();
    if (existing) {
        m_drafts.push_back(draftOf(*existing));
    } else if (startWithBlank) {
        m_drafts.push_back(makeDraft({}));
    }
    notify();
}

// Must give the same texts for the same log each time, since takeStored() rebuilds the starting
// draft with it to see what the user touched. An untouched amount of 1500 reads "1,500" both times
// and so counts as unchanged.
PropertyLogEntryDraft PropertyLogEntryController::draftOf(const properties::PropertyLog &existing)
{
    PropertyLogEntryDraft draft;
    draft.id = existing.id;
    draft.title = existing.title;
    draft.description = existing.description.value_or(QString());
    draft.amount = existing.amount ? amountText(*existing.amount) : QString();
    draft.date = existing.createdAt;
    draft.resolved = existing.resolvedAt.has_value();
    draft.existing = existing;
    return draft;
}

// A three-way merge of the draft as it is now, the draft as it was opened and the newly stored
// log. It applies only to the one unsaved draft of a correction with the same id, and not during a
// save; otherwise the returned merge is empty. If the title was opened as "Roof" and is now stored
// as "Roof repair", an untouched draft takes the new title, while one changed to "Roof leak" keeps
// its own.
core::StoredMerge PropertyLogEntryController::takeStored(const properties::PropertyLog &stored)
{
    core::StoredMerge merged;
    if (!m_editingExisting || m_saving || m_drafts.size() != 1 || m_drafts.front().saved
        || !m_drafts.front().existing || m_drafts.front().existing->id != stored.id)
        return merged;
    PropertyLogEntryDraft &draft = m_drafts.front();
    const PropertyLogEntryDraft old = draftOf(*draft.existing);
    const PropertyLogEntryDraft fresh = draftOf(stored);
    // Takes a member pointer, so texts, date and flag all follow one rule; the callback writes the
    // stored value into the draft.
    const auto merge = [&](auto member) {
        merged.field(draft.*member, old.*member, fresh.*member, [&] { draft.*member = fresh.*member; });
    };
    merge(&PropertyLogEntryDraft::title);
    merge(&PropertyLogEntryDraft::description);
    merge(&PropertyLogEntryDraft::amount);
    merge(&PropertyLogEntryDraft::date);
    merge(&PropertyLogEntryDraft::resolved);
    // The rest of the stored log (its settlement, its metadata) is what a save builds on.
    draft.existing = stored;
    // The prepared log of an earlier failed save was built on the old one.
    m_preparedLogs.clear();
    notify();
    return merged;
}

void PropertyLogEntryController::setTitle(const QString &draftId, const QString &text)
{
    // editable() also turns away a null draft, so it has to come before the comparison. Setting
    // the same text again raises no notification.
    if (PropertyLogEntryDraft *d = find(draftId); editable(d) && d->title != text) {
        d->title = text;
        notify();
    }
}

void PropertyLogEntryController::setDescription(const QString &draftId, const QString &text)
{
    if (PropertyLogEntryDraft *d = find(draftId); editable(d) && d->description != text) {
        d->description = text;
        notify();
    }
}

void PropertyLogEntryController::setAmount(const QString &draftId, const QString &text)
{
    if (PropertyLogEntryDraft *d = find(draftId); editable(d) && d->amount != text) {
        d->amount = text;
        notify();
    }
}

void PropertyLogEntryController::setDate(const QString &draftId, core::DateTime date)
{
    if (PropertyLogEntryDraft *d = find(draftId); editable(d)) {
        d->date = date;
        notify();
    }
}

void PropertyLogEntryController::setResolved(const QString &draftId, bool resolved)
{
    if (PropertyLogEntryDraft *d = find(draftId); editable(d)) {
        d->resolved = resolved;
        notify();
    }
}

bool PropertyLogEntryController::isSuggestionSelected(const QString &label) const
{
    // Saved drafts count too, so a chip stays selected after its entry was written.
    return std::ranges::any_of(m_drafts, [&](const PropertyLogEntryDraft &d) { return d.carries(label); });
}

// A label is locked once a draft carrying it is saved, because deselecting it would have to take
// back a stored log.
bool PropertyLogEntryController::isSuggestionLocked(const QString &label) const
{
    return m_saving || std::ranges::any_of(m_drafts, [&](const PropertyLogEntryDraft &d) {
        return d.saved && d.carries(label);
    });
}

void PropertyLogEntryController::toggleSuggestion(const QString &label, bool selected)
{
    if (isSuggestionLocked(label))
        return;
    if (m_editingExisting) {
        if (!m_drafts.empty()) {
            PropertyLogEntryDraft &only = m_drafts.front();
            // A correction never gains or loses a draft: the chip only swaps the title, and
            // deselecting it brings back the stored one.
            only.title = selected ? label : (only.existing ? only.existing->title : QString());
            notify();
        }
        return;
    }
    if (selected) {
        if (isSuggestionSelected(label))
            return;
        // An untouched blank draft is used up first, so the empty entry the form opens with does
        // not stay behind beside the new one.
        for (PropertyLogEntryDraft &d : m_drafts) {
            if (!d.saved && d.isBlank()) {
                d.title = label;
                notify();
                return;
            }
        }
        add(label);
        return;
    }
    const auto before = m_drafts.size();
    // Removes each unsaved draft with this title, also one typed by hand, together with its
    // description and amount.
    std::erase_if(m_drafts, [&](const PropertyLogEntryDraft &d) { return !d.saved && d.carries(label); });
    if (m_drafts.size() != before)
        notify();
}

// Toggles the chip and looks after the amount as well. With a default of 150 the new draft gets
// "150.0"; if the user changes it to "175", deselects the template and selects it again, "175"
// comes back instead of the default.
void PropertyLogEntryController::toggleTemplate(
    const QString &templateId, std::optional<double> defaultAmount, bool selected, const QString &label)
{
    if (m_editingExisting) {
        toggleSuggestion(label, selected);
        return;
    }
    // The pointer is looked up anew after the toggle, which can add or erase drafts and so move
    // them.
    const auto carrier = [&]() -> PropertyLogEntryDraft * {
        for (PropertyLogEntryDraft &d : m_drafts)
            if (d.carries(label))
                return &d;
        return nullptr;
    };
    // The amount has to be remembered before the toggle, which erases the draft holding it.
    if (!selected)
        if (PropertyLogEntryDraft *d = carrier())
            m_rememberedAmounts.insert(templateId, d->amount);
    toggleSuggestion(label, selected);
    if (!selected || m_saving)
        return;
    PropertyLogEntryDraft *d = carrier();
    if (!d)
        return;
    // A remembered amount wins over the default, even when it was left empty, and take() makes it
    // count once.
    if (m_rememberedAmounts.contains(templateId)) {
        d->amount = m_rememberedAmounts.take(templateId);
        notify();
    } else if (defaultAmount && d->amount.trimmed().isEmpty()) {
        d->amount = standardNumberText(*defaultAmount);
        notify();
    }
}

int PropertyLogEntryController::pendingCount() const
{
    // Before a save has fixed the properties, the count is of drafts, not of writes.
    if (!m_lockedPropertyIds)
        return int(std::ranges::count_if(m_drafts, [](const PropertyLogEntryDraft &d) { return !d.saved; }));
    // From then on it counts pairs: two drafts for three properties with four pairs written leave
    // 2.
    int pending = 0;
    for (const PropertyLogEntryDraft &d : m_drafts)
        for (const QString &property : *m_lockedPropertyIds)
            pending += m_savedPairs.contains(pairKey(d.id, property)) ? 0 : 1;
    return pending;
}

int PropertyLogEntryController::pendingForProperties(int propertyCount) const
{
    // With locked properties the count already covers them, so multiplying again would be wrong;
    // before that, two drafts for three properties give 6.
    return m_lockedPropertyIds ? pendingCount() : propertyCount * pendingCount();
}

bool PropertyLogEntryController::hasSavedEntries() const
{
    return std::ranges::any_of(m_drafts, &PropertyLogEntryDraft::saved);
}

// The arguments are taken by value because the coroutine still needs them after it has been
// suspended.
QCoro::Task<> PropertyLogEntryController::savePendingForProperties(
    QStringList propertyIds, SaveAction save, QString userId)
{
    if (m_saving)
        co_return;
    QStringList targets;
    // Repeated ids are dropped with the order kept, so no property is written twice and the size
    // comparison below holds.
    for (const QString &id : propertyIds)
        if (!targets.contains(id))
            targets << id;
    if (m_drafts.empty() || targets.isEmpty())
        throw properties::PropertyRecordStateError(
            QStringLiteral("Choose properties and add at least one entry."));
    if (m_editingExisting && targets.size() > 1)
        throw properties::PropertyRecordStateError(
            QStringLiteral("An existing record belongs to one property."));
    // Neither list has duplicates, so equal size and containment mean the same set in whatever
    // order. Another set is accepted as long as no pair has been written; the prepared logs go
    // then, as they belong to the old properties.
    if (m_lockedPropertyIds
        && (m_lockedPropertyIds->size() != targets.size()
            || !std::ranges::all_of(
                targets, [&](const QString &id) { return m_lockedPropertyIds->contains(id); }))) {
        if (!m_savedPairs.isEmpty())
            throw properties::PropertyRecordStateError(
                QStringLiteral("Properties cannot change after saving begins."));
        m_lockedPropertyIds.reset();
        m_preparedLogs.clear();
    }
    if (!m_lockedPropertyIds)
        m_lockedPropertyIds = targets;
    // Copied, like the draft ids, because reset() may clear the members while a write is awaited.
    const QStringList locked = *m_lockedPropertyIds;
    QStringList draftIds;
    for (const PropertyLogEntryDraft &d : m_drafts)
        draftIds << d.id;
    // Expires when the controller is destroyed during a write; after that no member may be
    // touched.
    const std::weak_ptr<int> life = m_life;
    m_saving = true;
    notify();
    const auto formChanged = [] {
        return properties::PropertyRecordStateError(QStringLiteral("This form changed. Open it again."));
    };
    try {
        for (const QString &draftId : draftIds) {
            for (int index = 0; index < locked.size(); ++index) {
                const QString &property = locked[index];
                if (m_disposed || !find(draftId))
                    throw formChanged();
                const QString key = pairKey(draftId, property);
                if (m_savedPairs.contains(key))
                    continue;
                const PropertyLogEntryDraft &d = *find(draftId);
                properties::PropertyLogModel log;
                // A saved draft can no longer be edited, so its retry sends the prepared log
                // unchanged. An unsaved one may have been edited since the failure, so its log is
                // built anew under the old id.
                if (d.saved && m_preparedLogs.contains(key)) {
                    log = m_preparedLogs.value(key);
                } else {
                    log = d.toLog(m_logType, property, userId, m_clock.now());
                    // For properties A and B, the log of A takes the draft's own id and that of B
                    // a new one; a retry of either finds its earlier id here.
                    log.id = m_preparedLogs.contains(key) ? m_preparedLogs.value(key).id
                        : index == 0                      ? d.id
                                                          : newId();
                }
                // Kept before the write, so that a failed attempt leaves its id behind for the
                // next one.
                m_preparedLogs.insert(key, log);
                auto write = save(log, !m_editingExisting);
                co_await std::move(write);
                if (life.expired())
                    co_return;
                if (m_disposed || !find(draftId))
                    throw formChanged();
                m_savedPairs.insert(key);
                // Looked up again, because the reference taken before the wait may no longer be
                // valid.
                find(draftId)->saved = true;
                notify();
            }
        }
    } catch (...) {
        // Frees the form for editing and a retry. The written pairs stay recorded, so the next
        // call goes on with the pair that failed.
        if (!life.expired()) {
            m_saving = false;
            notify();
        }
        throw;
    }
    m_saving = false;
    notify();
}

void PropertyLogEntryController::dispose()
{
    m_disposed = true;
    changed = nullptr;
}

} // namespace catalogue
