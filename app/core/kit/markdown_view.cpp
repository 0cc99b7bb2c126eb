/*
 * Loads a Markdown text by its asset path, parses it into a text browser and restyles the result
 * from the current theme. One status decides which of three stacked children is seen: the
 * skeleton, the error line or the browser. setAssetPath starts a load, and its callback either
 * fills the error line or keeps the text and renders it. The source text is kept because a theme
 * change renders it again. Height follows from width: the status picks the child that answers, and
 * a loaded document is laid out at the width asked for.
 */
#include "core/kit/markdown_view.h"

#include "core/kit/kit_asset_store.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QVBoxLayout>

namespace core {

namespace {

// One opener serves all views. It lives inside the function, so it is set up at first use and does
// not depend on the order in which statics are initialised.
std::function<bool(const QUrl &)> &linkOpener()
{
    static std::function<bool(const QUrl &)> opener
        = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

QTextCharFormat charFormat(const TextStyle &style, int weight, QRgb color)
{
    QTextCharFormat f;
    f.setFont(style.withWeight(weight).font());
    f.setForeground(qc(color));
    return f;
}

} // namespace

void MarkdownView::setLinkOpener(std::function<bool(const QUrl &)> opener)
{
    // An empty function brings back the system's opener, so the stored one can be called without a
    // check.
    linkOpener()
        = opener ? std::move(opener) : [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

MarkdownView::MarkdownView(const QString &assetPath, QWidget *parent)
    : QWidget(parent), m_skeleton(new AppSkeletonTextBlock), m_error(new QLabel), m_browser(new QTextBrowser)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_error->setObjectName("markdownError");
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setContentsMargins(16, 16, 16, 16);
    m_browser->setObjectName("markdownDocument");
    m_browser->setFrameShape(QFrame::NoFrame);
    m_browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Left to itself the browser would load a clicked link as its own next page. With this off it
    // only emits anchorClicked, which leads to openLink.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_browser->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_browser->viewport()->setAutoFillBackground(false);
    m_browser->setAutoFillBackground(false);
    // The children were made without a parent; adding them to this widget's layout makes the
    // widget their parent and owner.
    column->addWidget(m_skeleton);
    column->addWidget(m_error);
    column->addWidget(m_browser);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &MarkdownView::openLink);
    // Colours and fonts are written into the document when it is rendered, so a new theme shows
    // only after rendering again. A failed view just takes its error colour and font anew.
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        if (m_status == Status::loaded)
            render();
        else if (m_status == Status::failed)
            showStatus(Status::failed);
    });
    // Comes last because it shows and hides the three children, which must already exist and be
    // laid out.
    setAssetPath(assetPath);
}

void MarkdownView::setAssetPath(const QString &assetPath)
{
    // The generation is still 0 on the first call, so an empty path, equal to the initial member,
    // gets through then. Later the same path is ignored, even after a failed load.
    if (assetPath == m_assetPath && m_generation > 0)
        return;
    m_assetPath = assetPath;
    // Each load takes a number. If path A got 1 and path B then got 2, A's late answer finds 2 in
    // the member and is dropped.
    const quint64 generation = ++m_generation;
    showStatus(Status::loading);
    // The callback may run after the view is gone; the pointer is then null and is tested before a
    // member is touched.
    QPointer<MarkdownView> self(this);
    KitAssetStore::loadText(assetPath, this, [self, generation](std::optional<QString> text, QString error) {
        // A newer path's result replaces this one.
        if (!self || self->m_generation != generation)
            return;
        if (!text) {
            self->m_error->setText(kitText(QStringLiteral("errorLoadingContent"), {error}));
            self->showStatus(Status::failed);
            return;
        }
        self->m_text = *text;
        self->render();
        self->showStatus(Status::loaded);
    });
}

void MarkdownView::showStatus(Status status)
{
    // Set before the geometry update below, since heightForWidth answers according to the status.
    m_status = status;
    m_skeleton->setVisible(status == Status::loading);
    m_error->setVisible(status == Status::failed);
    m_browser->setVisible(status == Status::loaded);
    // Drops the minimum left by an earlier document, which would otherwise hold the skeleton or
    // the error line at that document's height.
    if (status != Status::loaded)
        setMinimumHeight(0);
    QPalette pal = m_error->palette();
    pal.setColor(QPalette::WindowText, qc(KitTheme::current().scheme.error));
    m_error->setPalette(pal);
    m_error->setFont(KitTheme::current().text.bodyMedium.font());
    updateGeometry();
}

// Rewrites block formats and then the fragments within each block. The new character formats do
// not carry over the fixed-pitch mark that inline code is found by, so render() parses the
// Markdown again before each pass.
void MarkdownView::applyTheme(QTextDocument &document)
{
    const Theme &th = KitTheme::current();
    const ColorScheme &s = th.scheme;
    document.setDocumentMargin(0);
    document.setDefaultFont(th.text.bodyLarge.font());
    QTextCursor cursor(&document);
    // Groups the many format changes into one edit, so the document is not laid out after each of
    // them.
    cursor.beginEditBlock();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat bf = block.blockFormat();
        QTextCharFormat cf;
        const int level = bf.headingLevel();
        const bool code = bf.hasProperty(QTextFormat::BlockCodeFence) || bf.nonBreakableLines();
        if (level == 1) {
            cf = charFormat(th.text.headlineMedium, 700, s.onSurface);
        } else if (level == 2) {
            cf = charFormat(th.text.titleLarge, 700, s.onSurface);
        } else if (level == 3) {
            cf = charFormat(th.text.titleMedium, 600, s.onSurface);
        } else if (code) {
            cf = charFormat(th.text.bodyLarge.withSize(16), 400, s.onSurface);
            cf.setFontFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
            bf.setBackground(qc(th.isDark() ? 0xFF555555 : 0xFFEFF1F3));
            bf.setTopMargin(8);
            bf.setBottomMargin(8);
            bf.setLeftMargin(16);
            bf.setRightMargin(16);
        } else {
            cf = charFormat(th.text.bodyLarge, 400, colors::withAlpha(s.onSurface, 0.8));
            // A line height of 1.6 times the type size.
            bf.setLineHeight(1.6 * th.text.bodyLarge.size, QTextBlockFormat::FixedHeight);
        }
        // Deeper headings have been through the last branch above, so they keep its fixed line
        // height and only their character format is replaced.
        if (level > 3)
            cf = charFormat(th.text.titleSmall, 600, s.onSurface);
        // Room between paragraphs and above headings; list items keep the list's own spacing.
        if (level > 0) {
            bf.setTopMargin(block == document.begin() ? 0 : 16);
            bf.setBottomMargin(8);
        } else if (!code && !block.textList()) {
            bf.setBottomMargin(10);
        }
        QTextCursor blockCursor(block);
        // This replaces the whole block format. It began as a copy of the old one, so the heading
        // level and other properties not set here are kept.
        blockCursor.setBlockFormat(bf);
        // Each fragment keeps its own emphasis; links take the primary colour, underlined.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat f = fragment.charFormat();
            QTextCharFormat merged = cf;
            // Bold text in the body gets at least 600: a weight of 500 rises to 600 and 700 stays.
            // Headings already have a weight of their own.
            if (f.fontWeight() > QFont::Normal && level == 0)
                merged.setFontWeight(std::max(f.fontWeight(), 600));
            merged.setFontItalic(f.fontItalic());
            // The format is replaced below, not merged, so the address must be copied or the link
            // could no longer be clicked.
            if (f.isAnchor()) {
                merged.setAnchor(true);
                merged.setAnchorHref(f.anchorHref());
                merged.setForeground(qc(s.primary));
                merged.setFontUnderline(true);
            }
            // Inline code only; a code block already has this family from its format and the
            // background from its block.
            if (f.fontFixedPitch() && !code) {
                merged.setFontFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
                merged.setBackground(qc(th.isDark() ? 0xFF555555 : 0xFFEFF1F3));
            }
            QTextCursor c(&document);
            // Fragment positions count from the start of the document, and changing formats moves
            // no text, so they still hold here.
            c.setPosition(fragment.position());
            c.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(merged);
        }
    }
    cursor.endEditBlock();
}

void MarkdownView::render()
{
    auto *document = m_browser->document();
    document->setMarkdown(m_text, QTextDocument::MarkdownDialectGitHub);
    applyTheme(*document);
    fitHeight();
}

void MarkdownView::fitHeight()
{
    // The document stands at its full height; the page around it scrolls. A minimum height carries
    // that through scroll areas, which do not ask a page for its height at a width.
    const int h = heightForWidth(width() > 0 ? width() : 600);
    m_browser->setFixedHeight(h);
    setMinimumHeight(h);
    updateGeometry();
}

void MarkdownView::openLink(const QUrl &url)
{
    // A link without an address is ignored. The opener's result is not used, so a failed opening
    // passes silently.
    if (url.isEmpty() || !url.isValid() || url.toString().trimmed().isEmpty())
        return;
    linkOpener()(url);
}

int MarkdownView::heightForWidth(int width) const
{
    if (m_status == Status::loading)
        return m_skeleton->sizeHint().height();
    if (m_status == Status::failed)
        return m_error->heightForWidth(width);
    QTextDocument *document = m_browser->document();
    // The browser's own document is measured, so asking for a height also lays it out at that
    // width.
    document->setTextWidth(width);
    // Rounds up and adds two spare pixels: 120.3 becomes 121, then 123.
    return int(std::ceil(document->size().height())) + 2;
}

QSize MarkdownView::sizeHint() const
{
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

void MarkdownView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // fitHeight changes the height and so causes further resizes; reacting to the width alone
    // keeps it from calling itself again and again.
    if (m_status == Status::loaded && event->oldSize().width() != width())
        fitHeight();
}

} // namespace core
