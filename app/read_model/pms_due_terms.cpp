// Rent due terms of running contracts, from their schedules or by month arithmetic.

#include "read_model/pms_due_terms.h"

#include "core/database.h"
#include "core/ethiopian_calendar_service.h"
#include "core/logger.h"
#include "core/transaction.h"
#include "features/lease/data/rental_ledger_batch_source.h"
#include "features/lease/domain/contract_utils.h"
#include "read_model/pms_projection_service.h"

#include <QElapsedTimer>
#include <QSet>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace pms {

// Takes the number forms before the text form, so a text of digits is handed to parseIso and is
// not scaled by size. Null, unreadable and blank values all end as no date.
std::optional<core::DateTime> readDate(const core::SqlValue &value)
{
    const auto fromNumber = [](qint64 n) {
        // The unit is judged on the size without the sign, so moments before 1970 scale like those
        // after it. For example 1'700'000'000 stays within the first bound and counts as seconds,
        // 1'700'000'000'000 as milliseconds and 1'700'000'000'000'000 as microseconds; all three
        // give the same instant.
        const qint64 magnitude = n < 0 ? -n : n;
        qint64 micros = 0;
        // Each bound belongs to the smaller unit.
        if (magnitude <= 100'000'000'000LL)
            micros = n * core::DateTime::microsPerSecond;
        else if (magnitude <= 100'000'000'000'000LL)
            micros = n * core::DateTime::microsPerMilli;
        else
            micros = n;
        // The number is taken as a UTC instant and then shown in local time, so the instant stays
        // the same and only its civil fields move.
        return core::DateTime::fromMicrosecondsSinceEpoch(micros, true).toLocal();
    };
    if (const auto *integer = std::get_if<qint64>(&value))
        return fromNumber(*integer);
    if (const auto *real = std::get_if<double>(&value)) {
        // Converting a NaN, an infinity or a value beyond the qint64 range is undefined in C++.
        // The bound of 9e18 lies just under the largest qint64, about 9.22e18, so the cast below
        // always fits.
        if (!std::isfinite(*real) || std::fabs(*real) > 9e18)
            return std::nullopt;
        return fromNumber(qint64(std::trunc(*real)));
    }
    const std::optional<QString> text = readText(value);
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return core::DateTime::parseIso(trimmed);
}

QString dueDateText(const core::DateTime &moment)
{
    // Written in place: one row per term, and the civil fields are worked out once.
    const core::DateTime utc = moment.toUtc();
    const QDate date = utc.date();
    const qint64 time = utc.timeOfDayMicros();
    // Every field is cut from the microseconds since midnight. For example 25'689'123'456 gives
    // hour 7, minute 8, second 9, millisecond 123 and microsecond 456, written as
    // 07:08:09.123456Z.
    const int hour = int(time / core::DateTime::microsPerHour);
    const int minute = int(time / core::DateTime::microsPerMinute % 60);
    const int second = int(time / core::DateTime::microsPerSecond % 60);
    const int millisecond = int(time / core::DateTime::microsPerMilli % 1000);
    const int microsecond = int(time % 1000);
    // The longer form takes 27 characters for a four-digit year, so the buffer has room for it and
    // the closing zero. snprintf returns the length without that zero, which is what fromLatin1
    // needs.
    char text[48];
    const int length = microsecond != 0
        ? std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%03dZ", date.year(),
            date.month(), date.day(), hour, minute, second, millisecond, microsecond)
        : std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(), date.month(),
            date.day(), hour, minute, second, millisecond);
    return QString::fromLatin1(text, length);
}

} // namespace pms

namespace pms {

// The same instant held as UTC and as local time gets two keys, because the civil date it falls on
// can differ between the two and month arithmetic depends on that date.
QString PmsDueProjectionCalendarCache::key(const core::DateTime &moment)
{
    return QString::number(moment.microsecondsSinceEpoch()) + QLatin1Char(':')
        + (moment.isUtc() ? QStringLiteral("true") : QStringLiteral("false"));
}

// Read afresh for each lookup, so after a change of calendar the keys differ and results of the
// other calendar are not returned.
QString PmsDueProjectionCalendarCache::calendarFlag()
{
    return core::EthiopianCalendarService::isEthiopianCalendar() ? QStringLiteral("true")
                                                                 : QStringLiteral("false");
}

std::optional<core::DateTime> PmsDueProjectionCalendarCache::readDate(const core::SqlValue &value)
{
    const std::optional<QString> text = pms::readText(value);
    if (!text)
        return std::nullopt;
    // The variant's index is part of the key because equal characters can mean different dates:
    // the integer 1700000000 is scaled as seconds, while the same digits stored as text go to
    // parseIso.
    const QString cacheKey = QString::number(value.index()) + QLatin1Char(':') + *text;
    // A null pointer means the value was not seen yet; a pointer to an empty optional is a
    // remembered failure. Unreadable dates are therefore parsed once too, as long as their entry
    // is kept.
    if (const auto *found = m_dates.find(cacheKey))
        return *found;
    const std::optional<core::DateTime> date = pms::readDate(value);
    m_dates.put(cacheKey, date);
    return date;
}

core::DateTime PmsDueProjectionCalendarCache::addMonths(const core::DateTime &moment, int months)
{
    // A key reads like true:1700000000000000:false:3, that is calendar flag, moment, UTC flag and
    // months. Leaving out any part would mix up results that differ.
    const QString cacheKey
        = calendarFlag() + QLatin1Char(':') + key(moment) + QLatin1Char(':') + QString::number(months);
    // The found pointer leads into the hash and a later put may move or drop the entry, so the
    // value is copied out at once.
    if (const auto *found = m_months.find(cacheKey))
        return *found;
    const core::DateTime result = core::EthiopianCalendarService::addMonths(moment, months);
    m_months.put(cacheKey, result);
    return result;
}

// Lets ContractUtils count the months on a contract that carries nothing but the two dates. A
// negative count, as from an end before the start, is raised to 0.
int PmsDueProjectionCalendarCache::duration(
    const core::DateTime &start, const std::optional<core::DateTime> &end)
{
    if (!end)
        return 0;
    const QString cacheKey = calendarFlag() + QLatin1Char(':') + key(start) + QLatin1Char(':') + key(*end);
    if (const auto *found = m_durations.find(cacheKey))
        return *found;
    lease::Contract contract;
    contract.contractStartDate = start;
    contract.contractEndDate = end;
    const int months = std::max(0, lease::ContractUtils::calculateTotalContractMonths(contract));
    m_durations.put(cacheKey, months);
    return months;
}

namespace {

// One due-term row; the owner and the projection time are the call's.
struct PmsDueRow {
    // The contract id, a colon, and then the period's key, the month offset or the word finished.
    // It must stay distinct within a contract, or INSERT OR REPLACE could let one term overwrite
    // another.
    QString termId;
    QString contractId;
    QString agreementId;
    QString propertyId;
    QString tenantId;
    // Months from the contract start to the term. A finished row carries the contract length here.
    qint64 termIndex = 0;
    core::DateTime due;
    double amount = 0;
    // Set only when month arithmetic cuts the last term short at the contract end; amount then
    // still holds the full rent.
    std::optional<double> proRated;
    // Months this term covers, which for a shortened last term is less than the payment cycle. A
    // finished row built from a ledger has 0.
    qint64 cycleMonths = 0;
    qint64 paidMonths = 0;
    // 0 when the contract has no readable end or ends before it starts.
    qint64 durationMonths = 0;
    bool finished = false;
};

// Each row through one prepared statement, as many rows as the call has.
void pmsInsertDueRows(pms::StatementCache &cache, const QString &ownerId, const QString &projectedAt,
    const std::vector<PmsDueRow> &rows)
{
    if (rows.empty())
        return;
    pms::StatementCache::Loan loan = cache.use(QStringLiteral(
        "INSERT OR REPLACE INTO PmsDueTerm(owner_id, term_id, contract_id, agreement_id, property_id,"
        " tenant_id, term_index, due_date, amount, pro_rated_amount, cycle_months, total_paid_months,"
        " contract_duration_months, is_finished, projected_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
        " ?, ?)"));
    // The reference is good only while the loan above is alive, so the loan stays in scope until
    // the last row is written.
    core::Statement &insert = *loan;
    // Bindings stay between runs: the call's values are bound once, and a contract's ids, which
    // its rows share, are bound again only when they change.
    insert.bind(1, ownerId);
    insert.bind(15, projectedAt);
    // The pointers lead into the rows themselves, which the caller must leave unchanged during the
    // loop. Slots 0 to 3 stand for parameters 3 to 6.
    const QString *bound[4] = {};
    const auto bindShared = [&insert, &bound](int slot, const QString &value) {
        // The same characters in the same place: a shared copy of the text bound last.
        if (bound[slot] && bound[slot]->constData() == value.constData()
            && bound[slot]->size() == value.size())
            return;
        insert.bind(3 + slot, value);
        bound[slot] = &value;
    };
    for (const PmsDueRow &row : rows) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset. A reset
        // keeps the old bindings, and the values bound once above rely on that.
        insert.reset();
        insert.bind(2, row.termId);
        bindShared(0, row.contractId);
        bindShared(1, row.agreementId);
        bindShared(2, row.propertyId);
        bindShared(3, row.tenantId);
        insert.bind(7, row.termIndex);
        insert.bind(8, pms::dueDateText(row.due));
        insert.bind(9, row.amount);
        insert.bind(10, row.proRated);
        insert.bind(11, row.cycleMonths);
        insert.bind(12, row.paidMonths);
        insert.bind(13, row.durationMonths);
        insert.bind(14, qint64(row.finished ? 1 : 0));
        insert.exec();
    }
}

// Picks for each running contract its newest agreement, by updated_at and then by id, and sums the
// months paid under that agreement alone. Contracts without an agreement fall out through the
// inner join, and ended ones through the last condition.
QString pmsDueContractSql(qsizetype count)
{
    const QString ids = pms::placeholders(count);
    // The id list stands in the text twice and arg fills both places, so the caller has to bind
    // the ids twice, in the order owner, ids, owner, owner, ids.
    return pms::storeSql(QStringLiteral(
        "WITH agreement_ranked AS (SELECT a.agreement_id, a.contract_id, a.payment_cycle, a.rent_price,"
        " ROW_NUMBER() OVER (PARTITION BY a.contract_id ORDER BY a.updated_at DESC, a.agreement_id DESC) AS "
        "rank_number"
        " FROM {agreement} a INDEXED BY idx_pms_agreement_contract_history WHERE a.user_id = ? AND "
        "a.contract_id IN (%1)),"
        " paid AS (SELECT ar.agreement_id, COALESCE(SUM(COALESCE(p.paid_for_cycle, 0)), 0) AS "
        "total_paid_months"
        " FROM agreement_ranked ar LEFT JOIN {payment} p INDEXED BY idx_pms_payment_agreement_history"
        " ON p.user_id = ? AND p.agreement_id = ar.agreement_id WHERE ar.rank_number = 1 GROUP BY "
        "ar.agreement_id)"
        " SELECT c.contract_id, c.tenant_id, c.property_id, c.property_type, c.contract_start_date, "
        "c.contract_end_date,"
        " c.is_duration_preferred, c.created_by, ar.agreement_id, ar.payment_cycle, ar.rent_price,"
        " COALESCE(pd.total_paid_months, 0) AS total_paid_months FROM {contract} c"
        " JOIN agreement_ranked ar ON ar.contract_id = c.contract_id AND ar.rank_number = 1"
        " LEFT JOIN paid pd ON pd.agreement_id = ar.agreement_id"
        " WHERE c.user_id = ? AND c.contract_id IN (%1) AND c.contract_ended_on IS NULL ORDER BY "
        "c.contract_id")
                             .arg(ids));
}

} // namespace

// Takes its arguments by value, since a coroutine can outlive the caller's variables. The guard
// lives until the coroutine ends, so projections that take the same owner's lock run one after
// another.
QCoro::Task<> PmsProjectionService::projectDueTermsForContracts(core::Database &db, QString ownerId,
    QStringList contractIds, std::shared_ptr<PmsDueProjectionCalendarCache> cache)
{
    if (!cache)
        cache = std::make_shared<PmsDueProjectionCalendarCache>();
    auto guard = co_await ownerLock(ownerId).acquire();
    projectDueTermsForContractsUnlocked(db, ownerId, contractIds, *cache);
}

// Replaces the due terms of the given contracts: it reads contracts and ledgers, builds all rows
// in memory, then deletes the old rows and inserts the new ones in one transaction. The caller
// must already hold the owner's lock, as projectDueTermsForContracts does.
void PmsProjectionService::projectDueTermsForContractsUnlocked(core::Database &db, const QString &ownerId,
    const QStringList &contractIds, PmsDueProjectionCalendarCache &cache)
{
    // Declared before the transaction and so destroyed after it, which keeps it in force through
    // the commit.
    const pms::RelaxedSync relaxed(db);
    if (contractIds.isEmpty())
        return;
    QElapsedTimer stopwatch;
    stopwatch.start();
    // Noted before the first read. If it has changed after the reads or once the transaction is
    // open, the data read may be out of date, and the call returns with the stored rows untouched.
    const qint64 epoch = mutationEpochFor(ownerId);
    const core::DateTime now = core::EthiopianCalendarService::clock().now();
    QHash<QString, lease::RentalPaymentLedger> ledgers;
    // Without the allocation columns the hash stays empty, and each contract falls through to the
    // month arithmetic further down.
    if (m_supportsAllocationColumns) {
        ledgers = lease::loadRentalPaymentLedgers(contractIds, ownerId, lease::rawQueryOn(db),
            lease::RentalScheduleContext {core::EthiopianCalendarService::isEthiopianCalendar(), now});
    }
    // The order follows the question marks in pmsDueContractSql: owner and ids for the agreements,
    // owner for the payments, owner and ids for the contracts.
    std::vector<core::SqlValue> args {ownerId};
    pms::append(args, contractIds);
    args.emplace_back(ownerId);
    args.emplace_back(ownerId);
    pms::append(args, contractIds);
    const std::vector<pms::Row> contracts
        = pms::selectRows(statements(db), pmsDueContractSql(contractIds.size()), args);
    const qint64 readMs = stopwatch.elapsed();
    if (mutationEpochFor(ownerId) != epoch)
        return;

    // 31'622'400 seconds are 366 days. Terms due later than that are left out until a later
    // projection reaches them.
    const core::DateTime horizon = now.addMicroseconds(31'622'400LL * core::DateTime::microsPerSecond);
    const QString projectedAt = pms::utcNowText();
    core::Transaction transaction(db);
    if (mutationEpochFor(ownerId) != epoch)
        return;
    std::vector<PmsDueRow> rows;
    for (const pms::Row &contract : contracts) {
        const std::optional<QString> contractId
            = pms::readText(contract.value(QStringLiteral("contract_id")));
        const std::optional<QString> agreementId
            = pms::readText(contract.value(QStringLiteral("agreement_id")));
        const std::optional<QString> tenantId = pms::readText(contract.value(QStringLiteral("tenant_id")));
        const std::optional<QString> propertyId
            = pms::readText(contract.value(QStringLiteral("property_id")));
        const std::optional<core::DateTime> start
            = cache.readDate(contract.value(QStringLiteral("contract_start_date")));
        // A contract skipped here gets no new rows, yet its old ones still go, because the delete
        // below works from the requested ids and not from the rows built.
        if (!contractId || !agreementId || !tenantId || !propertyId || !start)
            continue;
        const std::optional<core::DateTime> storedEnd
            = cache.readDate(contract.value(QStringLiteral("contract_end_date")));
        // Without a stored end the start stands in, so that there is a date to compare with and to
        // write on a finished row.
        const core::DateTime end = storedEnd.value_or(*start);
        const int length = storedEnd && !storedEnd->isBefore(*start) ? cache.duration(*start, storedEnd) : 0;

        const auto ledger = ledgers.constFind(*contractId);
        if (ledger != ledgers.constEnd()) {
            const QList<lease::RentalPeriod> outstanding = ledger->outstanding();
            const int settled = ledger->settledMonths();
            // A period's remaining amount is written, not its full rent, so a partly paid period
            // shows what is still owed.
            for (const lease::RentalPeriod &period : outstanding) {
                if (period.dueDate.isAfter(horizon))
                    continue;
                rows.push_back({*contractId + QLatin1Char(':') + period.key(), *contractId,
                    period.agreementId, *propertyId, *tenantId, period.monthOffset, period.dueDate,
                    period.remaining(), std::nullopt, period.months, settled, length, false});
            }
            // Tests the whole list and not the rows written: a contract whose open periods all lie
            // beyond the horizon gets no row at all, and is not marked finished.
            if (outstanding.isEmpty())
                rows.push_back({*contractId + QStringLiteral(":finished"), *contractId, *agreementId,
                    *propertyId, *tenantId, length, end, 0, std::nullopt, 0, settled, length, true});
            continue;
        }

        const qint64 paid = pms::readInteger(contract.value(QStringLiteral("total_paid_months")));
        // The cycle is kept between 1 and 120. The lower bound matters most, since rent is divided
        // by the cycle and the loop moves on by it.
        const core::SqlValue cycleValue = contract.value(QStringLiteral("payment_cycle"));
        // Missing or unreadable reads as 0 and so as 1.
        const int cycle = int(std::clamp<qint64>(pms::readInteger(cycleValue), 1, 120));
        const core::SqlValue rentValue = contract.value(QStringLiteral("rent_price"));
        // The price may be stored as a real, an integer or text. Text that is no number, and a
        // value of any other type, leave the rent at 0.
        double rent = 0;
        if (const auto *real = std::get_if<double>(&rentValue))
            rent = *real;
        else if (const auto *integer = std::get_if<qint64>(&rentValue))
            rent = double(*integer);
        else if (const auto *text = std::get_if<QString>(&rentValue))
            rent = text->trimmed().toDouble();
        // With a length of 12, 12 or more paid months finish the contract. A length of 0 is kept
        // out, or a contract without a usable end would count as finished with nothing paid.
        if (length >= 1 && paid >= length) {
            rows.push_back({*contractId + QStringLiteral(":finished"), *contractId, *agreementId, *propertyId,
                *tenantId, length, end, rent, std::nullopt, cycle, paid, length, true});
            continue;
        }
        // Starts at the first unpaid month. With a length of 12, a cycle of 3 and 6 paid months,
        // and whole cycles that fit before the end, the offsets are 6 and 9, and 12 ends the loop.
        // The limit of 120 rounds bounds it when the length is 0.
        qint64 offset = paid;
        for (int count = 0; count < 120 && (length < 1 || offset < length); ++count) {
            // Counted from the contract start each time and not from the previous due date, so a
            // day adjusted in one step cannot carry over into the next.
            const core::DateTime due = cache.addMonths(*start, int(offset));
            if (due.isAfter(end) || due.isAfter(horizon))
                break;
            qint64 covered = cycle;
            std::optional<double> proRated;
            // The term would run past the contract end, so it is priced by the month: a rent of
            // 9000 for a cycle of 3 passes on 3000.
            if (cache.addMonths(due, cycle).isAfter(end)) {
                const lease::ProRatedTerms terms
                    = lease::ContractUtils::calculatePrecisionProRatedTerms(end, due, rent / cycle);
                // Less than one month left to charge ends the schedule. It also keeps covered at 1
                // or more, so the offset grows in every round.
                if (terms.cycle < 1)
                    break;
                covered = terms.cycle;
                proRated = terms.amount;
            }
            rows.push_back(
                {*contractId + QLatin1Char(':') + QString::number(offset), *contractId, *agreementId,
                    *propertyId, *tenantId, offset, due, rent, proRated, covered, paid, length, false});
            offset += covered;
        }
    }
    const qint64 commitStart = stopwatch.elapsed();
    // Takes all requested ids, so contracts that have ended or lost their agreement lose their old
    // terms as well. Replacing rows alone would leave behind terms that are now paid.
    std::vector<core::SqlValue> deleteArgs {ownerId};
    pms::append(deleteArgs, contractIds);
    pms::execute(statements(db),
        QStringLiteral("DELETE FROM PmsDueTerm WHERE owner_id = ? AND contract_id IN (%1)")
            .arg(pms::placeholders(contractIds.size())),
        deleteArgs);
    pmsInsertDueRows(statements(db), ownerId, projectedAt, rows);
    transaction.commit();
    const qint64 totalMs = stopwatch.elapsed();
    // Only slow batches are logged. The three parts add up to the total: readings of 100, 180 and
    // 320 ms give read 100, prepare 80 and commit 140.
    if (totalMs > 299) {
        core::Logger::log(
            QStringLiteral("Reminder projection batch: contracts=%1 terms=%2 read_ms=%3 prepare_ms=%4 "
                           "commit_ms=%5 total_ms=%6")
                .arg(contractIds.size())
                .arg(rows.size())
                .arg(readMs)
                .arg(commitStart - readMs)
                .arg(totalMs - commitStart)
                .arg(totalMs),
            core::LogLevel::debug);
    }
}

QCoro::Task<> PmsProjectionService::ensureReminderReady(QString ownerId)
{
    // While the owner is being imported this only waits for a readiness run already under way, and
    // starts no reminder work of its own.
    if (m_importingOwners.contains(ownerId)) {
        const PmsSharedOperation readiness = pmsRunningOperation(m_ownerReadiness, ownerId);
        co_await readiness.wait();
        co_return;
    }
    if (ownerId.isEmpty() || m_reminderReadyOwners.contains(ownerId) || isPaused(ownerId))
        co_return;
    // A named start and operation: a capturing temporary awaited in place can be destroyed twice.
    const std::function<QCoro::Task<>()> start = [this, ownerId] { return runEnsureReminderReady(ownerId); };
    // Callers that arrive while a run is under way join it, so one owner's pages are not projected
    // twice side by side.
    const PmsSharedOperation operation = pmsJoinOrStart(m_reminderReadiness, ownerId, start);
    co_await operation.wait();
}

QCoro::Task<> PmsProjectionService::runEnsureReminderReady(QString ownerId)
{
    co_await ensureOwnerReady(ownerId);
    // Asked again because the owner may have become ready or been paused while this coroutine was
    // suspended.
    if (m_reminderReadyOwners.contains(ownerId) || isPaused(ownerId))
        co_return;
    core::Database &db = *co_await database();
    if (pms::selectInteger(
            db, pms::storeSql(QStringLiteral("SELECT COUNT(*) FROM {contract} WHERE user_id = ?")), {ownerId})
        == 0) {
        // With no contracts left, terms from earlier ones are cleared and the owner is ready at
        // once, with no backfill to start.
        pms::execute(db, QStringLiteral("DELETE FROM PmsDueTerm WHERE owner_id = ?"), {ownerId});
        m_reminderReadyOwners.insert(ownerId);
        co_return;
    }
    const QString checkpointKey = QStringLiteral("due_checkpoint:") + ownerId;
    // The checkpoint is the last _vadar_id handled. It is stored, so a later run goes on after it
    // instead of starting over.
    qint64 checkpoint = readIntMeta(db, checkpointKey);
    const QString countSql
        = QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM PmsDueTerm WHERE owner_id = ? LIMIT 120)");
    // The inner LIMIT stops the count at 120, which is all the loop needs to know, however many
    // terms are stored.
    qint64 count = pms::selectInteger(db, countSql, {ownerId});
    // At most 4 pages of 80 contracts, 320 in all, are projected while the caller waits; 120
    // stored terms end the loop earlier.
    for (int page = 0; page < 4 && count < 120; ++page) {
        // Leaves without marking the owner ready, so a later call takes up the work from the
        // stored checkpoint.
        if (isPaused(ownerId))
            co_return;
        std::vector<std::pair<qint64, QString>> contracts;
        {
            // The inner block ends this statement before the projection writes and before the
            // coroutine suspends, so no read cursor stays open across either.
            core::Statement statement = db.prepare(
                pms::storeSql(QStringLiteral("SELECT _vadar_id, contract_id FROM {contract} NOT INDEXED "
                                             "WHERE user_id = ? AND contract_id IS NOT NULL AND "
                                             "_vadar_id > ? ORDER BY _vadar_id LIMIT ?")));
            statement.bindAll(ownerId, checkpoint, 80);
            while (statement.step())
                contracts.emplace_back(pms::readInteger(statement.columnValue(0)), statement.columnText(1));
        }
        if (contracts.empty())
            break;
        QStringList ids;
        // Contracts with an empty id are not projected, but the checkpoint still moves past them,
        // so they cannot hold up the paging.
        for (const auto &[key, id] : contracts) {
            if (!id.isEmpty())
                ids << id;
        }
        co_await projectDueTermsForContracts(db, ownerId, ids);
        checkpoint = contracts.back().first;
        // Written after the page is projected. A stop in between repeats the page, which replaces
        // its own rows, where the opposite order would skip it.
        writeMeta(db, checkpointKey, QString::number(checkpoint));
        count = pms::selectInteger(db, countSql, {ownerId});
        // A sleep of zero gives the event loop a turn between pages.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    // Ready means that the first terms are there, not all of them; the backfill started next is
    // not awaited.
    m_reminderReadyOwners.insert(ownerId);
    startDueBackfill(ownerId);
}

QCoro::Task<> PmsProjectionService::rebuildDueTermsForCalendar(QString ownerId)
{
    if (ownerId.isEmpty())
        co_return;
    // A backfill already running is waited for first, so that the rebuild starts after its writes
    // and not in the midst of them.
    const PmsSharedOperation running = pmsRunningOperation(m_dueBackfills, ownerId);
    co_await running.wait();
    const PmsSharedOperation rebuild = startDueBackfill(ownerId, false, PmsPageSizer::fixed(80), true);
    co_await rebuild.wait();
}

// --- immediate refresh entry points ---

QCoro::Task<> PmsProjectionService::refreshLeaseRowsNow(
    QStringList contractIds, QString ownerId, QStringList propertyIds)
{
    // Has to come first, because m_database is used directly on the next line.
    co_await ensureInstalled();
    core::Database &db = *m_database;
    // Each chunk takes and releases the owner's lock by itself, so other work waiting for that
    // lock can get in between.
    for (const QStringList &chunk : pms::chunked(pms::cleanIds(contractIds, true), 80))
        co_await projectDueTermsForContracts(db, ownerId, chunk);
    co_await refreshPropertyRowsNow(ownerId, propertyIds);
    publishChanged({ownerId});
}

QCoro::Task<> PmsProjectionService::refreshPaymentRowsNow(
    QStringList contractIds, QString ownerId, QStringList propertyIds)
{
    if (ownerId.isEmpty())
        co_return;
    core::Database &db = *co_await database();
    QElapsedTimer stopwatch;
    stopwatch.start();
    QStringList properties;
    // Drops repeated ids but keeps the order in which they first came.
    for (const QString &id : propertyIds) {
        if (!properties.contains(id))
            properties << id;
    }
    co_await refreshLatestPayments(db, ownerId, properties);
    const QStringList contracts = pms::cleanIds(contractIds);
    for (const QStringList &chunk : pms::chunked(contracts, 80))
        co_await projectDueTermsForContracts(db, ownerId, chunk);
    if (stopwatch.elapsed() > 299) {
        core::Logger::log(QStringLiteral("Payment projection: contracts=%1 total_ms=%2")
                              .arg(contracts.size())
                              .arg(stopwatch.elapsed()),
            core::LogLevel::debug);
    }
    // Sent once, after the latest payments and all due terms are written, so whoever reacts to it
    // reads both.
    publishChanged({ownerId});
}

QCoro::Task<> PmsProjectionService::refreshPropertyRowsNow(QString ownerId, QStringList propertyIds)
{
    const QStringList ids = pms::cleanIds(propertyIds, true);
    if (ownerId.isEmpty() || ids.isEmpty())
        co_return;
    core::Database &db = *co_await database();
    // A small set is projected in a single step and leaves the queue alone; only the paged way
    // below also clears queued changes.
    if (ids.size() <= refreshPageMost) {
        co_await projectPropertyIds(db, ownerId, ids, true);
        co_return;
    }
    // Many rows (a bulk creation): pages sized to about a frame of work, the event loop turning
    // after each; the rollups of every property above or among them once at the end, in slices, as
    // a rebuild does (each page rebuilding them would total the same buildings again and again).
    // The changes queued for them by then are the drain's to project no more (a move's, which
    // also names the old parent, stays): what was queued later stays queued.
    const qint64 queuedBefore = pms::selectInteger(db,
        QStringLiteral("SELECT COALESCE(MAX(_queue_id), 0) FROM PmsProjectionQueue WHERE owner_id = ?"),
        {ownerId});
    QCoro::Task<> paging = projectInPages(db, ownerId, ids, refreshPageMost, nullptr);
    co_await std::move(paging);
    QElapsedTimer stretch;
    stretch.start();
    for (const QStringList &chunk : pms::chunked(ids, 500)) {
        // The highest queue id seen before paging is the limit. If it was 40, an entry 41 queued
        // for the same property during the paging stays; an empty queue gives 0 and nothing is
        // deleted.
        std::vector<core::SqlValue> args {ownerId, queuedBefore};
        for (const QString &id : chunk)
            args.emplace_back(QStringLiteral("property:") + id);
        pms::execute(db,
            QStringLiteral("DELETE FROM PmsProjectionQueue WHERE owner_id = ? AND _queue_id <= ?"
                           " AND entity_type = 'property' AND queue_key IN (%1)")
                .arg(pms::placeholders(chunk.size())),
            args);
        co_await endBackfillTick(stretch);
    }
}

QCoro::Task<> PmsProjectionService::refreshPropertyLogRowsNow(QString ownerId, QStringList propertyIds)
{
    const QStringList ids = pms::cleanIds(propertyIds, true);
    if (ownerId.isEmpty() || ids.isEmpty())
        co_return;
    core::Database &db = *co_await database();
    // Waits for the owner's base projection before refreshing the logs on top of it.
    co_await ensureOwnerReady(ownerId);
    co_await refreshPropertyLogs(db, ownerId, ids);
}

QCoro::Task<> PmsProjectionService::refreshPropertyMetadataNow(QString ownerId, QStringList propertyIds)
{
    const QStringList ids = pms::cleanIds(propertyIds, true);
    if (ownerId.isEmpty() || ids.isEmpty())
        co_return;
    core::Database &db = *co_await database();
    co_await ensureOwnerReady(ownerId);
    // Chunks of 200 keep each projection step bounded. This method itself publishes no change,
    // unlike the lease and payment refreshes.
    for (const QStringList &chunk : pms::chunked(ids, 200))
        co_await projectPropertyIds(db, ownerId, chunk, false);
}

} // namespace pms
