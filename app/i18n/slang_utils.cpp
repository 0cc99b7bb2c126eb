/*
 * Turns a translation key into text: the table is asked first, then a small built-in list, and if
 * both fail the key itself is the result. Placeholders are filled in afterwards, numbered ones
 * before named ones. localizedText also accepts finished text and passes it through, while tr uses
 * the translations in effect at the time of the call.
 */
#include "i18n/translations.h"

namespace {

struct FallbackEntry {
    QStringView key;
    QStringView en;
    QStringView am;
};

// Texts for keys the tables may lack.
constexpr FallbackEntry fallbackEntries[] = {
    {u"recordOptions", u"Expense & issue options", u"የወጪና ችግር አማራጮች"},
    {u"recordOptionsDescription", u"Manage the suggestions shown when recording an expense or issue.",
        u"ወጪ ወይም ችግር ሲመዘግቡ የሚታዩ ምርጫዎችን ያስተዳድሩ።"},
    {u"dueSoonWindow", u"Due soon window", u"በቅርቡ የሚከፈል ጊዜ"},
    {u"dueSoonWindowDescription", u"Choose how many days ahead a rent payment is marked due soon.",
        u"የኪራይ ክፍያ በቅርቡ እንደሚከፈል ስንት ቀን ቀድሞ እንደሚታይ ይምረጡ።"},
    {u"addRecordOption", u"Add option", u"አማራጭ ያክሉ"},
    {u"editRecordOption", u"Edit option", u"አማራጭ ያስተካክሉ"},
    {u"removeRecordOption", u"Remove option", u"አማራጩን ያስወግዱ"},
    {u"removeRecordOptionConfirmation",
        u"This option will no longer appear when you record an expense or issue.",
        u"ይህ አማራጭ ወጪ ወይም ችግር ሲመዘግቡ ከሚታዩ ምርጫዎች ይወገዳል።"},
    {u"recordOptionName", u"Option name", u"የአማራጭ ስም"},
    {u"defaultAmountOptional", u"Default amount (optional)", u"ነባሪ መጠን (አማራጭ)"},
    {u"noDefaultAmount", u"No default amount", u"ነባሪ መጠን የለም"},
    {u"recordOptionAlreadyExists", u"An option with this name already exists.", u"በዚህ ስም ያለ አማራጭ አስቀድሞ አለ።"},
    {u"noRecordOptions", u"No options yet. Add one to get started.", u"እስካሁን አማራጭ የለም። ለመጀመር አንድ ያክሉ።"},
    {u"moveToIssues", u"Move to issues", u"ወደ ችግሮች ያዛውሩ"},
    {u"moveToExpenses", u"Move to expenses", u"ወደ ወጪዎች ያዛውሩ"},
    {u"recordMovedToIssues", u"Moved to issues.", u"ወደ ችግሮች ተዛውሯል።"},
    {u"recordMovedToExpenses", u"Moved to expenses.", u"ወደ ወጪዎች ተዛውሯል።"},
};

// The entries are static, so the text can refer to them without a copy.
QString staticText(QStringView text)
{
    // The result points at the literal's own characters, which is sound only for text that lives
    // as long as the program. Changing such a string, as lookup does when it fills in values,
    // first makes a copy.
    return QString::fromRawData(text.data(), text.size());
}

// Keys contain no white space, so "dueSoonWindow" is looked up and "Due soon" is taken as finished
// text. A finished text of one word is therefore tried as a key too, and comes back unchanged if
// there is none.
bool isDisplayText(const QString &value)
{
    // Empty text counts as finished, which spares it a lookup under an empty key.
    if (value.isEmpty())
        return true;
    for (const QChar c : value) {
        if (c.isSpace())
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> SlangUtils::fallbackText(QStringView languageCode, QStringView key)
{
    // Other languages get nothing rather than English, and lookup then keeps the key.
    const bool english = languageCode == u"en";
    if (!english && languageCode != u"am")
        return std::nullopt;
    for (const FallbackEntry &entry : fallbackEntries) {
        if (entry.key == key)
            return staticText(english ? entry.en : entry.am);
    }
    return std::nullopt;
}

QString SlangUtils::lookup(
    const Translations &translations, const QString &key, const QStringList &args, const Params &params)
{
    QString result = translations[key].value_or(key);
    // This also holds when the table gives the key as its own text, so such an entry is treated
    // like a missing one.
    if (result == key) {
        if (auto fallback = fallbackText(translations.languageCode(), key))
            result = *std::move(fallback);
    }
    // Positions first, in order, so a later position also fills what an earlier value brought in;
    // named values come last and are never read as positions.
    for (qsizetype i = 0; i < args.size(); ++i)
        result.replace(u'{' + QString::number(i) + u'}', args.at(i));
    // The pairs are applied one after another to the whole text: with a = "{b}" and then b = "x",
    // "{a}" ends up as "x".
    for (const auto &[name, value] : params)
        result.replace(u'{' + name + u'}', value);
    return result;
}

QString SlangUtils::localizedText(
    const Translations &translations, const QString &keyOrText, const QStringList &args, const Params &params)
{
    if (isDisplayText(keyOrText))
        return keyOrText;
    QString result = lookup(translations, keyOrText, args, params);
    return result != keyOrText ? result : keyOrText;
}

QString SlangUtils::tr(const QString &key, const QStringList &args, const Params &params)
{
    return lookup(LocaleSettings::instance().current(), key, args, params);
}
