// The kit's later components follow a run-time switch of brightness, seed colour and font.

#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/crafted_thumbnail.h"
#include "core/kit/markdown_view.h"
#include "core/kit/small_controls.h"
#include "gallery.h"
#include "kit_window_test.h"

#include <QLabel>

#include <functional>

namespace {

class ThemeFollowingTest : public KitWindowTest {
protected:
    // The components under test become children of this 700 × 500 window and are painted inside
    // it.
    ThemeFollowingTest() : KitWindowTest({700, 500}) { }
};

TEST_F(ThemeFollowingTest, ComponentsRepaintAndResizeAfterASwitch)
{
    struct Case {
        const char *what;
        std::function<QWidget *()> build;
        // Set where the size hint must change along with the font. The other cases are only
        // required to look different.
        bool measuresText;
    };
    const Case cases[] = {
        {"date picker",
            [] { return new core::CraftedDatePicker({.selectedDate = core::DateTime::local(2024, 3, 15)}); },
            true},
        {"date dialog",
            [] {
                return new core::CraftedDateDialogContent({core::PickerCalendar::gregorian, false,
                    QDate(2024, 3, 5), {}, QDate(2000, 1, 1), QDate(2050, 12, 31)});
            },
            false},
        {"menu",
            [] {
                // A submenu without entries is enough: as a menu bar the widget shows the title,
                // and that is the text being measured.
                return new core::CraftedMenu(
                    {.entries = {core::CraftedMenuEntry::submenu("desktopMenuFile", {})}, .menuBar = true});
            },
            true},
        {"scroll hint",
            [] {
                QList<QWidget *> chips;
                for (int i = 0; i < 8; ++i)
                    chips.append(
                        new core::CraftedChip(QString("Chip %1").arg(i), core::KitIcon::checkCircle));
                return new core::CraftedHorizontalScrollHint({.children = chips, .spacing = 8});
            },
            false},
        {"thumbnail", [] { return core::CraftedThumbnail::square(96, {}); }, false},
    };
    for (const Case &c : cases) {
        // The case before left the dark theme set, so without this the switch below would change
        // nothing.
        Gallery::reset();
        QWidget *w = c.build();
        w->setParent(window.get());
        w->resize(w->sizeHint().expandedTo(QSize(320, 60)));
        w->show();
        // Layout must have settled before the first picture, or a late pass could make the two
        // pictures differ without the theme having any part in it.
        drainEvents();
        const QImage before = w->grab().toImage();
        const QSize hintBefore = w->sizeHint();
        // Brightness, font and seed colour change in one step while the widget is alive; it is not
        // built again.
        core::KitTheme::instance().setTheme(AppTheme::dark(core::AppFont::inter, false, 0xFF8E24AA));
        drainEvents();
        EXPECT_NE(w->grab().toImage(), before) << c.what;
        if (c.measuresText) {
            EXPECT_NE(w->sizeHint(), hintBefore) << c.what;
        }
        // Deleting a child takes it out of its parent, so the window will not free it twice and
        // the next case starts in an empty one.
        delete w;
    }
    Gallery::reset();
}

} // namespace
