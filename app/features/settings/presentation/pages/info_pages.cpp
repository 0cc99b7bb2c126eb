/*
 * Builds a help page, a page that frames a legal text and the content of an about dialog, and
 * opens the outside links they offer. The two pages hand a build function to the page context's
 * appearance hook; each build deletes the old shell and puts a new one in the same layout, so
 * whatever must outlive a build is kept in members. Outside links pass through one function that
 * checks the scheme first, and a false from it becomes an error toast. Routes inside the
 * application go to the router instead. The dialog takes its contacts from one constant table,
 * while the help page keeps a copy of those it is given.
 */
#include "features/settings/presentation/pages/info_pages.h"

#include "config/router/router.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/flow_layout.h"
#include "core/kit/kit_theme.h"
#include "core/kit/markdown_view.h"
#include "core/kit/preference_rows.h"
#include "features/auth/presentation/widgets/auth_shell.h"
#include "features/settings/presentation/widgets/settings_icons.h"
#include "features/settings/presentation/widgets/settings_rows.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace settings {

namespace {

// Hands out a reference to one static function object, so that the setter assigns to the very
// object openExternalLink reads. It starts empty, which stands for the system's own opener.
std::function<bool(const QUrl &)> &linkOpener()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

// The look is given as functions of the theme instead of fixed values, so it can be worked out
// from whichever theme is handed in. The label has no parent yet; the layout it is added to gives
// it one.
QLabel *textLabel(
    const QString &text, std::function<TextStyle(const Theme &)> style,
    std::function<QRgb(const Theme &)> color = [](const Theme &th) { return th.scheme.onSurface; })
{
    auto *label = new QLabel(text);
    // Without wrapping, a long translated text would set the label's minimum width to the whole
    // line and widen whatever holds it.
    label->setWordWrap(true);
    core::followTextLook(label, std::move(style), std::move(color));
    return label;
}

// Icons are characters of an icon font, so an icon is a text label whose style swaps in that
// family. The size is captured by value because the style function outlives this call.
QLabel *iconLabel(char32_t icon, double size, std::function<QRgb(const Theme &)> color)
{
    return textLabel(
        glyph(icon),
        [size](const Theme &th) {
            TextStyle style = th.text.bodyMedium;
            style.family = core::KitIcon::family();
            style.size = size;
            // Size and height get the same number, 24 for the arrow of the phone row, so the
            // height meant for body text does not carry over to the glyph.
            style.height = size;
            return style;
        },
        std::move(color));
}

// Gives the shell its back button's two answers: whether there is a page to go back to, and going
// there. The router's address is captured, not the context reference, so the router has to outlive
// the shell but the context passed in need not.
auth::AuthShellHost shellHost(const routing::PageContext &context)
{
    auth::AuthShellHost host;
    routing::Router *router = &context.router();
    host.canPop = [router] { return router->canPop(); };
    host.pop = [router] { router->pop(); };
    return host;
}

// A tappable card of the help page: a square of its own colour on the surface.
class SocialCell final : public QAbstractButton {
public:
    // Fills the button with three centred labels; the background and the focus ring come from
    // paintEvent, since QAbstractButton draws nothing itself. The contact is only read here, so
    // what later calls need is copied out of it.
    SocialCell(const SupportContacts::Social &social, const QString &description)
    {
        setObjectName(QStringLiteral("help-social-") + social.platform);
        setAccessibleName(social.platform);
        setAccessibleDescription(description);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The side margins of 10 leave 130 of the 150 for text, and a longer description wraps
        // inside that.
        setFixedSize(150, 150);
        m_accent = social.accent;
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 14, 10, 12);
        column->setSpacing(6);
        // The theme is ignored on purpose: a platform's colour is the same in light and dark. It
        // is captured by value, as the reference to the contact may be gone when the style is
        // asked for again.
        auto *icon = iconLabel(social.icon, 30, [accent = social.accent](const Theme &) { return accent; });
        icon->setAlignment(Qt::AlignCenter);
        // This height and the column's top margin of 14 place the icon exactly over the tinted
        // square in paintEvent, which runs from 14 to 66. Change them together.
        icon->setFixedHeight(52);
        column->addWidget(icon);
        auto *name
            = textLabel(social.platform, [](const Theme &th) { return th.text.titleSmall.withWeight(700); });
        name->setAlignment(Qt::AlignCenter);
        column->addWidget(name);
        auto *line = textLabel(
            description, [](const Theme &th) { return th.text.bodySmall; },
            [](const Theme &th) { return th.scheme.onSurfaceVariant; });
        line->setAlignment(Qt::AlignCenter);
        column->addWidget(line);
        column->addStretch();
        // Lets a press on a label count as a press on the button below it. This has to come after
        // the last label is added, because findChildren finds only those already there.
        for (QLabel *label : findChildren<QLabel *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The colours are read while painting, so a new theme needs no more than a repaint. The
        // empty qOverload picks the update without arguments from its overloads.
        connect(
            &core::KitTheme::instance(), &core::KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    // Draws the card first and the tinted square over it; the labels are child widgets and are
    // painted afterwards, on top of both.
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = core::KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(hasFocus() ? QPen(core::qc(th.scheme.primary), 2) : Qt::NoPen);
        p.setBrush(core::qc(th.scheme.surfaceContainerLow));
        // A pen 2 wide lies half outside the line it follows. Moving the edges in by 1 keeps the
        // focus ring whole: on a cell of 150 the rectangle runs from 1 to 149.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
        // The square is centred across the cell: with a width of 150 it starts at 75 - 26 = 49 and
        // ends at 101.
        const QRectF tint(width() / 2.0 - 26, 14, 52, 52);
        p.setPen(Qt::NoPen);
        p.setBrush(core::qc(colors::withAlpha(m_accent, 0.12)));
        p.drawRoundedRect(tint, 14, 14);
    }

private:
    QRgb m_accent = 0;
};

} // namespace

// The table is made at the first call and lives until the program ends, so the returned reference
// may be kept. Lists are shown in the order written here, and a phone's place gives its line
// number. Each social entry holds the name, the icon's code point, the colour as ARGB, the
// translation key of its description and the page.
const SupportContacts &SupportContacts::standard()
{
    static const SupportContacts contacts {
        QUrl(QStringLiteral("https://tavenor.app")),
        QUrl(QStringLiteral("https://t.me/tavenor_support_bot")),
        {
            {QStringLiteral("LinkedIn"), 0xe8f9, 0xFF0A66C2, QStringLiteral("helpSocialLinkedIn"),
                QUrl(QStringLiteral("https://www.linkedin.com/company/tavenor"))},
            {QStringLiteral("YouTube"), 0xe1c4, 0xFFFF0000, QStringLiteral("helpSocialYouTube"),
                QUrl(QStringLiteral("https://www.youtube.com/@tavenor"))},
            {QStringLiteral("TikTok"), 0xe405, 0xFF000000, QStringLiteral("helpSocialTikTok"),
                QUrl(QStringLiteral("https://www.tiktok.com/@tavenor"))},
            {QStringLiteral("Facebook"), 0xf233, 0xFF1877F2, QStringLiteral("helpSocialFacebook"),
                QUrl(QStringLiteral("https://www.facebook.com/tavenor"))},
            {QStringLiteral("Instagram"), 0xe412, 0xFFE1306C, QStringLiteral("helpSocialInstagram"),
                QUrl(QStringLiteral("https://www.instagram.com/tavenor"))},
            {QStringLiteral("Telegram"), 0xe163, 0xFF0088CC, QStringLiteral("helpSocialTelegram"),
                QUrl(QStringLiteral("https://t.me/tavenor"))},
        },
        {
            {QStringLiteral("+251911000001")},
            {QStringLiteral("+251911000002")},
        },
    };
    return contacts;
}

// Refuses before anything is tried, so a replaced opener also sees only addresses that passed the
// test. A file address, for example, gives false and reaches neither opener.
bool openExternalLink(const QUrl &url)
{
    // Web pages and phone numbers only; nothing local, nothing else.
    const QString scheme = url.scheme().toLower();
    // An address without a scheme has an empty one and is refused by the same comparison.
    if (!url.isValid() || (scheme != u"https" && scheme != u"http" && scheme != u"tel"))
        return false;
    if (linkOpener())
        return linkOpener()(url);
    // True means the system accepted the request, not that the page loaded or the call was placed.
    return QDesktopServices::openUrl(url);
}

// The opener holds for the whole process until the next call. Passing an empty function brings the
// system's opener back.
void setExternalLinkOpener(std::function<bool(const QUrl &)> opener)
{
    linkOpener() = std::move(opener);
}

// The number is set as the path instead of being parsed out of a joined string, so it does not
// pass through URL parsing. The scheme is one openExternalLink lets through.
QUrl phoneLink(const QString &number)
{
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(number);
    return url;
}

// Copies the contacts and the context, since build and the click handlers use them long after this
// call. The constructor itself makes only the empty layout; the content comes from build.
HelpAndSupportPage::HelpAndSupportPage(
    const SupportContacts &contacts, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_contacts(contacts), m_context(context)
{
    setObjectName(QStringLiteral("helpAndSupportPage"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    context.onAppearanceChanged(this, [this] { build(); });
}

// With the list open the line tells how many numbers there are, 2 for the standard contacts;
// closed, it shows the first number so one can be read without unfolding. Without any number the
// closed line is empty.
QString HelpAndSupportPage::phoneSubtitle() const
{
    if (m_expanded)
        return m_context.text(
            QStringLiteral("helpContactOptions"), {QString::number(m_contacts.phones.size())});
    return m_contacts.phones.isEmpty() ? QString() : m_contacts.phones.first().number;
}

// The handler behind every link of this page, so that a refused address and a failure of the
// system are reported alike.
void HelpAndSupportPage::open(const QUrl &url)
{
    if (!openExternalLink(url)) {
        core::ToastOptions toast;
        toast.isError = true;
        m_context.showToast(this, m_context.text(QStringLiteral("cannotOpenUrl")), toast);
    }
}

// Changes the three widgets in place instead of building the page again. The flag is turned first
// because phoneSubtitle and the arrow both read it. The pointers are null until the first build,
// hence the checks.
void HelpAndSupportPage::togglePhones()
{
    m_expanded = !m_expanded;
    if (m_phoneList)
        m_phoneList->setVisible(m_expanded);
    if (m_phoneSubtitle)
        m_phoneSubtitle->setText(phoneSubtitle());
    if (m_phoneArrow)
        m_phoneArrow->setText(glyph(m_expanded ? core::KitIcon::expandLess : core::KitIcon::expandMore));
}

// Makes all widgets anew, as texts are translated while building. Only m_expanded carries over, so
// a list the user closed stays closed. The pointers to the phone row's parts still refer to the
// previous build, so each build has to set them again before it returns.
void HelpAndSupportPage::build()
{
    // On the first run nothing is found, and deleting null does nothing. Later, deleting the shell
    // also takes it out of the layout; otherwise the old and the new one would stand below each
    // other.
    delete findChild<auth::AuthShell *>(QString(), Qt::FindDirectChildrenOnly);
    QList<QWidget *> children;
    children << textLabel(m_context.text(QStringLiteral("helpFollowUs")),
        [](const Theme &th) { return th.text.titleMedium.withWeight(700); });
    auto *grid = new QWidget;
    auto *flow = new core::FlowLayout(grid, 12, 12, false);
    for (const SupportContacts::Social &social : m_contacts.socials) {
        auto *cell = new SocialCell(social, m_context.text(social.descriptionKey));
        // The address is copied into the handler, and the page as context object ends the
        // connection when it goes.
        connect(cell, &QAbstractButton::clicked, this, [this, url = social.page] { open(url); });
        flow->addWidget(cell);
    }
    children << grid;
    auto *quick = textLabel(m_context.text(QStringLiteral("helpQuickActions")),
        [](const Theme &th) { return th.text.titleMedium.withWeight(700); });
    children << quick;

    auto *chat = settingsTileText(SettingsIcon::chat, m_context.text(QStringLiteral("helpLiveChat")),
        m_context.text(QStringLiteral("helpLiveChatSubtitle")), nullptr,
        [this] { open(m_contacts.chatBot); });
    chat->setObjectName(QStringLiteral("help-live-chat"));

    // The arrow is chosen from the flag rather than fixed, because a build may happen after the
    // list was closed.
    auto *arrow = iconLabel(m_expanded ? core::KitIcon::expandLess : core::KitIcon::expandMore, 24,
        [](const Theme &th) { return th.scheme.onSurfaceVariant; });
    m_phoneArrow = arrow;
    auto *phoneHead = settingsTileText(SettingsIcon::phone, m_context.text(QStringLiteral("helpCallUs")),
        phoneSubtitle(), arrow, [this] { togglePhones(); });
    phoneHead->setObjectName(QStringLiteral("help-call-us"));
    // Kept so that togglePhones can change this line without building the tile again.
    m_phoneSubtitle = phoneHead->subtitleLabel();
    // The numbers share one container, so a single setVisible hides them all and the layout gives
    // their room back.
    m_phoneList = new QWidget;
    auto *phones = new QVBoxLayout(m_phoneList);
    phones->setContentsMargins(0, 0, 0, 0);
    phones->setSpacing(8);
    for (qsizetype i = 0; i < m_contacts.phones.size(); ++i) {
        const SupportContacts::Phone &phone = m_contacts.phones[i];
        const QString label = m_context.text(QStringLiteral("helpSupportLine"), {QString::number(i + 1)});
        auto *row = settingsTileText(SettingsIcon::phone, label, phone.number,
            iconLabel(SettingsIcon::callMade, 20, [](const Theme &th) { return th.scheme.primary; }),
            [this, number = phone.number] { open(phoneLink(number)); });
        row->setObjectName(QStringLiteral("help-phone-") + phone.number);
        phones->addWidget(row);
    }
    m_phoneList->setVisible(m_expanded);
    // The header and the numbers share a card, so the list unfolds inside it; the chat has a card
    // of its own.
    children << settingsCard({chat}) << settingsCard({phoneHead, m_phoneList});

    auth::AuthShellOptions options;
    options.title = m_context.text(QStringLiteral("helpAndSupport"));
    options.subtitle = m_context.text(QStringLiteral("helpSupportSubtitle"));
    options.children = children;
    // The first heading keeps apart from the headline as the others do from what is above them.
    options.sectionSpacing = 16;
    options.childSpacing = 12;
    options.maxContentWidth = 1400;
    options.contentAlignment = Qt::AlignTop;
    options.showBackButton = true;
    // The page is the shell's direct parent, which is what lets the next build find and delete it.
    auto *shell = new auth::AuthShell(options, m_context.theme(), shellHost(m_context), this);
    layout()->addWidget(shell);
}

// Every value other than privacyPolicy leads to the terms, so a new kind of document needs its own
// branch here and in the texts of build.
QString LegalPage::assetPath(LegalDocument document)
{
    return document == LegalDocument::privacyPolicy ? QStringLiteral("assets/markdowns/privacy.en.md")
                                                    : QStringLiteral("assets/markdowns/terms.en.md");
}

// The Markdown view is made once here and before build, which puts it into the frame. The first
// build is called directly, and later ones come through the appearance hook.
LegalPage::LegalPage(LegalDocument document, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_document(document), m_context(context)
{
    const bool privacy = document == LegalDocument::privacyPolicy;
    setObjectName(privacy ? QStringLiteral("privacyPolicyPage") : QStringLiteral("serviceTermsPage"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    auto *markdown = new core::MarkdownView(assetPath(document));
    markdown->setObjectName(QStringLiteral("legal-document"));
    // A QPointer, so it turns null should the view be destroyed together with a frame.
    m_markdown = markdown;
    build();
    context.onAppearanceChanged(this, [this] { build(); });
}

void LegalPage::build()
{
    // The document stays, read once; only the frame around it is drawn anew.
    if (m_markdown)
        m_markdown->setParent(this);
    // Has to come after the view is moved to the page: deleting the shell deletes its children,
    // and the document would go with it.
    delete findChild<auth::AuthShell *>(QString(), Qt::FindDirectChildrenOnly);
    const bool privacy = m_document == LegalDocument::privacyPolicy;
    auth::AuthShellOptions options;
    // The document itself is English only; its frame reads in the user's language.
    options.title
        = m_context.text(privacy ? QStringLiteral("privacyPolicy") : QStringLiteral("termsOfService"));
    options.subtitle = m_context.text(
        privacy ? QStringLiteral("privacyPolicySubtitle") : QStringLiteral("termsOfServiceSubtitle"));
    options.children = {m_markdown.data()};
    options.maxContentWidth = 1400;
    options.contentAlignment = Qt::AlignTop;
    options.showBackButton = true;
    layout()->addWidget(new auth::AuthShell(options, m_context.theme(), shellHost(m_context), this));
}

// The label leads and the value follows after one space in each language. An empty version is
// shown as a dash, so the line never ends after the label.
QString AboutAppDialogContent::versionText(const routing::PageContext &context, const QString &version)
{
    return context.text(QStringLiteral("version")) + u' '
        + (version.isEmpty() ? QStringLiteral("—") : version);
}

// The texts are set once, here; unlike the two pages, this content registers no rebuild. Its
// handlers hold their own copies of the context, so the caller's reference need not last.
AboutAppDialogContent::AboutAppDialogContent(const SupportContacts &contacts,
    const routing::PageContext &context, std::optional<QString> version, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutAppDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(10);
    auto *logo = new QLabel;
    logo->setObjectName(QStringLiteral("about-logo"));
    const QPixmap mark(QStringLiteral(":/assets/images/splash.png"));
    // A missing or unreadable image gives a null pixmap, and the info glyph takes its place.
    // Scaling keeps the proportions: an image of 200 by 100 becomes 100 by 50 and is centred in
    // the square.
    if (!mark.isNull())
        logo->setPixmap(mark.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        logo->setText(glyph(SettingsIcon::info));
    logo->setFixedSize(100, 100);
    logo->setAlignment(Qt::AlignCenter);
    // The mark is white: it stands on the primary colour.
    core::followTheme(logo, [logo] {
        logo->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 22px;")
                .arg(core::qc(core::KitTheme::current().scheme.primary).name(QColor::HexArgb)));
    });
    column->addWidget(logo, 0, Qt::AlignHCenter);
    auto *name = textLabel(context.text(QStringLiteral("appName")),
        [](const Theme &th) { return th.text.headlineSmall.withWeight(700); });
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    auto *subtitle = textLabel(
        context.text(QStringLiteral("appSubtitle")), [](const Theme &th) { return th.text.bodyMedium; },
        [](const Theme &th) { return th.scheme.onSurfaceVariant; });
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);

    // An absent version becomes an empty one and so ends as the dash. This one string is shown,
    // copied and returned by shownVersion, which keeps the three alike.
    m_version = versionText(context, version.value_or(QString()));
    auto *chip
        = new QPushButton(glyph(SettingsIcon::info) + u' ' + m_version + u' ' + glyph(SettingsIcon::copy));
    chip->setText(m_version);
    chip->setObjectName(QStringLiteral("about-version"));
    chip->setAccessibleName(m_version);
    chip->setCursor(Qt::PointingHandCursor);
    // Turns null when this content is destroyed. The handlers below test it before they show a
    // toast over the widget.
    QPointer<QWidget> self(this);
    // The whole line is copied, label included, such as "Version 1.2.3" and not the bare number.
    connect(chip, &QPushButton::clicked, this, [self, context, text = m_version] {
        QGuiApplication::clipboard()->setText(text);
        if (self)
            context.showToast(self,
                context.text(QStringLiteral("copied")) + u' ' + context.text(QStringLiteral("version")));
    });
    column->addWidget(chip, 0, Qt::AlignHCenter);

    auto *site = new QPushButton(contacts.website.toString());
    site->setObjectName(QStringLiteral("about-website"));
    site->setAccessibleName(contacts.website.toString());
    site->setFlat(true);
    site->setCursor(Qt::PointingHandCursor);
    core::followTextLook(
        site,
        [](const Theme &th) {
            TextStyle style = th.text.bodyMedium;
            style.weight = 600;
            return style;
        },
        [](const Theme &th) { return th.scheme.primary; });
    // Starts from a copy of the button's font, so it has to follow the call that sets the look.
    QFont underlined = site->font();
    underlined.setUnderline(true);
    site->setFont(underlined);
    // The address is opened first; the widget is tested only on failure, when a toast needs it.
    connect(site, &QPushButton::clicked, this, [self, context, url = contacts.website] {
        if (!openExternalLink(url) && self) {
            core::ToastOptions toast;
            toast.isError = true;
            context.showToast(self, context.text(QStringLiteral("cannotOpenUrl")), toast);
        }
    });
    column->addWidget(site, 0, Qt::AlignHCenter);

    auto *links = new QWidget;
    auto *flow = new core::FlowLayout(links, 8, 8, false);
    links->setMaximumWidth(400);
    // Each entry pairs a translation key with a route. The key also ends the button's object name,
    // so the first one is "about-privacyPolicy".
    const struct {
        const char *key, *route;
    } chips[] = {{"privacyPolicy", "/privacy-policy"}, {"termsOfService", "/terms-service"},
        {"helpAndSupport", "/help-support"}};
    for (const auto &link : chips) {
        const QString label = context.text(QString::fromLatin1(link.key));
        // In a button's text a single & marks a shortcut letter and is not drawn, so it is doubled
        // to appear once. The change is made on a copy, because the accessible name takes the
        // label as it is.
        auto *button = new QPushButton(QString(label).replace(u'&', QStringLiteral("&&")));
        button->setAccessibleName(label);
        button->setObjectName(QStringLiteral("about-") + QString::fromLatin1(link.key));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this,
            [context, route = QString::fromLatin1(link.route)] { context.push(route); });
        flow->addWidget(button);
    }
    column->addWidget(links);
    const int year = core::EthiopianCalendarService::getCurrentDate().year();
    auto *footer = textLabel(
        QStringLiteral("© ") + QString::number(year) + u' ' + context.text(QStringLiteral("appName")),
        [](const Theme &th) { return th.text.bodySmall; },
        [](const Theme &th) { return th.scheme.onSurfaceVariant; });
    footer->setObjectName(QStringLiteral("about-footer"));
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer);
    column->addStretch();
}

// The widget passed in must not be null: its window is read for the height here, and the dialog
// opens over it.
void showAboutAppDialog(QWidget *from, const routing::PageContext &context, std::optional<QString> version)
{
    core::CraftedDialogOptions options;
    options.title = context.text(QStringLiteral("aboutApp"));
    options.icon = SettingsIcon::info;
    options.content = new AboutAppDialogContent(SupportContacts::standard(), context, std::move(version));
    options.maxWidth = 400;
    // At most 85 percent of the window's height, cut to whole pixels: a window 901 high allows
    // 765. Longer content scrolls.
    options.maxHeight = int(from->window()->height() * 0.85);
    options.scrollable = true;
    options.singleConfirm = true;
    options.confirmText = context.text(QStringLiteral("close"));
    auto *dialog = new core::CraftedDialog(options);
    dialog->setObjectName(QStringLiteral("about-dialog"));
    core::CraftedDialog::open(dialog, from, true);
}

} // namespace settings
