/*
 * Builds the labels, icon lines, buttons and sheets the contract ledger is drawn with, and does
 * its rounding of money. The text pieces go through label(), which wraps the text and hands style
 * and colour on as functions of the theme. Newly made labels, lines and buttons have no parent
 * unless one is passed, so the caller must place them.
 */
#include "features/ledger/presentation/widgets/payments/contract_ledger_parts.h"

#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_modal_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace lease::ledgerparts {

QLabel *label(const QString &text, core::StyleOf style, core::ColorOf color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    core::followTextLook(l, std::move(style), std::move(color));
    return l;
}

QLabel *bodyText(const QString &text, QWidget *parent)
{
    return label(
        text, [](const Theme &t) { return t.text.bodyMedium; },
        [](const Theme &t) { return t.scheme.onSurfaceVariant; }, parent);
}

QWidget *iconLine(char32_t icon, const QString &text, const QString &name)
{
    auto *line = new QWidget;
    line->setObjectName(name);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *glyph = new QLabel(QString::fromUcs4(&icon, 1));
    glyph->setObjectName(name + QStringLiteral("-icon"));
    QFont glyphFont(core::KitIcon::family());
    glyphFont.setPixelSize(16);
    glyph->setFont(glyphFont);
    glyph->setFixedSize(16, 16);
    core::followTheme(glyph, [glyph] {
        QPalette palette = glyph->palette();
        palette.setColor(QPalette::WindowText, core::qc(core::KitTheme::current().scheme.primary));
        glyph->setPalette(palette);
    });
    row->addWidget(glyph, 0, Qt::AlignTop);
    row->addWidget(bodyText(text), 1);
    return line;
}

QLabel *errorLine(const QString &text, const QString &name)
{
    auto *l = label(
        text, [](const Theme &t) { return t.text.bodyMedium; },
        [](const Theme &t) { return t.scheme.error; });
    l->setObjectName(name);
    l->setContentsMargins(8, 8, 8, 8);
    return l;
}

QPushButton *button(const QString &text, const QString &name, bool outlined)
{
    // Qt reads a single "&" in a button's text as a shortcut mark, so "Rent & fees" is set as
    // "Rent && fees"; the accessible name keeps the plain text.
    auto *b = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    b->setObjectName(name);
    b->setAccessibleName(text);
    b->setMinimumHeight(38);
    if (outlined)
        b->setProperty("kitVariant", QStringLiteral("outlined"));
    return b;
}

// Rounds to the nearest cent instead of cutting off: 19.99 * 100 is 1998.9999999999998 as a double
// and still gives 1999. Halves go away from zero.
qint64 cents(double amount)
{
    return std::llround(amount * 100);
}

QString twoDecimals(double amount)
{
    return QString::number(double(cents(amount)) / 100, 'f', 2);
}

core::CraftedModal *openSheet(
    QWidget *context, QWidget *body, const QString &title, char32_t icon, double maxWidth)
{
    core::CraftedModalOptions options;
    options.title = title;
    options.titleIcon = core::ModalTitleIcon {icon};
    options.maxWidth = maxWidth;
    return core::showCraftedModalBottomSheet(context, body, options);
}

QString failureText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QWidget *lastingOpener(QWidget *from)
{
    QWidget *window = from->window();
    // The shell's scope keeps the sheet clear of its bottom bar, as over the widget itself.
    const core::CraftedBottomSheetShellScope *scope = core::CraftedBottomSheetShellScope::maybeOf(from);
    const QObject *shell = scope ? scope->parent() : nullptr;
    // The walk starts at `from` itself and ends below the window. Without a scope `shell` is null
    // and matches no widget, which leaves the navigator property as the only test.
    for (QWidget *w = from; w && w != window; w = w->parentWidget())
        if (w->property("craftedNavigator").toBool() || w == shell)
            return w;
    return window;
}

} // namespace lease::ledgerparts
