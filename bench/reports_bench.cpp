// The yearly portfolio report of 2,000 units as PDF and as workbook, beside two floors: the same
// collected and due rows written as plain CSV, and their cells drawn one text each on the pages of a
// bare QPdfWriter (what the PDF writer itself costs for those texts).

#include "core/ethiopian_calendar_service.h"
#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/period_report_pdf.h"
#include "features/reports/data/period_report_workbook.h"
#include "features/reports/data/report_financials.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextStream>

#include <benchmark/benchmark.h>

namespace {

using namespace reports;
using Calendar = core::EthiopianCalendarService;

constexpr int units = 2000;

PeriodReportInput portfolio()
{
    PeriodReportInput input;
    input.monthly = false;
    input.periodDate = core::DateTime::local(2025, 6, 1);
    for (int b = 0; b < 20; ++b) {
        properties::Property building;
        building.propertyId = QStringLiteral("b%1").arg(b);
        building.propertyName = QStringLiteral("Building %1").arg(b);
        building.propertyType = QStringLiteral("building");
        input.properties.append(building);
        for (int f = 0; f < 10; ++f) {
            properties::Property floor;
            floor.propertyId = QStringLiteral("b%1f%2").arg(b).arg(f);
            floor.propertyName = QString::number(f);
            floor.propertyType = QStringLiteral("floor");
            floor.parentId = building.propertyId;
            input.properties.append(floor);
            for (int r = 0; r < units / 200; ++r) {
                const QString id = QStringLiteral("%1r%2").arg(*floor.propertyId).arg(r);
                properties::Property room;
                room.propertyId = id;
                room.propertyName = QString::number(f * 100 + r);
                room.propertyType = QStringLiteral("room");
                room.parentId = floor.propertyId;
                input.properties.append(room);
                lease::Tenant tenant;
                tenant.tenantId = QStringLiteral("t") + id;
                tenant.tenantFirstName = QStringLiteral("Tenant");
                tenant.tenantLastName = id;
                input.tenants.append(tenant);
                lease::Contract contract;
                contract.contractId = QStringLiteral("c") + id;
                contract.tenantId = tenant.tenantId;
                contract.propertyId = id;
                contract.contractStartDate = core::DateTime::local(2025, 1, 1);
                contract.contractEndDate = core::DateTime::local(2026, 1, 1);
                input.contracts.append(contract);
                lease::Agreement agreement;
                agreement.agreementId = QStringLiteral("a") + id;
                agreement.contractId = contract.contractId;
                agreement.rentPrice = 8000;
                agreement.paymentCycle = 1;
                input.agreements.append(agreement);
                for (int m = 1; m <= 4; ++m) {
                    lease::Payment payment;
                    payment.paymentId = QStringLiteral("p%1%2").arg(id).arg(m);
                    payment.agreementId = agreement.agreementId;
                    payment.actualPayedDate = core::DateTime::local(2025, m, 3);
                    payment.paidAmount = 8000;
                    payment.paidForCycle = 1;
                    input.payments.append(payment);
                }
            }
        }
    }
    return input;
}

struct Fixture {
    PeriodReportInput input = portfolio();
    ReportRenderContext context = [] {
        ReportRenderContext c;
        c.accentColor = QColor(0x1F, 0x4E, 0x79);
        c.fontBytes = PdfCurrencyUtil::loadUniversalFontBytes();
        return c;
    }();
};

const Fixture &fixture()
{
    static const Fixture value;
    return value;
}

void yearlyPdf(benchmark::State &state)
{
    const Fixture &f = fixture();
    const PeriodReportJob job {f.context, f.input, QStringLiteral("ETB")};
    for (auto _ : state) {
        const auto bytes = renderPeriodReportPdf(job);
        benchmark::DoNotOptimize(bytes);
        state.counters["bytes"] = double(bytes ? bytes->size() : 0);
    }
}

void yearlyWorkbook(benchmark::State &state)
{
    const Fixture &f = fixture();
    const PeriodWorkbookJob job {f.context, f.input};
    for (auto _ : state) {
        const auto bytes = renderPeriodWorkbook(job);
        benchmark::DoNotOptimize(bytes);
        state.counters["bytes"] = double(bytes ? bytes->size() : 0);
    }
}

// The report's rows, computed as the report computes them.
PeriodReportModel reportRows(const Fixture &f)
{
    const ReportDataIndex index(f.input.agreements, f.input.payments, f.input.logs);
    return *buildPeriodReport(f.input, f.context, index);
}

// The floor: the report's rows, computed the same way, written as CSV text.
void yearlyCsvFloor(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        const PeriodReportModel model = reportRows(f);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QTextStream out(&buffer);
        for (const CollectedRow &row : model.collected)
            out << row.hierarchy.back().propertyName << ',' << row.tenant.tenantFirstName << ','
                << row.paymentDate.toIso8601String() << ',' << fromMinorUnits(row.amountMinor) << '\n';
        for (const auto *list : {&model.outstanding, &model.dueSoon, &model.upcoming}) {
            for (const DueRow &row : *list)
                out << row.hierarchy.back().propertyName << ',' << row.statusText << ','
                    << row.dueDate.toIso8601String() << ',' << fromMinorUnits(row.amountMinor) << '\n';
        }
        out.flush();
        benchmark::DoNotOptimize(bytes);
        state.counters["bytes"] = double(bytes.size());
    }
}

// The PDF writer's own floor: the same cells, one text each, at fixed places on A4 pages.
void yearlyPdfWriterFloor(benchmark::State &state)
{
    const Fixture &f = fixture();
    QStringList families;
    for (const QByteArray &bytes : f.context.fontBytes)
        families += QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFontFromData(bytes));
    for (auto _ : state) {
        const PeriodReportModel model = reportRows(f);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
            QPainter painter(&writer);
            QFont font;
            font.setFamilies(families);
            font.setPointSizeF(9);
            painter.setFont(font);
            double y = 40;
            const auto row = [&](const QStringList &cells) {
                if (y > 780) {
                    writer.newPage();
                    y = 40;
                }
                for (qsizetype i = 0; i < cells.size(); ++i)
                    painter.drawText(QPointF(45 + 100 * double(i), y), cells[i]);
                y += 21;
            };
            for (const CollectedRow &row_ : model.collected)
                row({Calendar::formatFullDate(row_.paymentDate), tenantFullName(row_.tenant),
                    row_.hierarchy.back().propertyName,
                    PdfCurrencyUtil::formatCurrency(
                        fromMinorUnits(row_.amountMinor), QStringLiteral("ETB"))});
            for (const auto *list : {&model.outstanding, &model.dueSoon, &model.upcoming}) {
                for (const DueRow &row_ : *list)
                    row({row_.hierarchy.back().propertyName, tenantFullName(row_.tenant),
                        Calendar::formatFullDate(row_.dueDate),
                        PdfCurrencyUtil::formatCurrency(
                            fromMinorUnits(row_.amountMinor), QStringLiteral("ETB")),
                        row_.statusText});
            }
        }
        benchmark::DoNotOptimize(bytes);
        state.counters["bytes"] = double(bytes.size());
    }
}

} // namespace

BENCHMARK(yearlyPdfWriterFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(yearlyCsvFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(yearlyPdf)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(yearlyWorkbook)->Unit(benchmark::kMillisecond)->Iterations(1);
