/*
 * Checks that a theme set at run time reaches the application, plain Qt controls and the kit's own
 * widgets, and that painted pixels carry the theme's colours. Theme and reduced motion live in one
 * process-wide object, so tests put a known theme in place before they read colours. Where a
 * widget has to react to a switch or be laid out, events are drained before its palette or pixels
 * are read. The pixel tests grab a widget into an image and sample it. The last test covers the
 * display scale, which does not depend on the theme.
 */
#include "core/kit/app_display_scale.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_style.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "gallery.h"
#include "support/event_loop.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QTabBar>

#include <gtest/gtest.h>

namespace {

TEST(KitTheme, SwitchesAtRunTimeWithoutRestart)
{
    Gallery::reset();
    QPushButton button("OK");
    button.show();
    EXPECT_NE(qobject_cast<core::KitStyle *>(QApplication::style()), nullptr);
    QSignalSpy spy(&core::KitTheme::instance(), &core::KitTheme::themeChanged);
    const Theme dark = AppTheme::dark(core::AppFont::inter, false, 0xFF000000);
    core::KitTheme::instance().setTheme(dark);
    // Checked before any events run, so the signal has to be sent from within `setTheme`, and
    // exactly once.
    EXPECT_EQ(spy.count(), 1);
    drainEvents();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor::fromRgba(dark.scaffoldBackground));
    // The button has no palette of its own, so it shows whether the application-wide change
    // reaches a widget that already exists.
    EXPECT_EQ(button.palette().color(QPalette::Window), QColor::fromRgba(dark.scaffoldBackground));
    EXPECT_EQ(QApplication::font().families().front(), "Inter");
    // The same theme again changes nothing.
    core::KitTheme::instance().setTheme(dark);
    EXPECT_EQ(spy.count(), 1);
    core::KitTheme::instance().setReducedMotion(true);
    // Reduced motion turns a duration into 0, so animations timed this way finish at once.
    EXPECT_EQ(core::KitTheme::instance().duration(200), 0);
    core::KitTheme::instance().setReducedMotion(false);
    EXPECT_EQ(core::KitTheme::instance().duration(200), 200);
    Gallery::reset();
}

// Widgets built in the light theme and the default font take the dark theme and another font when
// they switch at run time: typed text, captions, dialog texts and accents, sheet titles.
TEST(KitTheme, KitWidgetsFollowARunTimeSwitch)
{
    Gallery::reset();
    // Durations become 0, so the drains below need not outlast an opening or closing animation.
    core::KitTheme::instance().setReducedMotion(true);
    QWidget window;
    // Narrow enough for the modal to open as a bottom sheet; the assertion further down depends on
    // it.
    window.resize(400, 700);
    window.show();
    auto *field = new core::CraftedTextFormField({.suffixText = "ETB"});
    auto *form = new core::CraftedLabel("search", field, &window);
    form->show();
    auto *searchEdit = new QLineEdit;
    core::CraftedSearchBar search(searchEdit, "search");
    core::CraftedDialogOptions o;
    o.title = "Delete";
    o.message = QString("toastWarningDetail");
    o.deduplicate = false;
    // Neither the dialog nor the search bar is ever shown. Their texts must follow the switch all
    // the same, not just when they next appear.
    core::CraftedDialog dialog(o);
    core::CraftedModalOptions sheetOptions;
    sheetOptions.title = QString("search");
    core::CraftedModal *sheet = core::showCraftedModalBottomSheet(&window, new QLabel("x"), sheetOptions);
    ASSERT_FALSE(sheet->opensAsDialog());

    // Brightness, seed and font all differ from what `reset` applied, so a widget still holding
    // its old colour or font cannot pass by chance.
    const Theme dark = AppTheme::dark(core::AppFont::inter, false, AppThemePalette::fallback().darkSeed);
    core::KitTheme::instance().setTheme(dark);
    drainEvents();
    const QColor onSurface = QColor::fromRgba(dark.scheme.onSurface);
    auto colorOf = [](const QWidget *w, QPalette::ColorRole role) { return w->palette().color(role); };
    // `value(0)` gives an empty string for an empty family list, where `front()` would be
    // undefined.
    auto familyOf = [](const QWidget *w) { return w->font().families().value(0); };
    struct Case {
        const char *name;
        const QWidget *widget;
        QPalette::ColorRole role;
        QColor color;
    };
    // Editable fields are read through the `Text` role and labels through `WindowText`. The
    // caption is the surface text colour at 75 % alpha, so comparing it with the plain colour
    // would fail.
    const Case cases[] = {
        {"typed text", field->effectiveController(), QPalette::Text, onSurface},
        {"caption", form->findChild<QLabel *>("caption"), QPalette::WindowText,
            QColor::fromRgba(colors::withAlpha(dark.scheme.onSurface, 0.75))},
        {"search text", searchEdit, QPalette::Text, onSurface},
        {"dialog title", dialog.findChild<QLabel *>("title"), QPalette::WindowText, onSurface},
        {"dialog message", dialog.findChild<QLabel *>("message"), QPalette::WindowText,
            QColor::fromRgba(dark.scheme.onSurfaceVariant)},
        {"sheet title", sheet->sheet()->findChild<core::ElidedText *>("title"), QPalette::WindowText,
            onSurface},
    };
    for (const Case &c : cases) {
        // `findChild` returns null when the object name no longer matches, and the checks below
        // dereference the widget.
        ASSERT_NE(c.widget, nullptr) << c.name;
        EXPECT_EQ(colorOf(c.widget, c.role), c.color) << c.name;
        EXPECT_EQ(familyOf(c.widget), "Inter") << c.name;
    }
    // No accent was set in the options, so the dialog has to take the primary colour of the new
    // theme.
    EXPECT_EQ(dialog.accent(), dark.scheme.primary);
    // The sheet is closed and its pending events run while `window`, which it was opened on, still
    // exists.
    sheet->pop();
    drainEvents();
    Gallery::reset();
}

// Plain Qt controls under the kit's style: a framed field keeps its text off its rounded border, a
// push button writes in the theme's label style.
TEST(KitTheme, StandardControlsTakeTheThemesPaddingAndLabelStyle)
{
    Gallery::reset();
    QWidget window;
    auto *edit = new QLineEdit(&window);
    edit->resize(300, 44);
    auto *button = new QPushButton("OK", &window);
    window.show();
    drainEvents();
    // In an empty field the text cursor stands where typing would begin, so its left edge measures
    // the padding without looking at pixels.
    EXPECT_GE(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), 10);
    // A reference into the current theme, so the theme must not be switched while it is in use.
    const TextStyle &label = core::KitTheme::current().filledButton.text;
    EXPECT_EQ(button->font().pixelSize(), label.font().pixelSize());
    EXPECT_EQ(button->font().weight(), label.font().weight());
}

// A text button draws its label in the primary colour unless it names a colour of its own.
TEST(KitTheme, ATextButtonKeepsTheColourItNames)
{
    Gallery::reset();
    const Theme &t = core::KitTheme::current();
    // Collects each distinct colour in the grabbed button. Smoothed glyph edges add blends, but
    // fully covered pixels keep the exact text colour, so looking for that one value is enough.
    // `grab` renders the button without it being shown.
    const auto inks = [](QPushButton &button) {
        button.setProperty("kitVariant", QStringLiteral("text"));
        button.resize(160, 48);
        QSet<QRgb> seen;
        const QImage picture = button.grab().toImage();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                seen.insert(picture.pixelColor(x, y).rgba());
        return seen;
    };
    // Both buttons carry the same caption, so the colour property is the only difference between
    // them.
    QPushButton plain(QStringLiteral("OVERDUE")), own(QStringLiteral("OVERDUE"));
    own.setProperty("kitTextColor", core::qc(t.scheme.error));
    EXPECT_TRUE(inks(plain).contains(t.scheme.primary));
    const QSet<QRgb> ownInks = inks(own);
    EXPECT_TRUE(ownInks.contains(t.scheme.error));
    // The absence matters as much as the presence: the named colour must replace the primary one,
    // not be drawn along with it.
    EXPECT_FALSE(ownInks.contains(t.scheme.primary));
}

// In dark, a modal's surface stands a surface-container step above its dimmed backdrop.
// Progress bars, sliders and tab bars are drawn in the control and navigation themes' colours.
TEST(KitTheme, APartlyTickedBoxIsDrawnApartFromAnEmptyOne)
{
    QCheckBox empty, partly;
    partly.setTristate(true);
    partly.setCheckState(Qt::PartiallyChecked);
    // Images of different sizes compare as unequal, so a common size is needed for the comparison
    // to say anything about the mark.
    for (QCheckBox *box : {&empty, &partly})
        box->resize(24, 24);
    EXPECT_NE(empty.grab().toImage(), partly.grab().toImage());
}

TEST(KitTheme, ProgressSliderAndTabsInTheirThemes)
{
    Gallery::reset();
    const Theme &th = core::KitTheme::current();
    QWidget window;
    window.resize(400, 300);
    auto *progress = new QProgressBar(&window);
    // The percentage text could otherwise cover a sampled pixel.
    progress->setTextVisible(false);
    progress->setRange(0, 100);
    progress->setValue(50);
    progress->setGeometry(10, 10, 300, 8);
    auto *slider = new QSlider(Qt::Horizontal, &window);
    slider->setRange(0, 100);
    slider->setValue(50);
    slider->setGeometry(10, 40, 300, 30);
    auto *tabs = new QTabBar(&window);
    tabs->addTab("Payments");
    tabs->addTab("Notes");
    tabs->setGeometry(10, 100, 300, tabs->sizeHint().height());
    window.show();
    drainEvents();
    const QImage shot = window.grab().toImage();
    // Converts a point in a widget's own coordinates to the window's and reads it from the single
    // grab. It holds for a device pixel ratio of 1, where image pixels and widget coordinates
    // coincide.
    auto at = [&](const QWidget *w, QPoint p) { return QColor(shot.pixel(w->mapTo(&window, p))); };
    // Colour comparison includes alpha. Rebuilding the theme colour without it matches the opaque
    // colours that `at` returns.
    auto opaque = [](QRgb c) { return QColor(qRed(c), qGreen(c), qBlue(c)); };
    // At 50 of 100 the 300-pixel bar is filled up to x = 150, so x = 75 lies in the filled part
    // and x = 225 in the track; y = 4 is the middle of its 8 pixels.
    EXPECT_EQ(at(progress, {75, 4}), opaque(th.progressColor));
    EXPECT_EQ(at(progress, {225, 4}), opaque(th.progressTrack));
    // The handle stands near the middle at value 50, so x = 40 falls on the active side, at half
    // the slider's height.
    EXPECT_EQ(at(slider, {40, 15}), opaque(th.sliderActive));
    const QRect first = tabs->tabRect(0);
    // The first tab added becomes the current one, so the indicator is expected along its bottom
    // edge.
    EXPECT_EQ(at(tabs, {first.center().x(), first.bottom() - 1}), opaque(th.tabBar.indicator));
    EXPECT_EQ(tabs->font().weight(), th.tabBar.selectedLabel.font().weight());
}

TEST(KitTheme, InDarkAModalStandsApartFromItsBackdrop)
{
    core::KitTheme::instance().setTheme(
        AppTheme::dark(core::AppFont::uniformRoundedCondensed, false, AppThemePalette::fallback().darkSeed));
    core::KitTheme::instance().setReducedMotion(true);
    // At 400 the modal opens as a bottom sheet, as asserted in the switching test; the wide window
    // checks the contrast in a roomier layout.
    for (int width : {1000, 400}) {
        QWidget window;
        window.resize(width, 700);
        window.show();
        core::CraftedModal *m = core::showCraftedModalBottomSheet(&window, new QLabel("x"));
        drainEvents();
        const QImage shot = window.grab().toImage();
        const QRect surface = m->surface()->geometry();
        // Sampled a little in from the left and bottom edges so that the point lies on the surface
        // itself, clear of its border; (5, 5) below is in the window's corner, on the backdrop.
        const int inside = qGray(shot.pixel(surface.left() + 30, surface.bottom() - 10));
        const int backdrop = qGray(shot.pixel(5, 5));
        // Compared as grey levels from 0 to 255, so the test asks for a visible step in lightness
        // without fixing either colour.
        EXPECT_GE(inside - backdrop, 25) << width;
        m->pop();
        drainEvents();
    }
    core::KitTheme::instance().setReducedMotion(false);
    Gallery::reset();
}

// The controls are children of `w`, so they go when `capture` deletes it. Texts are looked up
// inside the builder, after the locale has been set, so each picture gets its own language. The
// two buttons line up with the rows above: 16 + 186 + 16 = 218 is the second one's left edge, and
// 218 + 186 = 404 equals 16 + 388.
TEST(KitTheme, Gallery)
{
    Gallery::capture("standard-controls", [] {
        auto *w = new QWidget;
        w->resize(420, 260);
        auto *tabs = new QTabBar(w);
        tabs->addTab(core::kitText("search"));
        tabs->addTab(core::kitText("kitNote"));
        tabs->setGeometry(16, 12, 388, tabs->sizeHint().height());
        auto *edit = new QLineEdit(w);
        edit->setPlaceholderText(core::kitText("typeToSearch"));
        edit->setGeometry(16, 70, 388, 44);
        auto *progress = new QProgressBar(w);
        progress->setTextVisible(false);
        progress->setValue(60);
        progress->setGeometry(16, 130, 388, 6);
        auto *slider = new QSlider(Qt::Horizontal, w);
        slider->setValue(35);
        slider->setGeometry(16, 150, 388, 30);
        auto *ok = new QPushButton(core::kitText("ok"), w);
        ok->setGeometry(16, 196, 186, 48);
        auto *off = new QPushButton(core::kitText("cancel"), w);
        off->setEnabled(false);
        off->setGeometry(218, 196, 186, 48);
        return w;
    });
}

TEST(AppDisplayScale, FactorIsOneAndSizeChangesNotifyNobody)
{
    core::AppDisplayScale scale(core::AppDisplaySize::compact);
    auto *page = new QWidget;
    scale.setChild(page);
    scale.resize(800, 600);
    scale.show();
    // The child gets the full 800 × 600 even in the compact size, so its layout is not scaled.
    EXPECT_EQ(page->size(), QSize(800, 600));
    EXPECT_DOUBLE_EQ(core::AppDisplayScale::factorOf(page), 1.0);
    // A widget outside any display scale reports 1 as well, so callers need not check for a parent
    // first.
    QWidget outside;
    EXPECT_DOUBLE_EQ(core::AppDisplayScale::factorOf(&outside), 1.0);
    QSignalSpy spy(&scale, &core::AppDisplayScale::factorChanged);
    scale.setDisplaySize(core::AppDisplaySize::extraLarge);
    // The new size is stored, as the next check shows, but the factor stays the same and no change
    // is announced.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(scale.displaySize(), core::AppDisplaySize::extraLarge);

    auto *strip = new core::UnscaledDisplayContent(new QLabel("ad"), page);
    // The strip's height is 50 whatever its content asks for, and the extra-large setting chosen
    // above does not alter it.
    EXPECT_EQ(strip->height(), 50);
}

} // namespace
