/*
 * Builds the appearance menu from the stored language, theme mode and window width, and turns
 * picks into signals. Slash-separated value strings carry a pick: refreshEntries puts them on the
 * menu items, choose parses them, and openChooser feeds the same strings back from a sheet.
 * Choosing never changes the stored state. The owner has to answer languageChosen or
 * themeModeChosen with setCurrent, which rebuilds the menu so that the selected marks move.
 */
#include "core/kit/app_appearance_actions.h"

#include "core/kit/crafted_modal.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "core/kit/preference_rows.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace core {

namespace {

const QString languageGroup = QStringLiteral("language");
const QString themeGroup = QStringLiteral("theme");
const QString aboutAction = QStringLiteral("about");

// The entry's value is the bare group name, with no slash. As a plain menu item it therefore
// reaches the openChooser branch of choose instead of being read as an option.
AppearanceEntry groupEntry(const QString &group)
{
    return {group, kitText(group), group == languageGroup ? NavIcon::language : NavIcon::theme, false, {}};
}

std::optional<ThemeMode> modeNamed(const QString &name)
{
    for (ThemeMode m : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        if (enumName(m) == name)
            return m;
    return std::nullopt;
}

} // namespace

AppAppearanceActions::AppAppearanceActions(QWidget *parent)
    : QWidget(parent),
      m_menu(new CraftedMenu(
          {.triggerIcon = NavIcon::moreVertical, .tooltip = QStringLiteral("showMenu")}, this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("appearanceActions"));
    setAccessibleName(kitText(QStringLiteral("showMenu")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_menu);
    refreshEntries(true);
}

QAbstractButton *AppAppearanceActions::trigger() const
{
    // value(0) gives null instead of asserting when the menu has no trigger, so callers must check
    // the result.
    return m_menu->triggers().value(0);
}

void AppAppearanceActions::setCurrent(const QString &language, ThemeMode mode)
{
    if (language == m_language && mode == m_mode)
        return;
    m_language = language;
    m_mode = mode;
    refreshEntries(true);
}

void AppAppearanceActions::refreshEntries(bool force)
{
    // Only the side of the 600 limit matters: 599 is narrow, 600 is wide. While a resize stays on
    // one side the menu is left alone. m_wide starts empty and so equals neither side, and callers
    // whose change is not about width must pass force.
    const bool wide = window() && window()->width() >= 600;
    if (!force && m_wide == wide)
        return;
    m_wide = wide;
    const auto toMenu = [this](const AppearanceEntry &e) {
        return CraftedMenuEntry::item(
            e.label, [this, value = e.value] { choose(value); }, e.icon, e.selected, false, e.value);
    };
    QList<CraftedMenuEntry> entries;
    for (const AppearanceEntry &e : this->entries(wide ? 600 : 0)) {
        // An entry without children becomes a directly clickable item. In the narrow form that
        // includes both groups, whose click then opens the sheet.
        if (e.children.isEmpty()) {
            entries.append(toMenu(e));
            continue;
        }
        QList<CraftedMenuEntry> children;
        for (const AppearanceEntry &c : e.children)
            children.append(toMenu(c));
        entries.append(CraftedMenuEntry::submenu(e.label, children, e.value, e.icon));
    }
    m_menu->setEntries(entries);
}

void AppAppearanceActions::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Resizes are sent to the window, not to this widget, hence the filter. Showing again is
    // harmless because Qt keeps one registration per filter object, and a window this widget has
    // since left is ignored by the check in eventFilter.
    if (window() != this)
        window()->installEventFilter(this);
    refreshEntries();
}

bool AppAppearanceActions::eventFilter(QObject *watched, QEvent *event)
{
    // The two forms follow the window across 600.
    if (watched == window() && event->type() == QEvent::Resize)
        refreshEntries();
    return QWidget::eventFilter(watched, event);
}

QList<AppearanceEntry> AppAppearanceActions::groupOptions(
    const QString &group, const QString &language, ThemeMode mode)
{
    if (group == languageGroup) {
        // The language names read the same in every language.
        return {
            {QStringLiteral("language/en"), QStringLiteral("English"), NavIcon::language, language == "en",
                {}},
            {QStringLiteral("language/am"), QStringLiteral("አማርኛ"), NavIcon::language, language == "am", {}},
        };
    }
    QList<AppearanceEntry> out;
    const std::pair<ThemeMode, char32_t> modes[] = {{ThemeMode::system, NavIcon::brightnessAuto},
        {ThemeMode::light, NavIcon::lightMode}, {ThemeMode::dark, NavIcon::darkMode}};
    for (const auto &[m, icon] : modes) {
        const QString name = enumName(m);
        // The lookup key is the mode name with a capital first letter, so "dark" becomes "Dark",
        // while the value keeps the lower-case name that modeNamed compares. The name must not be
        // empty, since its first character is written to.
        QString label = name;
        label[0] = label[0].toUpper();
        out.append({themeGroup + u'/' + name, kitText(label), icon, m == mode, {}});
    }
    return out;
}

QList<AppearanceEntry> AppAppearanceActions::entries(double width) const
{
    AppearanceEntry language = groupEntry(languageGroup);
    AppearanceEntry theme = groupEntry(themeGroup);
    if (width >= 600) {
        language.children = groupOptions(languageGroup, m_language, m_mode);
        theme.children = groupOptions(themeGroup, m_language, m_mode);
    }
    return {language, theme, {aboutAction, kitText(aboutAction), NavIcon::about, false, {}}};
}

void AppAppearanceActions::choose(const QString &value)
{
    // The prefix is tested together with its slash, so a bare "language" falls through to the
    // chooser branch. For "language/en" the cut is at 8 + 1 = 9, which leaves "en".
    if (value.startsWith(languageGroup + u'/')) {
        emit languageChosen(value.mid(languageGroup.size() + 1));
    } else if (value.startsWith(themeGroup + u'/')) {
        // An unknown mode name yields no value and is dropped silently, as is the mode already in
        // use.
        const auto mode = modeNamed(value.mid(themeGroup.size() + 1));
        if (mode && *mode != m_mode)
            emit themeModeChosen(*mode);
    } else if (value == aboutAction) {
        emit aboutRequested();
    } else if (value == languageGroup || value == themeGroup) {
        openChooser(value);
    }
}

void AppAppearanceActions::openChooser(const QString &group)
{
    QList<QWidget *> rows;
    auto *content = new QWidget;
    QList<std::pair<PreferenceOptionRow *, QString>> choices;
    for (const AppearanceEntry &e : groupOptions(group, m_language, m_mode)) {
        auto *row = new PreferenceOptionRow(e.icon, e.label, e.selected);
        row->setObjectName(e.value);
        rows.append(row);
        choices.append({row, e.value});
    }
    auto *panel = new PreferenceOptionsGroup(rows, content);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    const AppearanceEntry head = groupEntry(group);
    CraftedModalOptions options;
    options.title = head.label;
    options.titleIcon = ModalTitleIcon {head.icon};
    m_chooser = showCraftedModalBottomSheet(this, content, options);
    for (const auto &[row, value] : choices) {
        connect(row, &QAbstractButton::clicked, this, [this, value = value] {
            // The sheet may already be destroyed by the time a row is clicked; the QPointer is
            // then null and the click does nothing.
            if (!m_chooser)
                return;
            QPointer<CraftedModal> modal = m_chooser;
            if (value.startsWith(themeGroup + u'/')) {
                // The theme reveal starts on the uncovered page, once the sheet has gone.
                connect(modal, &CraftedModal::finished, this, [this, value] { choose(value); });
                // The finished handler is connected before pop, so the choice is not lost even if
                // the sheet finishes at once.
                modal->pop();
            } else {
                modal->pop();
                choose(value);
            }
        });
    }
}

void AppAppearanceActions::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        setAccessibleName(kitText(QStringLiteral("showMenu")));
        // The width has not changed here, so without force the early return would leave the labels
        // in the old language.
        refreshEntries(true);
    }
    QWidget::changeEvent(event);
}

} // namespace core
