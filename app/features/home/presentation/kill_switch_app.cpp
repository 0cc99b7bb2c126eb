/*
 * Decides at start-up whether the release may run, and builds the screen that replaces the program
 * when it may not. The check turns failures into "no result", so only a clear kill-switch answer
 * leads to the screen. The screen keeps its own theme, derived from the desktop's dark or light
 * state, and pushes it to the shared kit theme and the window frame. The constructor builds the
 * fixed parts once, while the styling step runs again on each theme change and makes the two
 * buttons anew.
 */
#include "features/home/presentation/kill_switch_app.h"

#include "core/crash_reporter.h"
#include "core/frame/desktop_app_frame.h"
#include "core/frame/system_color_scheme.h"
#include "core/kit/kit_theme.h"
#include "core/kit/tile_action_button.h"
#include "core/service_registry.h"
#include "features/home/presentation/widgets/update_dialog.h"
#include "i18n/translations.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTextStream>
#include <QVBoxLayout>

namespace home {

namespace {

// The screen's own primaries: blue in light, blue accent in dark.
constexpr QRgb lightPrimary = 0xFF2196F3;
constexpr QRgb darkPrimary = 0xFF448AFF;

QLabel *centredText(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

QCoro::Task<std::optional<app_version::AppVersionCheckResult>> switchedOffRelease(
    core::ServiceRegistry &registry)
{
    // The block covers both the lookup in the registry and the awaited call, so a missing
    // registration that throws is treated like a failed check.
    try {
        std::shared_ptr<app_version::CheckAppVersionUseCase> check
            = registry.get<app_version::CheckAppVersionUseCase>();
        core::Result<app_version::AppVersionCheckResult> answer = co_await check->call();
        // A failure that comes back as a value ends here: it is printed, not sent to the crash
        // reporter, and start-up goes on.
        if (!answer) {
            QTextStream(stdout) << "⚠️ CRITICAL: Version check failed on startup: "
                                << answer.error().customErrorMessage << Qt::endl;
            co_return std::nullopt;
        }
        // Other statuses, such as an available update, fall through to the empty result at the
        // end; they do not block the start.
        if (answer->status == app_version::AppVersionStatus::killSwitch)
            co_return *answer;
    } catch (const std::exception &error) {
        QTextStream(stdout) << "⚠️ Version check failed with exception: " << error.what() << Qt::endl;
        core::CrashReporter::instance().captureException(QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// The widget is made without a parent, so the caller owns it. The translated fallback stands in
// only for an absent message; an empty one is shown as it is.
KillSwitchApp *KillSwitchApp::forResult(
    const app_version::AppVersionCheckResult &result, KillSwitchServices services)
{
    return new KillSwitchApp(result.message.value_or(SlangUtils::tr(QStringLiteral("appVersionDisabled"))),
        result.downloadUrl, std::move(services));
}

// The second argument pins the primary colour, so the constants above are used exactly as given.
Theme KillSwitchApp::themeFor(bool dark)
{
    const core::AppFont font = core::AppFont::uniformRoundedCondensed;
    return dark ? AppTheme::dark(font, true, darkPrimary) : AppTheme::light(font, true, lightPrimary);
}

KillSwitchApp::KillSwitchApp(
    QString message, std::optional<QString> downloadUrl, KillSwitchServices services, QWidget *parent)
    : QWidget(parent), m_downloadUrl(std::move(downloadUrl)), m_services(std::move(services))
{
    setObjectName(QStringLiteral("killSwitchApp"));
    // Empty entries are filled in once here, so the later calls need no check; calling an empty
    // std::function would throw. The dark-mode source must be in place before the theme is worked
    // out below.
    if (!m_services.openLink)
        m_services.openLink = openWebPage;
    if (!m_services.exitApplication)
        m_services.exitApplication = [] { QCoreApplication::exit(0); };
    if (!m_services.systemIsDark)
        m_services.systemIsDark = [] { return core::SystemColorScheme::instance().isDark(); };
    m_theme = themeFor(m_services.systemIsDark());
    // The shared kit theme is set before the child widgets are made, so they are built under this
    // screen's theme, not the default one.
    core::KitTheme::instance().setTheme(m_theme);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("killSwitchContent"));
    m_content->setAutoFillBackground(true);
    // The column has a stretch at each end, which keeps the icon, texts and buttons in the
    // vertical middle of the window.
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    m_icon = centredText(m_content);
    m_icon->setText(QString::fromUcs4(&systemUpdateIcon, 1));
    // The icon is a font glyph in a label, so the selection that centredText() allows is taken
    // away again, and the accessible name gives screen readers words for it.
    m_icon->setTextInteractionFlags(Qt::NoTextInteraction);
    m_icon->setAccessibleName(QStringLiteral("Update Required"));
    m_title = centredText(m_content);
    m_title->setObjectName(QStringLiteral("killSwitchTitle"));
    m_title->setText(QStringLiteral("Update Required"));
    m_message = centredText(m_content);
    m_message->setObjectName(QStringLiteral("killSwitchMessage"));
    m_message->setText(message);
    column->addStretch();
    column->addWidget(m_icon);
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addSpacing(8);
    // The buttons are made by applyLook(), which places them here.
    column->addStretch();

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_frame = new core::DesktopAppFrame(m_content, {}, m_theme, this);
    box->addWidget(m_frame);
    // Needs the labels and the column, and adds the buttons, so it comes after all of them.
    applyLook();
    connect(&core::SystemColorScheme::instance(), &core::SystemColorScheme::changed, this,
        &KillSwitchApp::applySystemScheme);
}

void KillSwitchApp::applySystemScheme()
{
    const Theme next = themeFor(m_services.systemIsDark());
    // A desktop signal that leaves the theme equal stops here; going on would delete and rebuild
    // the buttons for nothing, losing the keyboard focus on them.
    if (next == m_theme)
        return;
    m_theme = next;
    core::KitTheme::instance().setTheme(m_theme);
    m_frame->setTheme(m_theme);
    applyLook();
}

void KillSwitchApp::upgrade()
{
    // Without a link, or with one of blanks only, the button stays visible but does nothing: "  "
    // trims to an empty string and returns here.
    if (!m_downloadUrl || m_downloadUrl->trimmed().isEmpty())
        return;
    // A link that cannot be opened changes nothing on the screen.
    m_services.openLink(QUrl(m_downloadUrl->trimmed()));
}

// Repaints the labels in place but replaces the buttons, whose colours are passed in as options
// when they are constructed. It runs once from the constructor and again for each new theme.
void KillSwitchApp::applyLook()
{
    const Theme &th = m_theme;
    QPalette page = m_content->palette();
    page.setColor(QPalette::Window, core::qc(th.scheme.surface));
    m_content->setPalette(page);
    auto paint = [](QLabel *label, const TextStyle &style, QRgb color) {
        label->setFont(style.font());
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, core::qc(color));
        label->setPalette(palette);
    };
    TextStyle icon = th.text.bodyMedium;
    icon.family = core::KitIcon::family();
    icon.size = icon.height = 80;
    paint(m_icon, icon, th.semantic.warning);
    paint(m_title, th.text.headlineSmall.withSize(24).withWeight(700), th.scheme.onSurface);
    TextStyle body = th.text.bodyLarge.withSize(16);
    body.height = 24;
    paint(m_message, body, th.scheme.onSurfaceVariant);

    auto *column = static_cast<QVBoxLayout *>(m_content->layout());
    // On the first run both pointers are null and delete does nothing. Later, deleting a button
    // also takes it out of the column, so the count used below is the same on each run.
    delete m_upgrade;
    delete m_exit;
    core::TileActionButton::Options upgradeOptions;
    upgradeOptions.label = QStringLiteral("UPGRADE NOW");
    upgradeOptions.backgroundColor = th.scheme.primary;
    upgradeOptions.labelColor = th.scheme.onPrimary;
    upgradeOptions.showBorder = false;
    upgradeOptions.fullWidth = true;
    upgradeOptions.height = 48;
    upgradeOptions.fontWeight = 700;
    m_upgrade = new core::TileActionButton(upgradeOptions, m_content);
    m_upgrade->setObjectName(QStringLiteral("killSwitchUpgrade"));
    connect(m_upgrade, &QAbstractButton::clicked, this, &KillSwitchApp::upgrade);
    core::TileActionButton::Options exitOptions;
    exitOptions.label = QStringLiteral("Exit App");
    exitOptions.labelColor = th.scheme.primary;
    exitOptions.showBorder = false;
    exitOptions.fullWidth = true;
    exitOptions.height = 44;
    m_exit = new core::TileActionButton(exitOptions, m_content);
    m_exit->setObjectName(QStringLiteral("killSwitchExit"));
    connect(m_exit, &QAbstractButton::clicked, this, [this] { m_services.exitApplication(); });
    // After the message and its spacing, before the closing stretch.
    const int at = column->count() - 1;
    // The column holds six items at this point: stretch, icon, title, message, spacing, stretch.
    // That makes the position 5, so the buttons land at 5 and 6 and the closing stretch moves to
    // 7.
    column->insertWidget(at, m_upgrade);
    column->insertWidget(at + 1, m_exit);
    // The order belongs to the widgets, so it is set again for each new pair.
    setTabOrder(m_upgrade, m_exit);
}

} // namespace home
