#pragma once

#include "config/theme/app_color_scheme.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace core {
class AppPreferenceSwitch;
}

namespace settings {

class SettingsBloc;

// One palette choice: a 44-pixel swatch on a small card, outlined in the on-surface colour and
// checked when selected.
class ThemeChoiceButton : public QAbstractButton {
    Q_OBJECT
public:
    ThemeChoiceButton(const ThemePaletteChoice &choice, QWidget *parent = nullptr);
    const ThemePaletteChoice &choice() const { return m_choice; }
    void show(bool selected, bool pinExactPrimary);
    bool isSelected() const { return m_selected; }
    QRgb swatchColor() const;
    // Black on a swatch whose relative luminance is above 0.179, else white.
    QRgb checkColor() const;
    static double relativeLuminance(QRgb color);
    QSize sizeHint() const override { return {56, 56}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemePaletteChoice m_choice;
    bool m_selected = false;
    bool m_pin = false;
};

// The theme colour sheet's content: the two accent switches, then the palette in its three groups.
// It follows the settings controller and sends each choice to it; a picked colour closes the sheet.
class ThemeColorOptions : public QWidget {
    Q_OBJECT
public:
    ThemeColorOptions(
        SettingsBloc &bloc, std::function<QString(const QString &)> text, QWidget *parent = nullptr);
    QList<ThemeChoiceButton *> choices() const { return m_choices; }
    core::AppPreferenceSwitch *accentsSwitch() const { return m_accents; }
    core::AppPreferenceSwitch *exactSwitch() const { return m_exact; }

signals:
    void chosen();

private:
    void follow();

    SettingsBloc &m_bloc;
    QList<ThemeChoiceButton *> m_choices;
    core::AppPreferenceSwitch *m_accents;
    core::AppPreferenceSwitch *m_exact;
};

void showThemeColorSheet(QWidget *from, SettingsBloc &bloc, std::function<QString(const QString &)> text);

} // namespace settings
