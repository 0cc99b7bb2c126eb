#pragma once

#include "config/router/page_context.h"
#include "core/country.h"
#include "core/date_time.h"
#include "features/reports/data/tax/tax_report.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class QAbstractButton;

namespace core {
class CraftedModal;
}

namespace tax {

// What the sheet reads of the settings.
struct TaxSheetSettings {
    QString countryCode = QStringLiteral("ET");
    QString baseCurrencyCode = QStringLiteral("ETB");
};

// The income-tax estimate of a period: the country's rates and brackets prefilled and editable, the
// period's income and settled expenses summed from the records it was opened with, every change
// recomputed at once; a preview of the result, from which Generate PDF hands the report request on.
class TaxCalculationBottomSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int generateDelayMs = 350;

    struct Inputs {
        core::DateTime reportDate;
        QList<lease::Payment> payments;
        QList<properties::PropertyLog> propertyLogs;
        std::function<void(TaxReportRequest)> onGenerate;
    };

    TaxCalculationBottomSheet(Inputs inputs, TaxSheetSettings settings, QList<core::Country> catalogue,
        const routing::PageContext &context, QWidget *parent = nullptr);

    // Opens the sheet in the workflow modal over `page`.
    static core::CraftedModal *show(QWidget *page, Inputs inputs, TaxSheetSettings settings,
        QList<core::Country> catalogue, const routing::PageContext &context);

    const TaxSheetInputs &fields() const { return m_inputs; }
    const TaxCalculation &result() const { return m_result; }
    core::DateTime startDate() const { return m_start; }
    core::DateTime endDate() const { return m_end; }
    bool isPreview() const { return m_preview; }
    bool isGenerating() const { return m_generating; }
    QStringList taxOnSlice() const { return m_taxOnSlice; }
    QList<double> sliderValues() const { return m_slider; }

    // Calculate & Preview Tax, or Edit.
    void setPreview(bool preview);
    void setPeriod(const core::DateTime &start, const core::DateTime &end);
    void addBracket();
    void removeBracket(int row);
    void setUseDefaultBrackets(bool useDefault);
    void setRateSlider(int row, double value);

    // The rows of a country's table as the sheet writes them: bounds with two decimals, the rate
    // in percent with one, the open top row's max "∞".
    static QList<BracketRowText> sheetRows(const QList<TaxBracket> &brackets);
    // An amount as its field shows it: grouped, with its cents when it has them (1,234.56; 1,235).
    static QString amountFieldText(double amount);
    // The key of a rate field's error, or none.
    static std::optional<QString> percentageErrorKey(const QString &text);
    // What a rate field keeps of a typed text: its leading number, "100" above 100.
    static QString limitRateText(const QString &text);

    // The add or edit dialog of an additional expense; none when cancelled.
    static QCoro::Task<std::optional<AdditionalExpense>> showAddEditExpenseDialog(QWidget *context,
        routing::PageContext texts, std::optional<AdditionalExpense> expense, QString currencyCode);

private:
    void rebuild();
    void recalculate();
    void updateCustomBracketCalculations();
    void loadBrackets();
    void generate();
    QString money(double amount) const;
    QWidget *buildForm();
    QWidget *buildPreview();
    QWidget *buildActions();
    QWidget *card(const QString &titleKey, char32_t icon, const QList<QWidget *> &children);
    QWidget *editableRow(
        const QString &labelKey, QString *value, bool percent, const QString &prefix, const QString &name);
    QWidget *summaryRow(const QString &labelKey, double value, bool expense, bool bold, QLabel **valueLabel,
        const QString &name);
    QWidget *toggle(const QList<std::pair<QString, char32_t>> &options, int current,
        std::function<void(int)> choose, const QString &name);
    QWidget *bracketsSection();
    QWidget *expensesCard();
    QLabel *muted(const QString &text);

    Inputs m_in;
    TaxSheetSettings m_settings;
    QList<core::Country> m_catalogue;
    routing::PageContext m_context;
    core::Currency m_currency;

    core::DateTime m_start, m_end;
    std::optional<double> m_allowance;
    std::optional<QString> m_notes;
    std::optional<double> m_flatRate;
    TaxSheetInputs m_inputs;
    QStringList m_taxOnSlice;
    QList<double> m_slider;
    TaxCalculation m_result;
    bool m_preview = false;
    bool m_generating = false;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_actions = nullptr;
    QVBoxLayout *m_box = nullptr;
    QPointer<QLabel> m_additionalLabel, m_standardLabel, m_taxableLabel;
    QList<QPointer<QLineEdit>> m_minFields, m_maxFields, m_sliceFields;
    QList<QPointer<QSlider>> m_sliders;
    QList<QPointer<QLineEdit>> m_rateFields;
    QList<QPointer<QLabel>> m_rateErrors;
};

} // namespace tax
