// The bracket table of the tax sheet: the country's brackets as field texts, the checks of what is
// typed into them, and the custom rows added, removed and chained with their rate sliders.

#include "features/reports/presentation/widgets/tax_calculation_sheet.h"
#include "features/reports/presentation/widgets/tax_sheet_fields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace tax {

using sheet::buttonText;
using sheet::formatAsMoney;
using sheet::infinity;
using sheet::numberField;
using sheet::plain;
using sheet::wholeUnits;

// Turns brackets into the texts of the table's fields, in the same order. Rates are held as
// fractions and shown as percentages, so 0.15 is written as 15 percent. A bracket with an infinite
// max gets the infinity text, and a missing deduction is written as 0.
QList<BracketRowText> TaxCalculationBottomSheet::sheetRows(const QList<TaxBracket> &brackets)
{
    QList<BracketRowText> rows;
    for (const TaxBracket &b : brackets)
        rows.append({plain(b.min, 2), std::isinf(b.max) ? infinity() : plain(b.max, 2),
            plain(b.rate * 100, 1), plain(b.deduction.value_or(0), 2)});
    return rows;
}

// Writes cents only when the amount has some. The absolute value is rounded to cents first and
// that integer is split: 1234.5 is 123450 cents, so 1234 whole units and ".50". For 0.05 the
// padding to two digits gives ".05" rather than ".5".
QString TaxCalculationBottomSheet::amountFieldText(double amount)
{
    const qint64 cents = std::llround(std::abs(amount) * 100);
    QString text = wholeUnits(double(cents / 100));
    if (cents % 100 != 0)
        text += QLatin1Char('.') + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    // The sign goes on last. An amount that rounds to no cents, such as -0.004, gets none, so a
    // zero never shows a minus.
    if (amount < 0 && cents != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

// Returns the text key of the message for a rate, or nothing when the rate can stand. An empty
// field is no error, so it can be cleared before typing. Both 0 and 100 pass.
std::optional<QString> TaxCalculationBottomSheet::percentageErrorKey(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok)
        return QStringLiteral("taxRateInvalidNumber");
    if (v < 0)
        return QStringLiteral("taxRateNegative");
    if (v > 100)
        return QStringLiteral("taxRateAbove100");
    return std::nullopt;
}

// Keeps the leading digits with at most one point and caps the number at 100: "12.5%" becomes
// "12.5", "1.2.3" becomes "1.2", "150" becomes "100" and "-5" becomes empty. A half-typed "12."
// stays, so its decimals can follow. A lone "." stays too, and percentageErrorKey() then reports
// it as no number.
QString TaxCalculationBottomSheet::limitRateText(const QString &text)
{
    static const QRegularExpression leading(QStringLiteral("^\\d*\\.?\\d*"));
    QString kept = leading.match(text).captured(0);
    bool ok = false;
    if (const double v = kept.toDouble(&ok); ok && v > 100)
        kept = QStringLiteral("100");
    return kept;
}

// Replaces rows, slice taxes and slider values together, so the three lists keep the same length
// and one index fits them all. Rows edited as custom brackets are lost here.
void TaxCalculationBottomSheet::loadBrackets()
{
    QList<TaxBracket> brackets = TaxBracketUtility::getTaxBrackets(m_settings.countryCode);
    if (brackets.isEmpty())
        brackets = TaxBracketUtility::getTaxBrackets(QStringLiteral("ET"));
    m_inputs.bracketRows = sheetRows(brackets);
    m_taxOnSlice = QStringList(m_inputs.bracketRows.size(), QStringLiteral("0"));
    m_slider.clear();
    // Held to the 0 to 60 range of the sliders; the rate text in the row is not cut.
    for (const TaxBracket &b : brackets)
        m_slider.append(std::clamp(b.rate * 100, 0.0, 60.0));
}

// Computes the tax on each slice and writes it into the fields already on screen, so the field
// being typed in is not replaced. The default brackets show a deduction in that column instead, so
// there is nothing to do for them.
void TaxCalculationBottomSheet::updateCustomBracketCalculations()
{
    if (m_inputs.useDefaultBrackets)
        return;
    m_taxOnSlice = taxOnSliceTexts(m_inputs.bracketRows, [this](double v) { return money(v); });
    // While a row is being added or removed, the fields still belong to the old rows and their
    // number differs from that of the texts. Both bounds are checked, and the rebuild that follows
    // makes matching fields.
    for (int i = 0; i < m_sliceFields.size() && i < m_taxOnSlice.size(); ++i)
        if (m_sliceFields[i])
            m_sliceFields[i]->setText(m_taxOnSlice[i]);
}

// Inserts a row before the last one, which stays the top bracket. It needs at least two rows,
// since it continues from the max of the last but one. With a max of 10,900 there, the new row is
// made from 10,900.01 to 60,900.01 and the last row's min from 60,900.02, each written through
// wholeUnits().
void TaxCalculationBottomSheet::addBracket()
{
    QList<BracketRowText> &rows = m_inputs.bracketRows;
    const int n = int(rows.size());
    const double m = parseCurrency(rows[n - 2].max) + 0.01;
    rows[n - 1].min = wholeUnits(m + 50'000 + 0.01);
    rows.insert(n - 1, {wholeUnits(m), wholeUnits(m + 50'000), QStringLiteral("0"), QStringLiteral("0")});
    m_taxOnSlice.insert(n - 1, QStringLiteral("0"));
    m_slider.insert(n - 1, 0);
    updateCustomBracketCalculations();
    recalculate();
    rebuild();
}

// Removes a middle row; the first and last rows are refused, as they hold the two ends of the
// scale. Afterwards the same index points at the row that followed, and its min is set from the
// max of the row before, which closes the gap.
void TaxCalculationBottomSheet::removeBracket(int row)
{
    QList<BracketRowText> &rows = m_inputs.bracketRows;
    if (row <= 0 || row >= rows.size() - 1)
        return;
    rows.removeAt(row);
    m_taxOnSlice.removeAt(row);
    m_slider.removeAt(row);
    rows[row].min = wholeUnits(parseCurrency(rows[row - 1].max) + 0.01);
    updateCustomBracketCalculations();
    recalculate();
    rebuild();
}

// Takes a slider's value over as the row's rate. Setting the field's text from code does not emit
// textEdited, so the rate field's handler does not run and move the slider in turn.
void TaxCalculationBottomSheet::setRateSlider(int row, double value)
{
    if (row < 0 || row >= m_slider.size())
        return;
    m_slider[row] = value;
    m_inputs.bracketRows[row].ratePercent = plain(value, 0);
    if (row < m_rateFields.size() && m_rateFields[row])
        m_rateFields[row]->setText(m_inputs.bracketRows[row].ratePercent);
    updateCustomBracketCalculations();
    recalculate();
}

// Builds the table from the current rows. The handlers capture their row's index, so a row added
// or removed must be followed by a rebuild, as addBracket() and removeBracket() do.
QWidget *TaxCalculationBottomSheet::bracketsSection()
{
    auto *section = new QWidget;
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    auto *head = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *heading = new QLabel(m_context.text(QStringLiteral("taxBracketSource")));
    heading->setFont(m_context.theme().text.titleSmall.withWeight(700).font());
    titles->addWidget(heading);
    const CountryTaxConfig *config = TaxBracketUtility::getCountryConfig(m_settings.countryCode);
    const QString countryKey = QStringLiteral("taxCountry") + m_settings.countryCode.toUpper();
    // Without a config for the country, its bare code stands in for the name.
    titles->addWidget(
        muted(m_inputs.useDefaultBrackets ? m_context.text(QStringLiteral("usingLatestTaxBracketsFor"),
                  {config ? m_context.text(countryKey) : m_settings.countryCode})
                                          : m_context.text(QStringLiteral("usingCustomTaxBrackets"))));
    head->addLayout(titles, 1);
    head->addWidget(toggle(
        {{QStringLiteral("defaultConfig"), 0}, {QStringLiteral("custom"), 0}},
        m_inputs.useDefaultBrackets ? 0 : 1, [this](int id) { setUseDefaultBrackets(id == 0); },
        QStringLiteral("tax-bracket-source")));
    v->addLayout(head);
    // These lists are indexed by row and still point at the controls of the previous build.
    m_minFields.clear();
    m_maxFields.clear();
    m_sliceFields.clear();
    m_rateFields.clear();
    m_rateErrors.clear();
    m_sliders.clear();
    const bool custom = !m_inputs.useDefaultBrackets;
    const int n = int(m_inputs.bracketRows.size());
    for (int i = 0; i < n; ++i) {
        BracketRowText &row = m_inputs.bracketRows[i];
        auto *line = new QHBoxLayout;
        // Object names count rows from 0 and accessible names from 1: the first min field is
        // "tax-bracket-min-0" but is announced with a 1.
        auto field = [&](const QString &text, const QString &key, bool enabled, const QString &what) {
            QLineEdit *f = numberField(text, m_context.text(key) + QLatin1Char(' ') + QString::number(i + 1),
                QStringLiteral("tax-bracket-%1-%2").arg(what).arg(i));
            f->setPlaceholderText(m_context.text(key));
            f->setEnabled(enabled);
            f->setMinimumWidth(64);
            return f;
        };
        // The first row's min and the last row's max are fixed even in custom mode.
        QLineEdit *min = field(row.min, QStringLiteral("min"), custom && i > 0, QStringLiteral("min"));
        QLineEdit *max = field(row.max, QStringLiteral("max"), custom && i < n - 1, QStringLiteral("max"));
        QLineEdit *rate
            = field(row.ratePercent, QStringLiteral("ratePercent"), custom, QStringLiteral("rate"));
        formatAsMoney(min);
        // The last max may hold the infinity text, which is not an amount to format.
        if (i < n - 1)
            formatAsMoney(max);
        line->addWidget(min, 2);
        line->addWidget(new QLabel(QStringLiteral("-")));
        line->addWidget(max, 2);
        line->addWidget(rate, 1);
        line->addWidget(new QLabel(QStringLiteral("%")));
        QLineEdit *last = custom
            ? field(m_taxOnSlice.value(i), QStringLiteral("taxOnSlice"), false, QStringLiteral("slice"))
            : field(row.deduction, QStringLiteral("deduction"), false, QStringLiteral("deduction"));
        line->addWidget(last, 2);
        m_minFields.append(min);
        m_maxFields.append(max);
        m_rateFields.append(rate);
        // A null keeps the list in step with the rows when there is no slice field to update.
        m_sliceFields.append(custom ? last : nullptr);
        v->addLayout(line);
        auto *error = new QLabel;
        error->setObjectName(QStringLiteral("tax-bracket-rate-error-%1").arg(i));
        QPalette ep = error->palette();
        ep.setColor(QPalette::WindowText, QColor::fromRgba(m_context.theme().scheme.error));
        error->setPalette(ep);
        error->setVisible(false);
        m_rateErrors.append(error);
        v->addWidget(error);
        // Listens to textChanged, which also fires when the row above sets this min from code.
        connect(min, &QLineEdit::textChanged, this, [this, i](const QString &t) {
            m_inputs.bracketRows[i].min = t;
            updateCustomBracketCalculations();
            recalculate();
        });
        connect(max, &QLineEdit::textEdited, this, [this, i](const QString &) {
            // Reads the field rather than the signal's argument, so a change made to the text by
            // an earlier slot is included.
            const QString t = m_maxFields[i]->text();
            m_inputs.bracketRows[i].max = t;
            // The next row starts a cent above this one's end.
            if (i + 1 < m_inputs.bracketRows.size()) {
                // Stored directly as well, because setText() emits nothing when the text stays the
                // same.
                m_inputs.bracketRows[i + 1].min = wholeUnits(parseCurrency(t) + 0.01);
                if (m_minFields[i + 1])
                    m_minFields[i + 1]->setText(m_inputs.bracketRows[i + 1].min);
            }
            updateCustomBracketCalculations();
            recalculate();
        });
        connect(rate, &QLineEdit::textEdited, this, [this, i, rate](const QString &t) {
            const QString kept = limitRateText(t);
            if (kept != t)
                rate->setText(kept);
            m_inputs.bracketRows[i].ratePercent = kept;
            bool ok = false;
            const double v = kept.toDouble(&ok);
            // A typed 75 leaves the slider at 60 while the row keeps 75.
            m_slider[i] = std::clamp(ok ? v : 0.0, 0.0, 60.0);
            if (QSlider *slider = m_sliders.value(i)) {
                // The slider follows the text; only a user's move writes the text.
                const QSignalBlocker quiet(slider);
                slider->setValue(int(std::round(m_slider[i])));
            }
            const std::optional<QString> errorKey = percentageErrorKey(kept);
            m_rateErrors[i]->setText(errorKey ? m_context.text(*errorKey) : QString());
            m_rateErrors[i]->setVisible(errorKey.has_value());
            updateCustomBracketCalculations();
            recalculate();
        });
        if (custom) {
            auto *sliderRow = new QHBoxLayout;
            auto *slider = new QSlider(Qt::Horizontal);
            slider->setObjectName(QStringLiteral("tax-bracket-slider-%1").arg(i));
            slider->setAccessibleName(
                m_context.text(QStringLiteral("taxRateSlider")) + QLatin1Char(' ') + QString::number(i + 1));
            slider->setRange(0, 60);
            slider->setSingleStep(5);
            slider->setPageStep(5);
            slider->setTickInterval(5);
            slider->setValue(int(std::round(std::clamp(m_slider.value(i), 0.0, 60.0))));
            auto *value = new QLabel(QString::number(slider->value()) + QLatin1Char('%'));
            // Dragging can stop on any whole number, so the value is rounded to a step of 5: 12
            // gives 10 and 13 gives 15. Connected after the first setValue(), so building the row
            // does not overwrite its rate.
            connect(slider, &QSlider::valueChanged, this, [this, i, value](int v) {
                const int stepped = int(std::round(v / 5.0)) * 5;
                value->setText(QString::number(stepped) + QLatin1Char('%'));
                setRateSlider(i, stepped);
            });
            m_sliders.append(slider);
            sliderRow->addWidget(slider, 1);
            sliderRow->addWidget(value);
            // The same rows that removeBracket() accepts. The others get a space as wide as the
            // button, which keeps the sliders aligned.
            if (i > 0 && i < n - 1) {
                auto *remove = new QPushButton(QStringLiteral("\u2212"));
                remove->setObjectName(QStringLiteral("tax-bracket-remove-%1").arg(i));
                remove->setAccessibleName(m_context.text(QStringLiteral("taxRemoveBracket")));
                remove->setFixedWidth(36);
                connect(remove, &QPushButton::clicked, this, [this, i] { removeBracket(i); });
                sliderRow->addWidget(remove);
            } else {
                sliderRow->addSpacing(36);
            }
            v->addLayout(sliderRow);
        } else {
            m_sliders.append(nullptr);
        }
    }
    if (custom) {
        auto *add = new QPushButton(buttonText(m_context.text(QStringLiteral("addBracket"))));
        add->setObjectName(QStringLiteral("tax-add-bracket"));
        connect(add, &QPushButton::clicked, this, [this] { addBracket(); });
        auto *h = new QHBoxLayout;
        h->addStretch(1);
        h->addWidget(add);
        v->addLayout(h);
    }
    return section;
}

} // namespace tax
