// Pages show texts by key only: a text literal handed to a call that puts it on screen fails here,
// and so does a key that neither table (nor the built-in fallback texts) knows.

#include "i18n/translations.h"
#include "support/test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Calls whose text arguments reach the screen (or a screen reader).
const QRegularExpression &displayCall()
{
    // The pieces are joined into one list of names, so the bar at the end of a piece must stay, or
    // two names would fuse. The word boundary keeps resetText( from counting as setText(. A match
    // ends with the opening parenthesis, which is where argumentsAt has to start.
    static const QRegularExpression call(QStringLiteral(
        R"re((?:\b|::)(setText|setWindowTitle|setPlaceholderText|setToolTip|setStatusTip|setWhatsThis|)re"
        R"re(setAccessibleName|setAccessibleDescription|setTitle|setLabelText|setSuffix|setPrefix|addItem|addAction|)re"
        R"re(addTab|insertTab|setTabText|showMessage|information|warning|question|critical|translate|tr|)re"
        R"re(QLabel|QPushButton|QToolButton|QCheckBox|QRadioButton|QGroupBox|QAction|QMenu)\s*\()re"));
    return call;
}

// Calls that take a key.
const QRegularExpression &keyCall()
{
    // Group 1 is the key. One or more plain arguments may stand before it, and the literal may be
    // bare or wrapped, for example in QStringLiteral. Only a key written as a literal is matched.
    static const QRegularExpression call(QStringLiteral(
        R"re((?:\btext|\bkitText|SlangUtils::tr|SlangUtils::lookup|SlangUtils::localizedText)\s*\()re"
        R"re((?:[^()"]*,\s*)?(?:QStringLiteral|QString::fromLatin1|QLatin1String|u)?\(?\s*"([^"\\]*)")re"));
    return call;
}

const QRegularExpression &keyForm()
{
    // Starts with a lower-case letter and may have parts joined by a dot or an underscore:
    // addProperty passes, "Save" and "two words" do not.
    static const QRegularExpression key(QStringLiteral(R"re(^[a-z][A-Za-z0-9]*(?:[._][A-Za-z0-9]+)*$)re"));
    return key;
}

// The argument list of the call whose "(" is at `open`, up to its ")".
QString argumentsAt(const QString &source, qsizetype open)
{
    // Counts parentheses outside string literals, beginning with the one at open, so zero is
    // reached at its partner. From f(a, g(b)) comes "a, g(b)".
    int depth = 0;
    bool inText = false;
    for (qsizetype i = open; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (inText) {
            // An escaped character is stepped over, so that an escaped quote does not end the
            // literal.
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                inText = false;
            // Inside a literal parentheses do not count; a text such as "(optional" would
            // otherwise upset the depth.
            continue;
        }
        if (c == QLatin1Char('"'))
            inText = true;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && --depth == 0)
            return source.mid(open + 1, i - open - 1);
    }
    // No partner was found, so everything up to the end of the source is taken as arguments.
    return source.mid(open + 1);
}

// Drops comments, and the arguments of key lookups (their literal is a key).
QString withoutCommentsAndKeys(QString source)
{
    // The dot must match line breaks so that block comments over several lines go too, and the
    // lazy repeat stops at the first end mark instead of the last one in the file.
    static const QRegularExpression comments(
        QStringLiteral(R"re(//[^\n]*|/\*.*?\*/)re"), QRegularExpression::DotMatchesEverythingOption);
    source.remove(comments);
    // Besides key lookups this lists calls that take names of objects, properties or icons, which
    // are not shown to anyone.
    static const QRegularExpression lookups(QStringLiteral(
        R"re((?:\btext|\bkitText|SlangUtils::tr|SlangUtils::lookup|SlangUtils::localizedText|objectName|)re"
        R"re(setObjectName|findChild|setProperty|property|QIcon::fromTheme|fromLatin1)\s*\()re"));
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = lookups.globalMatch(source);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // A lookup nested in arguments already dropped lies before this position; handling it
        // would copy dropped text back into the result.
        if (match.capturedStart() < from)
            continue;
        const qsizetype open = match.capturedEnd() - 1;
        const QString arguments = argumentsAt(source, open);
        // The name and both parentheses are kept and only what lies between them goes, so the
        // result stays balanced for argumentsAt: text("a") + b becomes text() + b.
        out += source.mid(from, open + 1 - from);
        from = open + 1 + arguments.size();
    }
    out += source.mid(from);
    return out;
}

// A literal a person would read: it has letters and is no key, style sheet, path or format.
bool isUserFacing(const QString &literal)
{
    // Two letters in a row of any script, so Amharic counts as well, while " · " and "%1" do not.
    static const QRegularExpression letters(QStringLiteral(R"re(\p{L}{2,})re"));
    if (!letters.match(literal).hasMatch() || keyForm().match(literal).hasMatch())
        return false;
    // Excludes what starts like a path, a resource, a colour or a selector, what ends like a style
    // rule, what starts with a scheme, and a lone place marker. "QLabel { color: red; }" falls out
    // through its closing brace.
    static const QRegularExpression technical(QStringLiteral(R"re(^[:/.#]|[{};]\s*$|^\w+://|^%\d$)re"));
    return !technical.match(literal).hasMatch();
}

// "file:line: literal" for every user-facing literal handed to a display call.
QStringList literalsShown(const QString &source, const QString &origin)
{
    // An escape is consumed as a pair, so a literal with an escaped quote inside stays whole.
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    // Done before the scan, so that a commented-out call or an object name inside a display call
    // is not taken for a shown text.
    const QString code = withoutCommentsAndKeys(source);
    QStringList found;
    QRegularExpressionMatchIterator calls = displayCall().globalMatch(code);
    // Nested display calls are each examined: in warning(this, tr("Delete")) the literal is found
    // for both, so one text may be listed twice. The tests only ask whether the list is empty.
    while (calls.hasNext()) {
        const QRegularExpressionMatch call = calls.next();
        const QString arguments = argumentsAt(code, call.capturedEnd() - 1);
        QRegularExpressionMatchIterator texts = literal.globalMatch(arguments);
        while (texts.hasNext()) {
            const QString text = texts.next().captured(1);
            if (isUserFacing(text)) {
                const qsizetype line = code.left(call.capturedStart()).count(QLatin1Char('\n')) + 1;
                found.append(QStringLiteral("%1:%2: \"%3\"").arg(origin).arg(line).arg(text));
            }
        }
    }
    return found;
}

TEST(PageLiteralsTest, TheScanTellsKeysFromTexts)
{
    struct Case {
        const char *code;
        bool flagged;
    };
    // The case in two lines shows that arguments are followed across line breaks and adjacent
    // literals. "Save button" reads like a text but is not flagged, because setObjectName does not
    // display it.
    const std::vector<Case> cases {
        {R"re(m_title->setText(QStringLiteral("Add a property"));)re", true},
        {R"re(auto *b = new QPushButton(QStringLiteral("Save"), this);)re", true},
        {R"re(box->setPlaceholderText(u"Search tenants"_s);)re", true},
        {R"re(QMessageBox::warning(this, tr("Delete"), tr("Really delete?"));)re", true},
        {"label->setText(\n    QStringLiteral(\"Two\"\n        \" lines\"));", true},
        {R"re(m_title->setText(context.text(QStringLiteral("addProperty")));)re", false},
        {R"re(m_title->setText(text(QStringLiteral("routeNotFoundMessage"), {location}));)re", false},
        {R"re(new QLabel(kitText(QStringLiteral("appName")), this);)re", false},
        {R"re(button->setObjectName(QStringLiteral("Save button"));)re", false},
        {R"re(label->setText(QString::number(count) + QStringLiteral(" · "));)re", false},
        {R"re(label->setText(QStringLiteral("%1").arg(name));)re", false},
        {R"re(// label->setText(QStringLiteral("Old text"));)re", false},
        {R"re(label->setStyleSheet(QStringLiteral("QLabel { color: red; }"));)re", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!literalsShown(QString::fromUtf8(c.code), QStringLiteral("case")).isEmpty(), c.flagged)
            << c.code;
}

// Where pages and the widgets of pages live, and the frame's own pages.
QStringList pageSources()
{
    const QDir app(testsupport::besideTests(TAVENOR_SOURCE_DIR "/app"));
    QStringList files;
    QDirIterator it(app.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
        QDirIterator::Subdirectories);
    // The folder part is not tied to the end of the path, so files in deeper folders below pages
    // or widgets count too, while the splash screen and the router pages are matched by file name.
    static const QRegularExpression pageFolder(QStringLiteral(
        R"re(/features/[^/]+/presentation/(pages|widgets)/|/presentation/splash_screen\.cpp$|/config/router/[^/]*page\.cpp$)re"));
    while (it.hasNext()) {
        const QString path = it.next();
        if (pageFolder.match(path).hasMatch())
            files.append(path);
    }
    // QDirIterator promises no order, so sorting keeps the reports the same from run to run.
    files.sort();
    return files;
}

TEST(PageLiteralsTest, PagesShowNoLiteralText)
{
    const QStringList files = pageSources();
    // A moved folder or a wrong pattern would give an empty list, and the test would then pass
    // without having read a single file.
    ASSERT_FALSE(files.isEmpty());
    QStringList found;
    for (const QString &path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // Findings of all files are gathered and judged once at the end, so one run names every
        // text to move.
        found += literalsShown(QString::fromUtf8(file.readAll()),
            QDir(testsupport::besideTests(TAVENOR_SOURCE_DIR)).relativeFilePath(path));
    }
    EXPECT_TRUE(found.isEmpty()) << "texts to move into the translation tables:\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

TEST(PageLiteralsTest, EveryKeyAPageShowsIsInBothTables)
{
    const TranslationTable english = LocaleSettings::loadBundledTable(AppLocale::en);
    const TranslationTable amharic = LocaleSettings::loadBundledTable(AppLocale::am);
    QStringList missing;
    for (const QString &path : pageSources()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The source is scanned as it is, with its comments, so a key in a commented-out lookup
        // must exist as well.
        const QString source = QString::fromUtf8(file.readAll());
        QRegularExpressionMatchIterator keys = keyCall().globalMatch(source);
        while (keys.hasNext()) {
            const QString key = keys.next().captured(1);
            // A literal of another form, such as one with a space, is not looked up as a key.
            if (!keyForm().match(key).hasMatch())
                continue;
            // Each language is tried on its own, so a key found only in the English table is still
            // reported for "am" unless the fallback texts have it in that language.
            for (const auto &[table, language] :
                {std::pair {&english, QStringLiteral("en")}, std::pair {&amharic, QStringLiteral("am")}})
                if (!table->find(key) && !SlangUtils::fallbackText(language, key))
                    missing.append(
                        QStringLiteral("%1 (%2) in %3").arg(key, language, QFileInfo(path).fileName()));
        }
    }
    // An entry holds key, language and file name, so a key used several times in one file is
    // listed once for each language that lacks it.
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

} // namespace
