/*
 * Checks how a Markdown asset is loaded, coloured from the current theme and wired for links. A
 * view starts in the loading state and reaches loaded or failed only once the event loop runs, so
 * the tests wait on its status before they look at the document. Styling is then read back from
 * the text blocks and fragments of the QTextDocument, both before and after a theme switch. The
 * theme and the link opener are shared by all views, not held by one.
 */
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/markdown_view.h"
#include "gallery.h"
#include "kit_window_test.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

class MarkdownViewTest : public KitWindowTest {
protected:
    MarkdownViewTest() : KitWindowTest({700, 900}) { }
    void TearDown() override
    {
        // The opener is static and outlives the view. CodeBlocksAndLinks sets a lambda that refers
        // to a local list, so it must be dropped before another test can trigger it.
        core::MarkdownView::setLinkOpener({});
        KitWindowTest::TearDown();
    }
    // The fixture's window owns the view. No layout sizes it, hence the explicit resize. It is
    // returned while still loading, so callers wait before reading its content.
    core::MarkdownView *view(const QString &path)
    {
        auto *v = new core::MarkdownView(path, window.get());
        v->resize(600, 800);
        v->show();
        return v;
    }
};

// The character format of the first text of the first block whose text starts with `start`.
QTextCharFormat formatOf(QTextDocument &document, const QString &start, QTextBlockFormat *block = nullptr)
{
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        if (b.text().startsWith(start)) {
            if (block)
                *block = b.blockFormat();
            // Only the first fragment is looked at, so a format that starts later in the block
            // goes unseen.
            return b.begin().fragment().charFormat();
        }
    }
    // Records a failure without stopping the test; the caller goes on with a default format and
    // `block` is left as it was.
    ADD_FAILURE() << "no block " << start.toStdString();
    return {};
}

TEST_F(MarkdownViewTest, LoadsTheShippedDocumentsStyledFromTheTheme)
{
    for (const QString path : {"assets/markdowns/privacy.en.md", "assets/markdowns/terms.en.md"}) {
        auto *v = view(path);
        // Waits for the end of loading, not for success, so a failed load is reported by the next
        // check instead of by a timeout.
        ASSERT_TRUE(waitUntil([&] { return v->status() != core::MarkdownView::Status::loading; }))
            << path.toStdString();
        ASSERT_EQ(v->status(), core::MarkdownView::Status::loaded) << path.toStdString();
        EXPECT_GT(v->heightForWidth(600), 300);
        EXPECT_TRUE(v->browser()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    auto *v = view("assets/markdowns/privacy.en.md");
    ASSERT_TRUE(waitUntil([&] { return v->status() == core::MarkdownView::Status::loaded; }));
    QTextDocument &doc = *v->browser()->document();
    // A copy, so it still holds the earlier colours after the theme switch below.
    const ColorScheme s = core::KitTheme::current().scheme;
    QTextBlockFormat block;
    const QTextCharFormat h1 = formatOf(doc, "Privacy Policy", &block);
    EXPECT_EQ(block.headingLevel(), 1);
    EXPECT_EQ(h1.fontWeight(), 700);
    EXPECT_EQ(h1.foreground().color().rgba(), s.onSurface);
    EXPECT_EQ(formatOf(doc, "What we store").fontWeight(), 700);
    const QTextCharFormat paragraph = formatOf(doc, "Tavenor helps", &block);
    EXPECT_EQ(paragraph.foreground().color().rgba(), colors::withAlpha(s.onSurface, 0.8));
    // The line height is fixed and follows the theme's body size: a size of 16 would give 25.6.
    EXPECT_DOUBLE_EQ(block.lineHeight(), 1.6 * core::KitTheme::current().text.bodyLarge.size);
    EXPECT_EQ(block.lineHeightType(), QTextBlockFormat::FixedHeight);

    // A switch to dark restyles the document.
    core::KitTheme::instance().setTheme(
        AppTheme::dark(core::AppFont::uniformRoundedCondensed, false, AppThemePalette::fallback().darkSeed));
    EXPECT_EQ(formatOf(doc, "Privacy Policy").foreground().color().rgba(),
        core::KitTheme::current().scheme.onSurface);
    // Without a difference between the two colours, the check above would pass even if nothing had
    // been restyled.
    EXPECT_NE(core::KitTheme::current().scheme.onSurface, s.onSurface);
}

TEST_F(MarkdownViewTest, CodeBlocksAndLinks)
{
    QTextDocument doc;
    doc.setMarkdown("See [the site](https://tavenor.example) and [nothing]().\n\n```\nrent = 1200\n```\n",
        QTextDocument::MarkdownDialectGitHub);
    core::MarkdownView::applyTheme(doc);
    QTextBlockFormat code;
    formatOf(doc, "rent = 1200", &code);
    // rgba() is packed as AARRGGBB, so the leading FF also requires an opaque background.
    EXPECT_EQ(code.background().color().rgba(), 0xFFEFF1F3u);
    QTextCharFormat link;
    // A paragraph is split into fragments where its character format changes, so the link text
    // stands as a fragment of its own.
    for (auto it = doc.begin().begin(); !it.atEnd(); ++it) {
        if (it.fragment().text() == "the site")
            link = it.fragment().charFormat();
    }
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.foreground().color().rgba(), core::KitTheme::current().scheme.primary);
    EXPECT_TRUE(link.fontUnderline());
    core::KitTheme::instance().setTheme(
        AppTheme::dark(core::AppFont::uniformRoundedCondensed, false, AppThemePalette::fallback().darkSeed));
    // This document belongs to no view, so the new theme is applied by hand.
    core::MarkdownView::applyTheme(doc);
    formatOf(doc, "rent = 1200", &code);
    EXPECT_EQ(code.background().color().rgba(), 0xFF555555u);

    // A tapped link opens outside; one with an empty address does nothing.
    QList<QUrl> opened;
    core::MarkdownView::setLinkOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    auto *v = view("assets/markdowns/terms.en.md");
    ASSERT_TRUE(waitUntil([&] { return v->status() == core::MarkdownView::Status::loaded; }));
    // The empty address goes first; the list must then hold exactly the second one.
    emit v->browser()->anchorClicked(QUrl());
    emit v->browser()->anchorClicked(QUrl("https://tavenor.example/terms"));
    EXPECT_EQ(opened, QList<QUrl> {QUrl("https://tavenor.example/terms")});
}

TEST_F(MarkdownViewTest, MissingAssetShowsTheErrorLineAndTheNewestPathWins)
{
    auto *v = view("assets/markdowns/missing.md");
    EXPECT_EQ(v->status(), core::MarkdownView::Status::loading);
    ASSERT_TRUE(waitUntil([&] { return v->status() != core::MarkdownView::Status::loading; }));
    EXPECT_EQ(v->status(), core::MarkdownView::Status::failed);
    EXPECT_TRUE(v->errorLabel()->text().startsWith("Error loading content: "));
    EXPECT_EQ(v->errorLabel()->palette().color(QPalette::WindowText).rgba(),
        core::KitTheme::current().scheme.error);
    // A path outside the assets is never read.
    v->setAssetPath("assets/../../etc/hostname");
    ASSERT_TRUE(waitUntil([&] { return v->status() != core::MarkdownView::Status::loading; }));
    EXPECT_EQ(v->status(), core::MarkdownView::Status::failed);

    // Both paths are set before the event loop runs again, so the second request overtakes the
    // first.
    v->setAssetPath("assets/markdowns/none.md");
    v->setAssetPath("assets/markdowns/privacy.en.md");
    ASSERT_TRUE(waitUntil([&] { return v->status() == core::MarkdownView::Status::loaded; }));
    // Gives a late answer for the first path the chance to arrive; it must not turn the loaded
    // view into a failed one.
    drainEvents();
    EXPECT_EQ(v->status(), core::MarkdownView::Status::loaded);
}

TEST_F(MarkdownViewTest, Gallery)
{
    for (bool narrow : {true, false}) {
        Gallery::capture(narrow ? "markdown-narrow" : "markdown-wide", [narrow] {
            auto *scroll = new QScrollArea;
            scroll->resize(narrow ? 390 : 900, 760);
            // The page follows the viewport's width, so the text wraps at 390 or 900 less scroll
            // bar, frame and margins.
            scroll->setWidgetResizable(true);
            auto *page = new QWidget;
            auto *col = new QVBoxLayout(page);
            col->setContentsMargins(16, 16, 16, 16);
            auto *doc = new core::MarkdownView("assets/markdowns/privacy.en.md");
            col->addWidget(doc);
            col->addWidget(new core::MarkdownView("assets/markdowns/missing.md"));
            col->addStretch();
            scroll->setWidget(page);
            scroll->show();
            waitUntil([doc] { return doc->status() == core::MarkdownView::Status::loaded; });
            drainEvents();
            return scroll;
        });
    }
}

} // namespace
