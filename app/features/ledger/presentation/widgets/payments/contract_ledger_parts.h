#pragma once

#include "core/kit/kit_theme.h"

#include <QString>

#include <exception>

class QLabel;
class QPushButton;
class QWidget;

namespace core {
class CraftedModal;
}

// The small pieces the contract sections and their sheets are drawn with.
namespace lease::ledgerparts {

QLabel *label(const QString &text, core::StyleOf style, core::ColorOf color, QWidget *parent = nullptr);
QLabel *bodyText(const QString &text, QWidget *parent = nullptr);
// The body text after a small icon in the primary colour (16, 6 apart from the text).
QWidget *iconLine(char32_t icon, const QString &text, const QString &name);
QLabel *errorLine(const QString &text, const QString &name);
// A button whose text's "&" is shown, not taken for a shortcut.
QPushButton *button(const QString &text, const QString &name, bool outlined = true);
qint64 cents(double amount);
QString twoDecimals(double amount);
// A bottom sheet over the context with the title and its icon.
core::CraftedModal *openSheet(
    QWidget *context, QWidget *body, const QString &title, char32_t icon, double maxWidth = 720);
QString failureText(const std::exception &error);
// What a sheet opened from `from` is shown over so that its answer outlives a redraw of the
// ledger: the nearest navigator or app shell above it, else its window.
QWidget *lastingOpener(QWidget *from);

} // namespace lease::ledgerparts
