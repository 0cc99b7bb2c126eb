/*
 * Gathers what a report needs before and during rendering: grouped lookups over its lists, and a
 * snapshot of texts, floor names, calendar, locale and PDF assets. capture is a coroutine that
 * fills the snapshot from the translations and settings, pausing during long property lists.
 * Afterwards text() and floor() answer from the copied hashes, with no further call to the
 * translations. ReportDataIndex is separate and works on the lists alone, resolving payments to
 * contracts through the agreements.
 */
#include "features/reports/data/report_render_context.h"

#include "core/ethiopian_calendar_service.h"
#include "core/floor_naming_utils.h"
#include "features/reports/data/ledger_pdf.h"
#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/pdf_report_theme.h"
#include "i18n/translations.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

namespace reports {

// Agreements must be indexed before payments, which find their contract through agreementsById.
// The grouped lists keep the order of the input.
ReportDataIndex::ReportDataIndex(const QList<lease::Agreement> &agreements,
    const QList<lease::Payment> &payments, const QList<properties::PropertyLog> &logs)
{
    for (const lease::Agreement &agreement : agreements) {
        // With a repeated agreement id the last one wins here, while the contract's list below
        // keeps both. Payments then follow the contract of the last one.
        agreementsById.insert(agreement.agreementId.value_or(QString()), agreement);
        agreementsByContract[agreement.contractId.value_or(QString())].append(agreement);
    }
    for (const lease::Payment &payment : payments) {
        const auto it = agreementsById.constFind(payment.agreementId.value_or(QString()));
        // The contract comes from the agreement found, not from the payment. One without a
        // contract id puts its payments under the empty key.
        if (it != agreementsById.cend())
            paymentsByContract[it->contractId.value_or(QString())].append(payment);
    }
    for (const properties::PropertyLog &log : logs)
        logsByProperty[log.propertyId].append(log);
}

// A key that a report reads through text() has to be in this list, among the ledger's keys or in
// extraKeys. Otherwise the report prints the key itself, such as "dueDate". The list is built on
// the first call and the reference stays good afterwards.
const QStringList &ReportRenderContext::reportKeys()
{
    static const QStringList keys {
        // The tax report's terms.
        "appliedFormula",
        "calculationMethod",
        "corporate",
        "deductibleExpenses",
        "deduction",
        "deductionMethod",
        "estimatedTax",
        "exchangeRate",
        "expenseBreakdown",
        "grossIncome",
        "individual",
        "itemized",
        "netIncomeAfterTax",
        "range",
        "rate",
        "standard",
        "standardDeduction",
        "taxBracketsUsed",
        "taxConfiguration",
        "taxPeriod",
        "taxableIncome",
        "taxpayerType",
        "totalDeductions",
        "totalExpenses",
        "totalIncome",
        "yearlyTaxReport",
        "customBrackets",
        "disclaimer",
        "enteredInTaxSheet",
        "flatRate",
        "listedBelow",
        "ofIncome",
        "overAmount",
        "standardBrackets",
        "taxJurisdiction",
        "taxCountryET",
        "taxCountryTZ",
        "taxCountryUS",
        "taxCountryZW",
        "taxReportDisclaimer",
        // The workbooks' headings.
        "address",
        "bathrooms",
        "bedrooms",
        "businessName",
        "byProperty",
        "collected",
        "collectedInYear",
        "contractOnProperty",
        "cycleMonths",
        "dashboard",
        "endDate",
        "expectedInYear",
        "gregorianDate",
        "keyFigures",
        "moreOwners",
        "net",
        "paymentDate",
        "phoneNumber",
        "propertyArea",
        "rentPerCycle",
        "resolvedDate",
        "startDate",
        "totalOutstandingInYear",
        "unitArea",
        // The general report terms.
        "amount",
        "appName",
        "appSubtitle",
        "building",
        "collectedPayments",
        "date",
        "description",
        "dueDate",
        "dueSoon",
        "dueToday",
        "feesFromDeposit",
        "financialSummary",
        "floor",
        "generalProperties",
        "generatedOn",
        "landlordExpenses",
        "monthlyReport",
        "netIncome",
        "noActivityForThisPeriod",
        "outstandingPayments",
        "owedUnderEndedLeases",
        "owedUnderEndedLeasesNote",
        "overdueSingular",
        "owner",
        "page",
        "pending",
        "price",
        "properties",
        "property",
        "propertyExpenses",
        "reportPeriod",
        "resolved",
        "room",
        "site",
        "status",
        "tenant",
        "terminatedOn",
        "totalCollectedRent",
        "totalExpense",
        "totalOutstanding",
        "totalPendingExpenses",
        "totalResolvedExpenses",
        "totalUnresolvedExpenses",
        "unit",
        "upcomingSingular",
        "yearlyReport",
    };
    return keys;
}

// The translations are held by reference and read again after a pause, so they must outlive the
// task whenever floors remain to be named. The settings are read only before the first pause. The
// page pointer and the properties are the coroutine's own copies.
QCoro::Task<ReportRenderContext> ReportRenderContext::capture(QPointer<QObject> page,
    const Translations &translations, QList<properties::Property> properties,
    const settings::AppSettings *settings, Options options)
{
    ReportRenderContext context;
    context.dueSoonDays = settings ? settings->dueSoonDays : 3;
    context.workspaceName = options.workspaceName;
    // The three lists may overlap; a key already present is not looked up again.
    for (const QStringList &keys : {reportKeys(), ledgerReportKeys(), options.extraKeys}) {
        for (const QString &key : keys) {
            if (!context.texts.contains(key))
                context.texts.insert(key, SlangUtils::lookup(translations, key));
        }
    }
    context.accentColor = PdfReportTheme::accent(options.primaryColor);
    context.useEthiopianCalendar = core::EthiopianCalendarService::isEthiopianCalendar();
    // Every language other than Amharic gets the English locale.
    context.localeName
        = translations.locale() == AppLocale::am ? QStringLiteral("am_ET") : QStringLiteral("en_US");
    // 1024 properties pause once, after the 512th: the size test below drops the pause that would
    // follow the last one.
    constexpr qsizetype propertiesPerTurn = 512;
    for (qsizetype i = 0; i < properties.size(); ++i) {
        const properties::Property &property = properties[i];
        if (property.propertyType == QLatin1String("floor")) {
            // The page can be destroyed while the task sleeps, so this is tested for each floor
            // before the translations are used.
            if (page.isNull())
                throw std::logic_error("Report page closed");
            // Floor names repeat across buildings, and each distinct name is translated once.
            if (!context.floorNames.contains(property.propertyName))
                context.floorNames.insert(property.propertyName,
                    core::FloorNamingUtils::getLocalizedDisplayForFloor(translations, property.propertyName));
        }
        // A large portfolio's floors are named in turns, so the interface stays responsive.
        if ((i + 1) % propertiesPerTurn == 0 && i + 1 < properties.size())
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    // Comes after the loop, so a capture that throws there has loaded no fonts. Without the option
    // both fields stay empty.
    if (options.withPdfAssets) {
        context.fontBytes = PdfCurrencyUtil::loadUniversalFontBytes();
        context.appIconBytes = options.appIconBytes ? *options.appIconBytes : reportAppIcon();
    }
    co_return context;
}

QByteArray reportAppIcon()
{
    // A rounded tile with a house outline, drawn once: the program ships no bitmap icon of its own.
    QImage image(128, 128, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, which would show in the corners outside the rounded
    // tile.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved, so that all drawing is
        // finished by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1F, 0x4E, 0x79));
        painter.drawRoundedRect(QRectF(0, 0, 128, 128), 28, 28);
        // The y axis points down: the roof peaks at (64, 26), its eaves run from x 24 to 104 at y
        // 60, and the walls stand from x 34 to 94 down to y 102. All of it is symmetric about the
        // middle, x 64.
        QPainterPath house;
        house.moveTo(64, 26);
        house.lineTo(104, 60);
        house.lineTo(94, 60);
        house.lineTo(94, 102);
        house.lineTo(34, 102);
        house.lineTo(34, 60);
        house.lineTo(24, 60);
        house.closeSubpath();
        painter.setBrush(Qt::white);
        painter.drawPath(house);
        painter.setBrush(QColor(0x1F, 0x4E, 0x79));
        // The door is in the tile's colour and ends at 72 + 30 = 102, the foot of the walls, so it
        // looks cut out of the house.
        painter.drawRect(QRectF(56, 72, 16, 30));
    }
    QByteArray bytes;
    // The buffer writes straight into bytes and has to be open before save. The format is named
    // because there is no file name to take it from.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace reports
