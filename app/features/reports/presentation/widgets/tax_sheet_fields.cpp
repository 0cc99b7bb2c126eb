/*
 * Creates number fields, the texts shown in them and the regrouping of an amount while it is
 * typed. formatAsMoney attaches to an existing field through its signals and remembers the field's
 * last text, because the shared formatter compares the text before and after an edit.
 */
#include "features/reports/presentation/widgets/tax_sheet_fields.h"

#include "core/currency_input_formatter.h"
#include "core/number_formatter.h"

#include <QLineEdit>

#include <cmath>

namespace tax::sheet {

QString infinity()
{
    return QStringLiteral("\u221E");
}

QString plain(double v, int decimals)
{
    // Halves round away from zero before the text is made: 12.25 with one decimal becomes 122.5,
    // then 123, then "12.3".
    const double f = std::pow(10.0, decimals);
    return QString::number(std::round(v * f) / f, 'f', decimals);
}

QString wholeUnits(double amount)
{
    return core::NumberFormatter::formatCurrency(amount, QString(), false).trimmed();
}

void formatAsMoney(QLineEdit *field)
{
    // The handlers run after this call has returned, so the text they share lives on the heap
    // until the field is destroyed.
    auto *previous = new QString(field->text());
    QObject::connect(field, &QObject::destroyed, [previous] { delete previous; });
    QObject::connect(field, &QLineEdit::textEdited, field, [field, previous](const QString &text) {
        const core::TextEditValue next = core::CurrencyInputFormatter::formatEditUpdate(
            core::TextEditValue::withCursor(*previous, int(previous->size())),
            core::TextEditValue::withCursor(text, field->cursorPosition()));
        // setText puts the cursor at the end, so the formatter's position is set after it. It does
        // not emit textEdited, so this handler does not call itself.
        if (next.text != text) {
            field->setText(next.text);
            field->setCursorPosition(std::max(0, next.selectionExtent));
        }
        *previous = next.text;
    });
    // Text set by the program emits textChanged but not textEdited, so it is remembered here.
    QObject::connect(
        field, &QLineEdit::textChanged, field, [previous](const QString &text) { *previous = text; });
}

QString buttonText(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QLineEdit *numberField(const QString &text, const QString &accessibleName, const QString &name)
{
    auto *field = new QLineEdit(text);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setAccessibleName(accessibleName);
    field->setObjectName(name);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

} // namespace tax::sheet
