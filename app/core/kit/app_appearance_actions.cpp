#include "core/kit/app_appearance_actions.h"

#include "core/kit/crafted_modal.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "core/kit/preference_rows.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace core {

namespace {

const QString languageGroup = QStringLiteral("language");
const QString themeGroup = QStringLiteral("theme");
const QString aboutAction = QStringLiteral("about");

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

AppAppearanceActions::AppAppearanceActions(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("appearanceActions"));
    setToolTip(kitText(QStringLiteral("showMenu")));
    setAccessibleName(toolTip());
    connect(this, &QAbstractButton::clicked, this, &AppAppearanceActions::openMenu);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void AppAppearanceActions::setCurrent(const QString &language, ThemeMode mode)
{
    m_language = language;
    m_mode = mode;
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
    if (value.startsWith(languageGroup + u'/')) {
        emit languageChosen(value.mid(languageGroup.size() + 1));
    } else if (value.startsWith(themeGroup + u'/')) {
        const auto mode = modeNamed(value.mid(themeGroup.size() + 1));
        if (mode && *mode != m_mode)
            emit themeModeChosen(*mode);
    } else if (value == aboutAction) {
        emit aboutRequested();
    } else if (value == languageGroup || value == themeGroup) {
        openChooser(value);
    }
}

void AppAppearanceActions::openMenu()
{
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("appearanceMenu"));
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    const double width = window() ? window()->width() : 0;
    for (const AppearanceEntry &e : entries(width)) {
        if (e.children.isEmpty()) {
            QAction *a = m_menu->addAction(e.label);
            connect(a, &QAction::triggered, this, [this, value = e.value] { choose(value); });
            continue;
        }
        QMenu *sub = m_menu->addMenu(e.label);
        for (const AppearanceEntry &c : e.children) {
            QAction *a = sub->addAction(c.label);
            a->setCheckable(true);
            a->setChecked(c.selected);
            connect(a, &QAction::triggered, this, [this, value = c.value] { choose(value); });
        }
    }
    const QPoint at = mapToGlobal(QPoint(-8, height() + 10));
    m_menu->popup(at);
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
            if (!m_chooser)
                return;
            QPointer<CraftedModal> modal = m_chooser;
            if (value.startsWith(themeGroup + u'/')) {
                // The theme reveal starts on the uncovered page, once the sheet has gone.
                connect(modal, &CraftedModal::finished, this, [this, value] { choose(value); });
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
        setToolTip(kitText(QStringLiteral("showMenu")));
        setAccessibleName(toolTip());
    }
    QAbstractButton::changeEvent(event);
}

void AppAppearanceActions::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(rect());
    if (underMouse() || isDown())
        KitPaint::roundedBox(
            p, circle, circle.height() / 2, colors::withAlpha(th.scheme.onSurface, isDown() ? 0.1 : 0.06));
    if (hasFocus())
        KitPaint::roundedBox(
            p, circle.adjusted(0.75, 0.75, -0.75, -0.75), circle.height() / 2, 0, th.scheme.primary, 1.5);
    KitPaint::icon(p, circle, NavIcon::moreVertical, 22, th.scheme.onSurface);
}

} // namespace core
