/*
 * Builds the content of a bottom sheet in which the user picks a theme colour and sets two accent
 * options. Data runs in a loop: a click sends an event to the settings controller, and the
 * controls change only when its stateChanged signal makes follow() copy the new settings into
 * them. Each swatch button paints itself from its palette choice, the current theme's brightness
 * and the exact-accent setting. Picking a colour also emits chosen, which the function that opens
 * the sheet uses to close it.
 */
#include "features/settings/presentation/widgets/theme_color_sheet.h"

#include "core/kit/crafted_modal.h"
#include "core/kit/flow_layout.h"
#include "core/kit/kit_theme.h"
#include "core/kit/preference_rows.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/settings/presentation/widgets/settings_icons.h"
#include "features/settings/presentation/widgets/settings_rows.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace settings {

ThemeChoiceButton::ThemeChoiceButton(const ThemePaletteChoice &choice, QWidget *parent)
    : QAbstractButton(parent), m_choice(choice)
{
    setObjectName(QStringLiteral("theme-choice-") + choice.name);
    setToolTip(choice.name);
    setAccessibleName(choice.name);
    setCheckable(true);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The swatch and card colours depend on the current theme, so a theme change needs a repaint
    // even when the selection stays the same.
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

// Hides QWidget::show(), so a call without arguments on this type does not compile. Painting reads
// m_selected, not the button's checked state, so both are set together here.
void ThemeChoiceButton::show(bool selected, bool pinExactPrimary)
{
    m_selected = selected;
    m_pin = pinExactPrimary;
    setChecked(selected);
    update();
}

QRgb ThemeChoiceButton::swatchColor() const
{
    return m_choice.swatch(core::KitTheme::current().brightness, m_pin);
}

double ThemeChoiceButton::relativeLuminance(QRgb color)
{
    // Undoes the sRGB curve before weighting. A channel value of 10 or less takes the linear
    // branch (10 / 255 is about 0.0392), 11 and above the power branch. The weights sum to 1, so
    // white gives 1 and black 0.
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(color)) + 0.7152 * channel(qGreen(color)) + 0.0722 * channel(qBlue(color));
}

QRgb ThemeChoiceButton::checkColor() const
{
    // At about 0.179 black and white have equal contrast with the swatch: 1.05 / 0.229 and 0.229 /
    // 0.05 are both near 4.58. Mid grey 0x808080 has a luminance of about 0.216 and so gets a
    // black check.
    return relativeLuminance(swatchColor()) > 0.179 ? 0xFF000000 : 0xFFFFFFFF;
}

void ThemeChoiceButton::paintEvent(QPaintEvent *)
{
    const Theme &th = core::KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset leaves room for the outer half of the 2-pixel outline, which would
    // otherwise be clipped at the widget's edge.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(m_selected || hasFocus() ? QPen(core::qc(th.scheme.onSurface), 2) : Qt::NoPen);
    p.setBrush(core::qc(th.isDark() ? th.scheme.surfaceContainerHigh : 0xFFFFFFFF));
    p.drawRoundedRect(card, 14, 14);
    const QRectF swatch(QPointF(card.center().x() - 22, card.center().y() - 22), QSizeF(44, 44));
    p.setPen(QPen(core::qc(th.scheme.outlineVariant), 1));
    p.setBrush(core::qc(swatchColor()));
    p.drawRoundedRect(swatch, 10, 10);
    if (!m_selected)
        return;
    QFont icon = p.font();
    icon.setFamily(core::KitIcon::family());
    icon.setPixelSize(24);
    p.setFont(icon);
    p.setPen(core::qc(checkColor()));
    p.drawText(swatch, Qt::AlignCenter, QString::fromUcs4(&SettingsIcon::check, 1));
}

// The text function is used only while building, so the labels keep the language they were created
// with.
ThemeColorOptions::ThemeColorOptions(
    SettingsBloc &bloc, std::function<QString(const QString &)> text, QWidget *parent)
    : QWidget(parent), m_bloc(bloc)
{
    setObjectName(QStringLiteral("themeColorOptions"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const AppSettings &now = bloc.state().settings;
    // The click handlers test this guarded pointer, so a click after the controller is destroyed
    // sends nothing.
    QPointer<SettingsBloc> target(&bloc);
    m_accents = new core::AppPreferenceSwitch(now.propertyCardAccents);
    m_accents->setObjectName(QStringLiteral("theme-card-accents"));
    m_accents->setAccessibleName(text(QStringLiteral("propertyCardAccents")));
    connect(m_accents, &QAbstractButton::clicked, this, [this, target](bool on) {
        // The click has already flipped the switch, so it is put back until the controller's state
        // confirms the change. From off, on arrives as true: the switch returns to off, true is
        // sent, and follow() turns it on.
        m_accents->setValue(!on);
        if (target)
            target->add(ChangePropertyCardAccents {on});
    });
    m_exact = new core::AppPreferenceSwitch(now.pinExactPrimary);
    m_exact->setObjectName(QStringLiteral("theme-exact-accent"));
    m_exact->setAccessibleName(text(QStringLiteral("keepExactAccentColor")));
    connect(m_exact, &QAbstractButton::clicked, this, [this, target](bool on) {
        m_exact->setValue(!on);
        if (target)
            target->add(ChangeExactAccentColor {on});
    });
    core::AppPreferenceTile::Options accents;
    accents.icon = SettingsIcon::style;
    accents.title = text(QStringLiteral("propertyCardAccents"));
    accents.subtitle = text(QStringLiteral("propertyCardAccentsDescription"));
    accents.trailing = m_accents;
    core::AppPreferenceTile::Options exact;
    exact.icon = SettingsIcon::colorize;
    exact.title = text(QStringLiteral("keepExactAccentColor"));
    exact.subtitle = text(QStringLiteral("keepExactAccentColorDescription"));
    exact.trailing = m_exact;
    column->addWidget(
        settingsCard({new core::AppPreferenceTile(accents), new core::AppPreferenceTile(exact)}));

    const struct {
        ThemePaletteGroup group;
        const char *title;
    } groups[] = {{ThemePaletteGroup::neutral, "neutralThemes"}, {ThemePaletteGroup::accent, "accentColors"},
        {ThemePaletteGroup::monochrome, "monochromeThemes"}};
    for (const auto &group : groups) {
        column->addSpacing(12);
        auto *title = new QLabel(text(QString::fromLatin1(group.title)));
        core::followTextLook(
            title, [](const Theme &th) { return th.text.titleSmall.withWeight(700); },
            [](const Theme &th) { return th.scheme.onSurface; });
        column->addWidget(title);
        column->addSpacing(8);
        auto *grid = new QWidget;
        auto *flow = new core::FlowLayout(grid, 12, 12, false);
        // The whole palette is scanned once per group, so m_choices is ordered by group first and
        // by palette order within it. A choice outside these three groups would get no button.
        for (const ThemePaletteChoice &choice : AppThemePalette::choices()) {
            if (choice.group != group.group)
                continue;
            auto *button = new ThemeChoiceButton(choice);
            // The choice is captured by value, so the handler does not depend on the palette list.
            // The sheet is told to close even if the controller is gone.
            connect(button, &QAbstractButton::clicked, this, [this, target, choice] {
                if (target)
                    target->add(ChangeThemeColor {qint64(choice.lightSeed), qint64(choice.darkSeed)});
                emit chosen();
            });
            flow->addWidget(button);
            m_choices << button;
        }
        column->addWidget(grid);
    }
    column->addStretch();
    connect(&bloc, &core::ControllerBase::stateChanged, this, [this] { follow(); });
    // Must come after the switches and buttons exist, since it touches them all; it also marks the
    // initial selection, as buttons start unselected.
    follow();
}

void ThemeColorOptions::follow()
{
    const AppSettings &now = m_bloc.state().settings;
    m_accents->setValue(now.propertyCardAccents);
    m_exact->setValue(now.pinExactPrimary);
    // Selection is decided by the light seed alone, in dark mode too. The exact-accent flag goes
    // to every button because it can change each swatch's colour.
    for (ThemeChoiceButton *button : m_choices)
        button->show(qint64(button->choice().lightSeed) == now.primaryColorLight, now.pinExactPrimary);
}

void showThemeColorSheet(QWidget *from, SettingsBloc &bloc, std::function<QString(const QString &)> text)
{
    auto *options = new ThemeColorOptions(bloc, text);
    core::CraftedModalOptions modal;
    modal.title = text(QStringLiteral("themeColor"));
    modal.titleIcon = core::ModalTitleIcon {SettingsIcon::palette, std::nullopt, std::nullopt};
    core::CraftedModal *shown = core::showCraftedModalBottomSheet(from, options, modal);
    // The sheet pointer is known only once the sheet has been opened, so the connection follows
    // that call. With options as the context object, it ends when that widget is destroyed.
    QObject::connect(options, &ThemeColorOptions::chosen, options, [shown] { shown->pop(); });
}

} // namespace settings
