/*
 * Reads a JSON object of texts into a map for lookups and a list that keeps the keys in the order
 * of the document. Problems are logged and never thrown: an unreadable or malformed file gives an
 * empty table, while a single entry that is not text is skipped and the rest kept.
 */
#include "i18n/translations.h"

#include <QFile>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

TranslationTable TranslationTable::fromJson(const QByteArray &utf8, const QString &origin)
{
    TranslationTable table;
    // No exceptions: a damaged table must leave the application usable, with keys as their own texts.
    // The parser keeps the last of a key given twice; the earlier text would be lost unseen.
    std::set<std::string> seen;
    // A key given three times is entered here twice, and so is reported twice.
    std::vector<std::string> repeated;
    const auto collectKeys
        = [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json &key) {
              // Depth 1 is the outermost object; keys inside nested values are not entries of the
              // table and may repeat freely.
              if (depth == 1 && event == nlohmann::ordered_json::parse_event_t::key && key.is_string()
                  && !seen.insert(key.get<std::string>()).second)
                  repeated.push_back(key.get<std::string>());
              // Returning false would make the parser drop the element; the callback only watches.
              return true;
          };
    // The last argument turns exceptions off, so a syntax error shows up as a discarded document,
    // tested next.
    const auto document = nlohmann::ordered_json::parse(utf8.cbegin(), utf8.cend(), collectKeys, false);
    if (document.is_discarded() || !document.is_object()) {
        qWarning().noquote() << "Translation table" << origin
                             << "is not a JSON object of texts; it is left empty";
        return table;
    }
    for (const std::string &key : repeated)
        qWarning().noquote() << "Translation table" << origin << "gives the key"
                             << QString::fromStdString(key) << "more than once; its last text is kept";
    table.m_texts.reserve(document.size());
    table.m_keys.reserve(qsizetype(document.size()));
    for (const auto &[key, value] : document.items()) {
        if (!value.is_string()) {
            qWarning().noquote() << "Translation table" << origin << "skips the non-text entry"
                                 << QString::fromStdString(key);
            continue;
        }
        const QString name = QString::fromStdString(key);
        const auto [it, inserted]
            = table.m_texts.emplace(name, QString::fromStdString(value.get<std::string>()));
        // The list gets a key only when the map took it, so both hold the same keys.
        if (inserted)
            table.m_keys.append(it->first);
    }
    return table;
}

TranslationTable TranslationTable::fromResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Translation table" << path << "could not be read:" << file.errorString();
        return {};
    }
    return fromJson(file.readAll(), path);
}

// The pointer leads into the table and must not outlive it. Null means the key is absent, which
// differs from an empty text.
const QString *TranslationTable::find(QStringView key) const
{
    const auto it = m_texts.find(key);
    return it == m_texts.end() ? nullptr : &it->second;
}
