/*
 * Builds a card's menu entries from its callbacks and flags, and hosts the menu behind a round 38
 * px trigger. The menu widget creates the trigger; this class fixes its size and takes over its
 * painting through an event filter. The entries are made once, in the constructor, so a change of
 * options needs a new widget.
 */
#include "features/properties/presentation/widgets/cards/property_popup_menu.h"

#include "config/theme/app_theme.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/cards/property_tile_colors.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "i18n/translations.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace properties {

namespace {

// The lookup hands back the key itself when there is no translation, so that case is caught and
// replaced with plain English instead of showing the raw key.
QString publicListingText()
{
    const QString key = QStringLiteral("managePublicListing");
    const QString text = SlangUtils::tr(key);
    return text == key ? QStringLiteral("Public listing") : text;
}

} // namespace

// Tenant, lease, ledger and delete are in the list whatever the options hold, while edit and
// public listing need their callback. With neither of those two the list has four entries, with
// both it has six.
QList<core::CraftedMenuEntry> PropertyPopupMenu::entries(const Options &o)
{
    using core::CraftedMenuEntry;
    QList<CraftedMenuEntry> list;
    const auto tr = [](const char *key) { return SlangUtils::tr(QString::fromLatin1(key)); };
    if (o.onEdit)
        list << CraftedMenuEntry::item(
            tr("editProperty"), o.onEdit, TileIcon::edit, false, false, QStringLiteral("edit"));
    // Label and icon switch together on the flag, while the callback and the closing "tenant"
    // string stay the same in both cases. The lease entry works the same way.
    list << CraftedMenuEntry::item(tr(o.hasTenant ? "editTenant" : "addTenant"), o.onTenant,
        o.hasTenant ? TileIcon::personSearch : TileIcon::personAdd, false, false, QStringLiteral("tenant"));
    list << CraftedMenuEntry::item(tr(o.hasLease ? "editLease" : "addLease"), o.onLease,
        o.hasLease ? TileIcon::editDocument : TileIcon::handshake, false, false, QStringLiteral("lease"));
    list << CraftedMenuEntry::item(
        tr("ledger"), o.onLedger, TileIcon::menuBook, false, false, QStringLiteral("ledger"));
    if (o.onPublicListing)
        list << CraftedMenuEntry::item(publicListingText(), o.onPublicListing, TileIcon::globe, false, false,
            QStringLiteral("publicListing"));
    list << CraftedMenuEntry::item(
        tr("delete"), o.onDelete, TileIcon::deleteForever, false, true, QStringLiteral("delete"));
    return list;
}

PropertyPopupMenu::PropertyPopupMenu(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    core::CraftedMenuOptions menu;
    menu.entries = entries(m_options);
    menu.triggerIcon = TileIcon::moreVertical;
    menu.tooltip = m_options.propertyName.isEmpty()
        ? QStringLiteral("moreActions")
        : SlangUtils::tr(QStringLiteral("propertyMoreActions"), {m_options.propertyName});
    menu.offset = {-8, 10};
    m_menu = new core::CraftedMenu(menu, this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_menu);
    // The same size as sizeHint and the trigger, so a layout can neither stretch nor squeeze the
    // circle into an oval.
    setFixedSize(38, 38);
    if (QAbstractButton *button = trigger()) {
        button->setFixedSize(38, 38);
        button->setCursor(Qt::PointingHandCursor);
        // From here on the trigger's paint events pass through eventFilter before the button sees
        // them.
        button->installEventFilter(this);
    }
}

// Null when the menu has no trigger, so callers test the result before they use it.
QAbstractButton *PropertyPopupMenu::trigger() const
{
    return m_menu->triggers().isEmpty() ? nullptr : m_menu->triggers().first();
}

// Takes just the trigger's paint events and sends all others to the base class, so clicks, hover
// and focus still work as the button defines them.
bool PropertyPopupMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || watched != trigger())
        return QWidget::eventFilter(watched, event);
    auto *button = trigger();
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    // Painting on another widget is allowed here because the filter runs inside that widget's own
    // paint event.
    QPainter p(button);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(button->rect()).adjusted(1, 1, -1, -1);
    // The dark variant comes first, whatever the theme; then a light theme gets plain white. What
    // is left is a dark theme, with the low container colour or, when that is 0, the surface
    // colour, at 92%.
    const QRgb fill = m_options.dark ? 0xFF191919
        : !theme.isDark()            ? 0xFFFFFFFF
                          : withAlpha(s.surfaceContainerLow ? s.surfaceContainerLow : s.surface, 0.92);
    const QRgb outline = m_options.bordered ? withAlpha(s.outlineVariant, 0.72) : 0;
    core::KitPaint::roundedBox(p, box, box.width() / 2, fill, outline, outline ? 1 : 0);
    // A held trigger gets a 12% tint and a hovered one 6%, never both.
    if (button->underMouse() || button->isDown())
        core::KitPaint::roundedBox(
            p, box, box.width() / 2, withAlpha(s.onSurface, button->isDown() ? 0.12 : 0.06));
    if (button->hasFocus())
        core::KitPaint::roundedBox(p, box, box.width() / 2, 0, s.primary, 2);
    core::KitPaint::icon(p, box, TileIcon::moreVertical, 22, m_options.dark ? 0xFFFFFFFF : s.onSurface);
    // Returning true stops the event, so the button does not paint its own look over this one.
    return true;
}

} // namespace properties
