#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class Translations;

// The refusals the data and record layers give in English, read in the user's language where they
// are shown. The layers keep their own texts; the English table holds each under its key.
namespace RefusalTexts {

// The keys of the known refusals.
QStringList keys();

// The keys of the refusals layers assemble, their values in {placeholders}.
QStringList assembledKeys();

// The key of a known refusal, given alone or after lead-ins ("Bad state: …", "Failed to …: …").
std::optional<QString> keyOf(QStringView message);

// A refusal a layer assembled, in the translations' language with the values it holds; none for any
// other message.
std::optional<QString> reassembled(const Translations &translations, const QString &message);

// The message as the user reads it: a known refusal in the translations' language (an assembled one
// with the values it holds), a translation key by its text, any other message as it is.
QString shown(const Translations &translations, const QString &message);
// The same against the translations in effect.
QString shown(const QString &message);
// A known refusal or a translation key in the translations' language; none for any other message
// (a lower layer's raw text, such as SQLite's "database is locked").
std::optional<QString> known(const Translations &translations, const QString &message);

// A text shown in the language of `from`, in that of `to`: a known refusal, or a text of `from`'s
// table, by its key. Nothing for any other text (a name, a text with its placeholders filled in, but
// for an assembled refusal).
std::optional<QString> retranslated(const Translations &from, const Translations &to, const QString &text);

} // namespace RefusalTexts
