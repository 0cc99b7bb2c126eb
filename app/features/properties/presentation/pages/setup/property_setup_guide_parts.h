#pragma once

#include <QString>

class QPushButton;
class QWidget;

// What the guide's frame and its step panes share.
namespace properties::guide {

struct StepSpec {
    char32_t icon;
    const char *title;
};
// By step number; step 1 is never current.
inline constexpr StepSpec stepSpecs[] = {
    {0xe766, "setupWelcome"},
    {0xe97a, "properties"},
    {0xf0c5, "selectProperty"},
    {0xe7fe, "setupTenant"},
    {0xe873, "setupLease"},
    {0xef63, "setupPayment"},
    {0xe7f7, "setupReminders"},
    {0xe87a, "setupExplore"},
};
inline constexpr char32_t errorOutline = 0xe001;

QPushButton *button(const QString &name, const QString &text, QWidget *parent);

} // namespace properties::guide
