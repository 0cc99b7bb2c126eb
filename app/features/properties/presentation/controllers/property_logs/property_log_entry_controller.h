#pragma once

#include "core/clock.h"
#include "core/enums.h"
#include "core/stored_merge.h"
#include "features/properties/models/property_log_model.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace catalogue {

// One expense or issue being written: its texts as typed, its date and whether it is paid or
// resolved. Its id is fixed for its life: the existing log's when it corrects one.
struct PropertyLogEntryDraft {
    std::optional<properties::PropertyLog> existing;
    QString id;
    QString title;
    QString description;
    QString amount;
    core::DateTime date;
    bool resolved = false;
    // Written for at least one property.
    bool saved = false;

    bool isBlank() const;
    // Whether the trimmed title is the label, letter case aside.
    bool carries(const QString &label) const;
    // The log for one property: texts trimmed, the amount read without its group separators (none
    // when it is no number), resolved now unless it already was.
    properties::PropertyLogModel toLog(
        core::LogType type, const QString &propertyId, const QString &userId, core::DateTime now) const;
};

// The drafts of the expense or issue entry form and their save: every pending draft written once
// for each chosen property, so that a save that failed half-way is repeated without writing any
// pair twice or under a second id. New entries for one or several properties, or the correction of
// one existing log.
class PropertyLogEntryController {
public:
    // Writes one log; isNew is false only for the correction of an existing log.
    using SaveAction = std::function<QCoro::Task<>(properties::PropertyLogModel log, bool isNew)>;

    explicit PropertyLogEntryController(
        core::LogType logType, bool startWithBlank = true, const core::Clock &clock = core::Clock::system());

    core::LogType logType() const { return m_logType; }
    std::vector<PropertyLogEntryDraft> entries() const;
    const PropertyLogEntryDraft *draft(const QString &id) const;
    bool editingExisting() const { return m_editingExisting; }
    bool saving() const { return m_saving; }

    void add(const QString &title = {});
    void remove(const QString &draftId);
    void reset(std::optional<properties::PropertyLog> existing = std::nullopt, bool startWithBlank = true);
    // The log being corrected, stored anew elsewhere: each part of the draft the user left takes the
    // new value, what the user changed stays.
    core::StoredMerge takeStored(const properties::PropertyLog &stored);
    void setTitle(const QString &draftId, const QString &text);
    void setDescription(const QString &draftId, const QString &text);
    void setAmount(const QString &draftId, const QString &text);
    void setDate(const QString &draftId, core::DateTime date);
    void setResolved(const QString &draftId, bool resolved);

    // The template chips.
    bool isSuggestionSelected(const QString &label) const;
    bool isSuggestionLocked(const QString &label) const;
    void toggleSuggestion(const QString &label, bool selected);
    void toggleTemplate(
        const QString &templateId, std::optional<double> defaultAmount, bool selected, const QString &label);

    int pendingCount() const;
    int pendingForProperties(int propertyCount) const;
    bool hasSavedEntries() const;

    // Throws PropertyRecordStateError on the form's own refusals; a failure of the action is passed on
    // as it came, with what was written before it kept.
    QCoro::Task<> savePendingForProperties(QStringList propertyIds, SaveAction save, QString userId);

    void dispose();

    std::function<void()> changed;

private:
    using Pair = std::pair<QString, QString>;

    PropertyLogEntryDraft *find(const QString &id);
    bool editable(const PropertyLogEntryDraft *draft) const { return draft && !m_saving && !draft->saved; }
    void notify();
    PropertyLogEntryDraft makeDraft(const QString &title) const;
    static PropertyLogEntryDraft draftOf(const properties::PropertyLog &existing);

    core::LogType m_logType;
    const core::Clock &m_clock;
    std::vector<PropertyLogEntryDraft> m_drafts;
    bool m_editingExisting = false;
    bool m_saving = false;
    bool m_disposed = false;
    std::optional<QStringList> m_lockedPropertyIds;
    QSet<QString> m_savedPairs;
    QHash<QString, properties::PropertyLogModel> m_preparedLogs;
    QHash<QString, QString> m_rememberedAmounts;
    std::shared_ptr<int> m_life = std::make_shared<int>();
};

} // namespace catalogue
