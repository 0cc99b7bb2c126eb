/*
 * Turns the outcome of an import into text for the user. importOutcomeTitle picks the toast's
 * title key and its kind, while importResultText builds the body sentence by sentence from the
 * result and its optional summary. Both read the stopped part of the result, so title and body
 * tell the same end. rejectedRowText handles single rejected rows on its own. Texts come from the
 * page context by key, with numbers passed as strings, and refusal messages go through
 * RefusalTexts.
 */
#include "features/backup/presentation/widgets/import_texts.h"

#include "config/router/page_context.h"
#include "core/kit/crafted_toast.h"
#include "i18n/refusal_texts.h"

#include <QRegularExpression>
#include <QStringList>

namespace backup {

namespace {

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString number(int value)
{
    return QString::number(value);
}

// What was written of an import that ended early, and why when it failed.
QString stoppedText(const QString &key, const ImportStopped &stopped, const routing::PageContext &context)
{
    // A stop by the user carries no failure and ends after the counts, such as 40 of 100; a
    // failure adds its reason as a second sentence.
    const QString written = context.text(key, {number(stopped.done), number(stopped.total)});
    return stopped.failure ? written + QLatin1Char(' ') + RefusalTexts::shown(*stopped.failure) : written;
}

} // namespace

// Returns a key, not translated text. A finished import leaves the toast's flags as the caller set
// them.
QString importOutcomeTitle(const ImportResult &result, core::ToastOptions &toast)
{
    if (!result.stopped)
        return QStringLiteral("backupImportSuccessful");
    if (result.stopped->failure) {
        toast.isError = true;
        return QStringLiteral("importFailed");
    }
    toast.isInfo = true;
    return QStringLiteral("backupImportStopped");
}

QString importCount(int count, QStringView noun, const routing::PageContext &context)
{
    // Zero takes the many form: with the noun Rooms, 1 gives importCountRoomsOne, while 0 and 3
    // give importCountRoomsMany.
    QString key = QStringLiteral("importCount");
    key += noun;
    key += count == 1 ? QStringLiteral("One") : QStringLiteral("Many");
    return context.text(key, {number(count)});
}

QString importCountedText(const QString &key, int count, const routing::PageContext &context)
{
    return context.text(count == 1 ? key + QStringLiteral("One") : key, {number(count)});
}

QString importResultText(const ImportResult &result, const routing::PageContext &context)
{
    // Without a summary the order matters: an early stop is told first, then the writer's own
    // message, and the plain total is the last resort.
    if (!result.summary) {
        if (result.stopped)
            return stoppedText(QStringLiteral("backupRestoreStopped"), *result.stopped, context);
        return result.message
            ? RefusalTexts::shown(*result.message)
            : context.text(QStringLiteral("backupRecordsImported"), {number(result.total())});
    }
    const ImportSummary &s = *result.summary;
    // Nothing new replaces the whole account, so none of the sentences below are added.
    if (s.nothingNew)
        return importCountedText(QStringLiteral("importNothingNew"), s.rowCount, context);
    QStringList sentences;
    if (result.stopped)
        sentences << stoppedText(QStringLiteral("importStoppedRows"), *result.stopped, context);
    switch (s.placement) {
    case ImportSummary::Placement::existingBuilding:
        sentences << context.text(QStringLiteral("importIntoExistingBuilding"));
        break;
    case ImportSummary::Placement::existingSite:
        sentences << context.text(QStringLiteral("importBuildingInSite"), {quoted(s.buildingName)});
        break;
    case ImportSummary::Placement::newBuilding:
        // An empty site name means that only the building is named as made.
        sentences << (s.siteName.isEmpty()
                ? context.text(QStringLiteral("importBuildingMade"), {quoted(s.buildingName)})
                : context.text(QStringLiteral("importSiteAndBuildingMade"),
                    {quoted(s.siteName), quoted(s.buildingName)}));
        break;
    }
    const auto count = [&](int value, QStringView noun) { return importCount(value, noun, context); };
    sentences << context.text(
        QStringLiteral("importUnitsMade"), {count(s.rooms, u"Rooms"), count(s.floorRentals, u"WholeFloors")});
    // Floors come from the summary, tenants and leases from the result itself. Zeros are told
    // here, unlike payments and rooms already there, which get a sentence only above zero.
    sentences << context.text(QStringLiteral("importRecordsMade"),
        {count(s.floorsMade, u"Floors"), count(result.tenants, u"Tenants"),
            count(result.contracts, u"Leases")});
    if (result.payments > 0)
        sentences << context.text(
            QStringLiteral("importPaymentsMade"), {count(result.payments, u"Payments")});
    if (s.roomsThere > 0)
        sentences << importCountedText(QStringLiteral("importRoomsThere"), s.roomsThere, context);
    return sentences.join(QLatin1Char(' '));
}

QString rejectedRowText(const QString &line, const routing::PageContext &context)
{
    // The readers' form: an optional sheet name, "Row N: " and the reason.
    static const QRegularExpression form(
        QStringLiteral("^(.*?)Row (\\d+): (.*)$"), QRegularExpression::DotMatchesEverythingOption);
    // The lazy first group ends at the first "Row N: ". "Contracts: Row 7: Rent amount is not a
    // number" gives "Contracts: ", "7" and the reason, and the rest looked up below starts at "Row
    // 7: ".
    const QRegularExpressionMatch match = form.match(line);
    if (!match.hasMatch())
        return RefusalTexts::shown(line);
    // A known reason reads whole in the user's language; any other keeps its own words.
    const QString rest = line.mid(match.capturedLength(1));
    const QString known = RefusalTexts::shown(rest);
    // Getting the text back unchanged counts as not known; then only the row wording is translated
    // around the original reason.
    if (known != rest)
        return match.captured(1) + known;
    return match.captured(1)
        + context.text(QStringLiteral("importRejectedRow"), {match.captured(2), match.captured(3)});
}

} // namespace backup
