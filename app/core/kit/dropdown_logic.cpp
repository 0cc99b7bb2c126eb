/*
 * Holds the dropdown's rules as functions of their arguments alone: how labels read, which items a
 * search offers and matches, and how large the popup gets.
 */
#include "core/kit/dropdown_logic.h"

#include <QRegularExpression>

namespace core {

namespace DropdownLogic {

// Keeps what follows the last dot and splits words at underscores, hyphens and capitals:
// "Status.inProgress" becomes "inProgress", "in Progress", then "In Progress".
QString humanizeIdentifier(const QString &input)
{
    QString text = input;
    if (const qsizetype dot = text.lastIndexOf(u'.'); dot >= 0)
        text = text.mid(dot + 1);
    text.replace(u'_', u' ').replace(u'-', u' ');
    static const QRegularExpression camel(QStringLiteral("([a-z0-9])([A-Z])"));
    text.replace(camel, QStringLiteral("\\1 \\2"));
    text = text.simplified();
    if (text.isEmpty())
        return text;
    QStringList words = text.split(u' ');
    for (QString &w : words)
        w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(u' ');
}

QString normalizeText(const QString &input)
{
    QString text = input.toLower().trimmed();
    // Lower case is enough here because the input was lowered first.
    static const std::pair<const char16_t *, char16_t> folds[] = {
        {u"àáâãäå", u'a'},
        {u"èéêë", u'e'},
        {u"ìíîï", u'i'},
        {u"òóôõö", u'o'},
        {u"ùúûü", u'u'},
        {u"ñ", u'n'},
        {u"ç", u'c'},
    };
    for (QChar &c : text) {
        for (const auto &[from, to] : folds) {
            if (QStringView(from).contains(c))
                c = QChar(to);
        }
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    text.replace(spaces, QStringLiteral(" "));
    return text;
}

bool matches(const QString &label, const QString &query)
{
    if (query.trimmed().isEmpty())
        return true;
    return normalizeText(label).contains(normalizeText(query));
}

// Drops invalid and repeated items, and appends a current value that the list lacks so it can
// still be shown. The null option goes in last, since the loop would skip it.
QList<QVariant> searchableItems(const QList<QVariant> &items, const QVariant &value, bool includeNullOption)
{
    QList<QVariant> out;
    for (const QVariant &item : items) {
        if (item.isValid() && !out.contains(item))
            out.append(item);
    }
    if (value.isValid() && !out.contains(value))
        out.append(value);
    if (includeNullOption)
        out.prepend(QVariant());
    return out;
}

std::optional<double> popupWidth(
    const WidthOptions &o, const QList<double> &labelWidths, const QList<bool> &hasIcon)
{
    if (o.dropdownWidth)
        return o.dropdownWidth;
    if (o.fillWidth)
        return std::nullopt;
    if (!o.autoDropdownWidth)
        return o.width.value_or(200.0);
    double widest = o.minDropdownWidth;
    for (qsizetype i = 0; i < labelWidths.size(); ++i) {
        const bool icon = i < hasIcon.size() && hasIcon[i];
        // With padding 16, a label 150 wide and an icon: 16 + 150 + 12 + 24 + 26 + 10 = 238.
        widest = std::max(widest, o.itemPaddingH + labelWidths[i] + 12 + (icon ? 24 : 0) + 26 + 10);
    }
    return std::min(widest, o.maxDropdownWidth);
}

double popupHeight(int n, double h, bool searchMode)
{
    const double search = searchMode ? 88 : 0;
    // Three rows of 48 give 144 + 8 + 12 + 8 = 172, or 260 with search. The clamp needs h to be at
    // most 420.
    const double height = n == 0 ? h + 12 + search : n * h + 4.0 * (n - 1) + 12 + 8 + search;
    return std::clamp(height, h, 420.0);
}

}

} // namespace core
 // namespace DropdownLogic
