/*
 * Keeps the settings as one compact JSON text under a single key of the preferences store. A read
 * parses the text, builds the model from it and writes it back when what is stored differs in
 * certain ways from what was read. Text that cannot be used whole is copied to a key of its own
 * before anything replaces it, so the order of copy, clear and write matters.
 */
#include "features/settings/data/settings_local_data_source.h"

#include <QDebug>

namespace settings {

SettingsLocalDataSourceImpl::SettingsLocalDataSourceImpl(core::PreferencesStore &store, core::Clock &clock)
    : m_store(store), m_clock(clock)
{
}

QCoro::Task<AppSettingsModel> SettingsLocalDataSourceImpl::getSettings()
{
    const std::optional<QString> text = m_store.getString(QString::fromLatin1(settingsKey));
    if (text) {
        QString error;
        const core::Result<core::OrderedJson> json = core::parseJson(*text);
        if (!json)
            error = json.error().customErrorMessage;
        else if (!json->is_object())
            error = QStringLiteral("The settings document is not a JSON object");
        if (error.isEmpty()) {
            QStringList problems;
            AppSettingsModel model = AppSettingsModel::fromJson(*json, &problems);
            // Truncating and clamping the days adds nothing to problems, so the stored number is
            // compared with the result: a stored 20 reads as 15 and 4.7 as 4, and either one leads
            // to a rewrite.
            const auto storedDays = json->find("dueSoonDays");
            const bool daysAsRead = storedDays != json->end() && storedDays->is_number()
                && storedDays->get<double>() == double(model.dueSoonDays);
            // A missing template list also leads to a rewrite, which stores the default list, but
            // without a copy since nothing is lost.
            if (problems.isEmpty() && json->contains("expenseTemplates") && json->contains("issueTemplates")
                && daysAsRead)
                co_return model;
            if (!problems.isEmpty()) {
                qWarning().noquote() << "Settings: values of the wrong kind read as their defaults:"
                                     << problems.join(QStringLiteral(", "));
                keepUnreadableCopy(*text);
            }
            // A failed repair leaves the document as it was; the repaired value is used meanwhile.
            try {
                writeDocument(model);
            } catch (const std::exception &writeError) {
                qWarning().noquote() << "Settings: could not repair the stored document:"
                                     << writeError.what();
            }
            co_return model;
        }
        qInfo().noquote() << "Error decoding settings: " + error + ". Returning defaults.";
        // The copy comes before the clear, so if it throws, the original text is still in place.
        keepUnreadableCopy(*text);
        co_await clearSettings();
    }
    AppSettingsModel defaults;
    // Unlike the repair above, a failed write is not caught here and reaches the caller.
    writeDocument(defaults);
    co_return defaults;
}

QCoro::Task<> SettingsLocalDataSourceImpl::updateSettings(AppSettingsModel model)
{
    writeDocument(model);
    co_return;
}

QCoro::Task<> SettingsLocalDataSourceImpl::clearSettings()
{
    m_store.remove(QString::fromLatin1(settingsKey));
    co_return;
}

void SettingsLocalDataSourceImpl::keepUnreadableCopy(const QString &text)
{
    // A time of 14:07:09.042 UTC ends the key in 140709-042; with the year first, the keys sort by
    // age.
    const QString stamp = m_clock.now().toUtc().toQDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    m_store.setString(QString::fromLatin1(unreadableKeyPrefix) + stamp, text);
}

void SettingsLocalDataSourceImpl::writeDocument(const AppSettingsModel &model)
{
    m_store.setString(QString::fromLatin1(settingsKey), core::dumpCompact(model.toJson()));
}

} // namespace settings
