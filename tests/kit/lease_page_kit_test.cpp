/*
 * Checks the lease pages' shared kit in three layers: width and text rules as plain functions, the
 * widgets that apply those rules in a live window, and gallery pictures of whole pages. Widget
 * tests put a widget in the fixture's window, set a width, let the event loop run and then read
 * geometry or state, because forms and columns change during layout. Borders are tested from both
 * sides, such as 839 and 840. Handlers are lambdas that count calls or collect values, so a test
 * can also show that a disabled or busy control stays silent.
 */
#include "core/kit/crafted_text_field.h"
#include "kit_window_test.h"
#include "shared/lease_kit/lease_collection.h"
#include "shared/lease_kit/lease_filters.h"
#include "shared/lease_kit/lease_kit_rules.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_skeletons.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qcoro/qcorosignal.h>

#include <cmath>

using namespace LeaseKitRules;
using namespace std::chrono_literals;

namespace {

class LeasePageKitTest : public KitWindowTest {
protected:
    LeasePageKitTest() : KitWindowTest({1280, 720}) { }
    // Adds the widget to the window's one vertical layout, which is made on first use, and returns
    // it with its own type. Widgets put earlier stay in the layout and share the height unless the
    // test deletes them. A width of 0 leaves the width to the layout.
    template<typename W>
    W *put(W *widget, int width = 0)
    {
        auto *layout = window->layout() ? window->layout() : new QVBoxLayout(window.get());
        layout->addWidget(widget);
        window->show();
        if (width)
            widget->setFixedWidth(width);
        // Layout requests are posted, so sizes and forms read before this could still be the old
        // ones.
        drainEvents();
        return widget;
    }
};

// The rules take plain numbers and need no window, so these tests do without the fixture.
TEST(LeaseKitRules, WidthsDecideColumnsAndForms)
{
    struct Columns {
        double width;
        int maxColumns, expected;
    };
    // The second column opens at 720 and the third at 1,020. Past that the caller's maximum
    // decides: a width of 2,000 gives five columns when five are allowed and three when three are.
    for (const Columns &c :
        {Columns {719, 3, 1}, {720, 3, 2}, {1019, 3, 2}, {1020, 3, 3}, {2000, 5, 5}, {2000, 3, 3}})
        EXPECT_EQ(collectionColumns(c.width, c.maxColumns), c.expected) << c.width;
    // Three cells of 300 and two gaps of 10 need 920, which fits in 1,000; the cells then share
    // the 980 left beside the gaps, about 326.67 each. A width of 250 is short of even one cell
    // and still gives one column, never zero.
    EXPECT_EQ(gridColumns(1000, 300, 10, 3), 3);
    EXPECT_DOUBLE_EQ(gridCellWidth(1000, 3, 10), (1000 - 20) / 3.0);
    EXPECT_EQ(gridColumns(250, 300, 10, 3), 1);
    EXPECT_TRUE(formColumnsSideBySide(900));
    EXPECT_FALSE(formColumnsSideBySide(899.9));
    EXPECT_TRUE(editorActionsWide(840));
    EXPECT_FALSE(editorActionsWide(839));
    // With the flag set the padding is 160 even at a width of 400. Without it the width decides,
    // and the border is the same 840 at which the editor actions turn wide.
    EXPECT_EQ(editorScrollBottomPadding(true, 400), 160);
    EXPECT_EQ(editorScrollBottomPadding(false, 840), 96);
    EXPECT_EQ(editorScrollBottomPadding(false, 839), 16);
    EXPECT_TRUE(entityHeaderCompact(389));
    EXPECT_FALSE(entityHeaderCompact(390));
    // 435 − 64 − 12 leaves 359 beside the tile: the action goes under the row.
    EXPECT_FALSE(entityActionInRow(435, 64));
    // One more leaves exactly 360 beside the tile, which is enough for the action to stay in the
    // row.
    EXPECT_TRUE(entityActionInRow(436, 64));
    // A page limit caps the body at 1,400; the unlimited value lets it take the full 1,920.
    EXPECT_EQ(workspaceBodyWidth(1920, pageMaxWidth), 1400);
    EXPECT_EQ(workspaceBodyWidth(1920, unlimited), 1920);
}

TEST(LeaseKitRules, OnePdfRuleForTilesPreviewsAndRows)
{
    struct Case {
        const char *path;
        bool pdf;
    };
    // The ending counts in either case, after a query string is cut off and outer spaces are
    // trimmed. It has to be the last ending and to have its dot, so "scan.pdf.png" and a bare
    // "pdf" are not PDFs. The empty path and ".pd" are shorter than the ending itself and must
    // give false rather than read out of range.
    const Case cases[] = {{"docs/Lease.PDF?version=2", true}, {"https://host/c/contract.pdf?v=1", true},
        {"scan.pdf.png", false}, {"pdf", false}, {".pd", false}, {"", false}, {"  lease.pdf  ", true}};
    for (const Case &c : cases)
        EXPECT_EQ(isPdfPath(c.path), c.pdf) << c.path;
    // A path of spaces counts as no media, while the second argument makes it media even with an
    // empty path.
    EXPECT_FALSE(entityHasMedia("   ", false));
    EXPECT_TRUE(entityHasMedia("", true));
}

TEST(LeaseKitRules, DescriptionLimitsFiltersAndDropdownWidths)
{
    // The result is an optional: two of these combinations give no number at all, which a caller
    // must not read as zero lines.
    EXPECT_EQ(heroDescriptionLines(true, false, false), std::nullopt);
    EXPECT_EQ(heroDescriptionLines(false, false, false), 2);
    EXPECT_EQ(heroDescriptionLines(true, true, false), 3);
    EXPECT_EQ(heroDescriptionLines(false, true, true), std::nullopt);
    // The narrow mode matters below 600 only. At 600 the bar shows chips whatever the mode is, and
    // without a mode it keeps its chips even at 300.
    EXPECT_EQ(filterBarForm(599, FilterNarrowMode::popup), FilterBarForm::popup);
    EXPECT_EQ(filterBarForm(600, FilterNarrowMode::popup), FilterBarForm::chips);
    EXPECT_EQ(filterBarForm(599, FilterNarrowMode::dropdown), FilterBarForm::dropdown);
    EXPECT_EQ(filterBarForm(300, std::nullopt), FilterBarForm::chips);
    // A very short label still gives 118 and a very long one stops at 280, so the trigger stays
    // within usable bounds.
    EXPECT_EQ(dropdownDesiredWidth(10), 118);
    EXPECT_EQ(dropdownDesiredWidth(900), 280);
    // The trigger gives way to the room there is: it wants 280, has 200 and takes 200.
    EXPECT_EQ(dropdownTriggerWidth(280, 200), 200);
    EXPECT_EQ(dropdownMenuWidth(280, 320, 0), 296);
    EXPECT_EQ(dropdownMenuWidth(118, 1280, 0), 144);
    // With next to no room the menu width ends at 0, not below it; a negative width would be no
    // use to a layout.
    EXPECT_EQ(dropdownMenuWidth(118, 10, 0), 0);
}

TEST(LeaseKitRules, ResultCountAndClearLabel)
{
    // A text given by the caller wins over both counts. Otherwise the filtered flag picks between
    // "3 of 12 results" and the plain total.
    EXPECT_EQ(resultCountText(std::nullopt, 12, 3, true), "3 of 12 results");
    EXPECT_EQ(resultCountText(std::nullopt, 12, 12, false), "12 total");
    EXPECT_EQ(resultCountText(QString("Due this month"), 12, 3, true), "Due this month");
    // Full label while it fits in 65 % of the line and beside the count.
    EXPECT_FALSE(clearButtonShort(400, 120, 100));
    // Each short case breaks one of the two conditions. At 180, 65 % is 117, less than the label's
    // 120, though label and count together would fit. At 300, 65 % is 195 and enough, but 120
    // beside a count of 200 needs 320.
    EXPECT_TRUE(clearButtonShort(180, 120, 20));
    EXPECT_TRUE(clearButtonShort(300, 120, 200));
    // Tabs: a plain row while the estimate plus 16 fits.
    const double estimate = tabBarEstimate({50, 60});
    // Each label brings 41 of its own and the bar 6 more, so labels of 50 and 60 come to 198. The
    // bar then fits from 214 on, and an estimate of 199 in the same 214 does not.
    EXPECT_EQ(estimate, 50 + 41 + 60 + 41 + 6);
    EXPECT_TRUE(tabBarFits(estimate, estimate + 16));
    EXPECT_FALSE(tabBarFits(estimate + 1, estimate + 16));
    EXPECT_TRUE(isBlank(QString("   ")));
    EXPECT_TRUE(isBlank(std::nullopt));
    EXPECT_FALSE(isBlank(QString(" a ")));
}

TEST_F(LeasePageKitTest, WorkspaceLimitsItsBodyAndStacksSpaceTheirBlocks)
{
    auto *content = new QWidget;
    // The workspace is put without a width so that it follows the window through both resizes.
    auto *workspace = put(new LeaseWorkspace(content, pageMaxWidth));
    window->resize(1920, 600);
    drainEvents();
    EXPECT_EQ(workspace->body()->width(), 1400);
    // The offset is taken from the workspace's own width, not from 1,920, because the window's
    // layout may keep margins around it.
    EXPECT_EQ(workspace->body()->x(), (workspace->width() - 1400) / 2);
    EXPECT_EQ(workspace->padding(), QMargins(12, 10, 12, 12));
    window->resize(500, 600);
    drainEvents();
    // In the 500 wide window the side padding grows from 12 to 14 and the bottom shrinks from 12
    // to 8; the top stays at 10.
    EXPECT_EQ(workspace->padding(), QMargins(14, 10, 14, 8));

    // These widgets are locals with the window as parent. They are destroyed when the test body
    // ends, which takes them off the window's list of children before the teardown deletes the
    // window, so nothing is deleted twice. Of the two spacings given, 10 is the one in use at this
    // window width.
    LeaseContentStack stack({new QWidget, new QWidget}, 10, 14, window.get());
    EXPECT_EQ(stack.spacing(), 10);
    LeaseWorkspaceHeader toolbarOnly({.toolbar = new QWidget}, window.get());
    // There is one gap for each block that is present. A toolbar keeps its 10 even when it stands
    // alone, whereas a summary gets 10 below a hero and 0 when it comes first.
    EXPECT_EQ(toolbarOnly.gaps(), QList<int>({10}));
    LeaseWorkspaceHeader summaryOnly({.summary = new QWidget}, window.get());
    EXPECT_EQ(summaryOnly.gaps(), QList<int>({0}));
    LeaseWorkspaceHeader heroAndSummary({.hero = new QWidget, .summary = new QWidget}, window.get());
    EXPECT_EQ(heroAndSummary.gaps(), QList<int>({0, 10}));
}

TEST_F(LeasePageKitTest, FormColumnsAndActionsChangeFormAtTheirWidths)
{
    auto *main = new QLabel("main");
    auto *side = new QLabel("side");
    auto *terms = new QLabel("terms");
    // At exactly 900 the columns stand side by side; at 899 they stack in the order main, side,
    // terms.
    auto *columns = put(new LeaseDetailsFormColumns(main, side, terms), 900);
    EXPECT_TRUE(columns->sideBySide());
    EXPECT_LT(main->x(), side->x());
    columns->setFixedWidth(899);
    drainEvents();
    EXPECT_FALSE(columns->sideBySide());
    EXPECT_LT(main->y(), side->y());
    EXPECT_LT(side->y(), terms->y());

    // The window may shrink again.
    delete columns;
    auto *save = new QPushButton("Save");
    auto *actions = put(new LeaseDetailsFormActions({save, new QPushButton("Cancel")}));
    // Here the window is resized instead of the widget, and one step below 840 is enough to change
    // the form.
    window->resize(840, 600);
    drainEvents();
    EXPECT_TRUE(actions->wide());
    window->resize(839, 600);
    drainEvents();
    EXPECT_FALSE(actions->wide());
}

// Tab runs down the columns' fields once each and on past them, side by side and stacked: a field
// that hands the keyboard to its editor stays before the editor, so Tab never comes back to it.
TEST_F(LeasePageKitTest, TabRunsDownTheFormColumnsAndOnPastThem)
{
    // At 900 the columns are side by side and at 600 they are stacked. The tab order has to be the
    // same in both, so both rounds end in the same expectation.
    for (const int width : {900, 600}) {
        auto *host = new QWidget;
        auto *column = new QVBoxLayout(host);
        auto *before = new QPushButton("Before", host);
        column->addWidget(before);
        // Builds one section of labelled fields. Labels double as the names by which the focus is
        // recognised below.
        const auto section = [host](const QStringList &labels) {
            auto *box = new QWidget(host);
            auto *rows = new QVBoxLayout(box);
            for (const QString &label : labels)
                rows->addWidget(new core::CraftedTextFormField({.labelText = label}, nullptr, box));
            return box;
        };
        auto *columns = new LeaseDetailsFormColumns(
            section({"Name", "Area"}), section({"Rent"}), new QPushButton("Terms", host), host);
        column->addWidget(columns);
        auto *after = new QPushButton("Save", host);
        column->addWidget(after);
        put(host);
        // The width is set after the host is in the window, so the columns may have to change form
        // while they are already showing; the tab order must survive that.
        columns->setFixedWidth(width);
        drainEvents();
        // Makes sure the round tests the form it is meant to before any key is sent.
        ASSERT_EQ(columns->sideBySide(), width == 900);

        before->setFocus();
        QStringList passed;
        // Five tabs reach the last button when the order is right. The limit of 8 ends the loop
        // when the focus goes round in a circle, and the steps collected so far then show where it
        // went wrong.
        for (int i = 0; i < 8 && QApplication::focusWidget() != after; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            drainEvents();
            QWidget *now = QApplication::focusWidget();
            // Fields are told by their accessible name. The buttons are given a text and no such
            // name, so their text is added to it.
            passed << (now ? now->accessibleName()
                        + (qobject_cast<QPushButton *>(now) ? static_cast<QPushButton *>(now)->text()
                                                            : QString())
                           : QStringLiteral("nothing"));
        }
        EXPECT_EQ(passed.join(" > ").toStdString(), "Name > Area > Rent > Terms > Save") << width;
        // Empties the window's layout so that the second width starts without the first host's
        // fields in the tab order.
        delete host;
    }
}

// The editor action takes its wide form at a window of 840; a destructive one is outlined in the
// error colour only in its narrow form; without a handler it is disabled.
TEST_F(LeasePageKitTest, EditorActionsChangeFormAtTheWindowsWidth)
{
    int saved = 0;
    auto *save = new LeaseDetailsEditorAction("Save", 0xe161, false, [&] { ++saved; });
    auto *terminate = new LeaseDetailsEditorAction("Terminate", 0xe5c9, true, [] {});
    // An empty handler is what makes this action disabled; it also has no icon, which is passed as
    // 0.
    auto *idle = new LeaseDetailsEditorAction("Renew", 0, false, {});
    auto *actions = put(new LeaseDetailsEditorActions({terminate, idle, save}));
    const Theme &theme = core::KitTheme::current();
    // The expected background is the error colour at 8 % laid over the highest container colour,
    // or over the plain surface when the theme leaves that container colour at 0.
    const QRgb errorTint = colors::over(colors::withAlpha(theme.scheme.error, 0.08),
        theme.scheme.surfaceContainerHighest ? theme.scheme.surfaceContainerHighest : theme.scheme.surface);
    struct Case {
        int windowWidth;
        bool wide;
        QRgb terminateBorder;
    };
    // Foreground and background stay the same in both forms; for the destructive action the border
    // alone changes, from none at 840 to the error colour at 55 % opacity at 839. The ordinary
    // action has no border in either.
    for (const Case &c :
        {Case {840, true, 0}, Case {839, false, colors::withAlpha(theme.scheme.error, 0.55)}}) {
        window->resize(c.windowWidth, 600);
        drainEvents();
        EXPECT_EQ(actions->wide(), c.wide) << c.windowWidth;
        EXPECT_EQ(save->wide(), c.wide) << c.windowWidth;
        EXPECT_EQ(terminate->colors().foreground, theme.scheme.error) << c.windowWidth;
        EXPECT_EQ(terminate->colors().background, errorTint) << c.windowWidth;
        EXPECT_EQ(terminate->colors().border, c.terminateBorder) << c.windowWidth;
        EXPECT_EQ(save->colors().border, 0u) << c.windowWidth;
        EXPECT_GE(save->height(), 44) << c.windowWidth;
    }
    // Narrow, the actions share the row; wide, the icon widens the label's room.
    EXPECT_GT(save->width(), 100);
    window->resize(1280, 600);
    drainEvents();
    // Both hints are taken for the same label in the wide form, so the difference comes from the
    // icon; the second action is built with icon 0.
    EXPECT_GT(save->sizeHint().width(), LeaseDetailsEditorAction("Save", 0, false, [] {}).sizeHint().width());
    EXPECT_FALSE(idle->isEnabled());
    // The action must work from the keyboard as well: Space on the focused action runs its handler
    // once.
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Space);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(terminate->accessibleName(), "Terminate");
}

// Section titles: the large title at 17 in the heading cut of the default family, bold there and
// semi-bold in any other family.
TEST(LeaseKitStyles, SectionTitlesTakeTheHeadingCut)
{
    struct Case {
        const char *family;
        const char *heading;
        int weight;
    };
    for (const Case &c :
        {Case {"Uniform Rounded Condensed", "Uniform Rounded Condensed Medium Emphasis", 700},
            Case {"Inter", "Inter", 600}}) {
        // Works on a copy of the current theme and changes just the family of the large title, so
        // the theme the other tests see stays as it was.
        Theme theme = core::KitTheme::current();
        theme.text.titleLarge.family = QString::fromLatin1(c.family);
        const TextStyle style = leaseSectionTitleStyle(theme);
        // The default family gets a heading family of its own, with "Medium Emphasis" added to the
        // name, and weight 700. Inter has no such cut here: it keeps its name and takes 600.
        EXPECT_EQ(style.family, QString::fromLatin1(c.heading)) << c.family;
        EXPECT_EQ(style.weight, c.weight) << c.family;
        EXPECT_EQ(style.size, 17) << c.family;
    }
}

// The workspace's frame centres its page at most 1,400 wide; the scrollables the page builds, even
// late, lose their own vertical bar, and the one bar at the frame's edge follows the scroll without
// taking clicks.
TEST_F(LeasePageKitTest, WorkspaceViewportDrawsOneBarAtItsEdge)
{
    window->resize(1920, 600);
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    // Without margins the scroll area added later fills the page to its edges.
    pageLayout->setContentsMargins({});
    auto *viewport = put(new LeaseWorkspaceViewport(page));
    drainEvents();
    EXPECT_EQ(page->width(), 1400);
    EXPECT_EQ(page->x(), (viewport->width() - 1400) / 2);
    // Nothing scrolls yet, so there is no thumb to draw.
    EXPECT_TRUE(viewport->thumbRect().isEmpty());

    // A page that builds its scrolling body after it showed.
    auto *scroll = new QScrollArea;
    // At 3,000 the content is far taller than the 600 window, which gives the scroll area a range
    // to follow.
    auto *tall = new QWidget;
    tall->setMinimumHeight(3000);
    scroll->setWidget(tall);
    scroll->setWidgetResizable(true);
    pageLayout->addWidget(scroll);
    drainEvents();
    // Comes after the events are drained, so that the new scroll area has been laid out and its
    // range is known when the viewport takes it over.
    viewport->adoptScrollables();
    EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(viewport->followed(), scroll);
    const QRect top = viewport->thumbRect();
    ASSERT_FALSE(top.isEmpty());
    // A QRect includes its last pixel, so a thumb that touches the frame's edge ends at the width
    // less one, and likewise at the height less one when scrolled to the end.
    EXPECT_EQ(top.right(), viewport->width() - 1);
    EXPECT_EQ(top.top(), 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_EQ(viewport->thumbRect().bottom(), viewport->height() - 1);
    auto *bar = viewport->findChild<QWidget *>("leaseWorkspaceScrollBar");
    ASSERT_NE(bar, nullptr);
    // The bar lies over the page, so clicks on it have to go through to what is beneath.
    EXPECT_TRUE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(LeasePageKitTest, GridWrapsEqualCells)
{
    // Four cells for at most three columns, so the last one has to start a second row.
    QList<QWidget *> cells;
    for (int i = 0; i < 4; ++i) {
        auto *cell = new QWidget;
        cell->setMinimumHeight(40);
        cells << cell;
    }
    auto *grid
        = put(new LeaseResponsiveGrid(cells, {.minItemWidth = 300, .maxColumns = 3, .spacing = 10}), 1000);
    // The grid's height depends on its width, so it is given the height it asks for at 1,000
    // before the rows are measured.
    grid->resize(1000, grid->heightForWidth(1000));
    drainEvents();
    EXPECT_EQ(grid->columns(), 3);
    // Cell widths are fractions: 980 / 3 is about 326.67, and with the gap of 10 the second cell
    // starts at 336 once cut to a whole pixel. Rows are 8 apart, since the spacing of 10 applies
    // between columns.
    EXPECT_EQ(cells[1]->x(), int(326.666 + 10));
    EXPECT_EQ(cells[3]->y(), cells[0]->height() + 8);
}

// A block of a fixed height, as the collection's records and blocks.
QWidget *block(int height)
{
    auto *widget = new QWidget;
    // The height is the one thing set here; the width is left to the collection, which gives each
    // cell its column's width.
    widget->setFixedHeight(height);
    return widget;
}

class LeaseCollectionTest : public LeasePageKitTest {
protected:
    LeaseResponsiveCollection *collection(
        LeaseResponsiveCollection::Blocks blocks, int width, int height = 600)
    {
        // The list is placed by hand and not through the window's layout, so its width is exactly
        // the one asked for. The vertical bar is off for the same reason: a bar would take some of
        // the width and shift the column borders.
        auto *list = new LeaseResponsiveCollection(blocks, window.get());
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setGeometry(0, 0, width, height);
        list->show();
        drainEvents();
        return list;
    }
    // Records of 100, 40, 60, 40, ... high; counts the cells built.
    void fill(LeaseResponsiveCollection *list, int count)
    {
        // The builder runs whenever the list asks for a cell, possibly long after this call, so it
        // counts in a member of the fixture rather than in a local. The count runs on over later
        // fills.
        list->setItems(count, [this](int index) {
            ++built;
            return block(index == 0 ? 100 : index % 2 ? 40 : 60);
        });
        drainEvents();
    }
    int built = 0;
};

TEST_F(LeaseCollectionTest, ColumnsFollowTheUsableWidthAndPackCellsUnderTheShortest)
{
    struct Case {
        int width, maxColumns, columns;
    };
    // 20 of padding on each side: usable 719, 720, 1,019, 1,020 and 1,980.
    for (const Case &c : {Case {759, 3, 1}, {760, 3, 2}, {1059, 3, 2}, {1060, 3, 3}, {2020, 5, 5}}) {
        // Sets a header, a pinned header, a footer and uneven padding together, so that each of
        // them shows up in the positions checked below.
        auto *list = collection({.header = block(30),
                                    .pinnedHeader = block(20),
                                    .footer = block(10),
                                    .padding = {20, 6, 20, 4},
                                    .maxColumns = c.maxColumns},
            c.width);
        fill(list, 6);
        // The checks below differ by column count and would mislead with a wrong one, so the case
        // stops here.
        ASSERT_EQ(list->columns(), c.columns) << c.width;
        // The gaps come off the usable width before it is divided: at 760 it is (720 - 8) / 2 =
        // 356, at 1,060 it is (1,020 - 16) / 3, cut to 334. The first cell starts at 56, below the
        // header of 30, the pinned header of 20 and the top padding of 6.
        const int cell = (c.width - 40 - (c.columns - 1) * 8) / c.columns;
        EXPECT_EQ(list->itemCell(0)->geometry(), QRect(20, 30 + 20 + 6, cell, 100)) << c.width;
        // With two columns the first record is 100 high and the second 40, so the third goes under
        // the second. With three or more, the third column is still empty and takes it.
        if (c.columns >= 2) {
            EXPECT_EQ(list->itemCell(1)->x(), 20 + cell + 8);
            // The third record goes under the shorter column.
            const int third = c.columns == 2 ? 1 : 2;
            EXPECT_EQ(list->itemCell(2)->x(), 20 + third * (cell + 8)) << c.width;
        } else {
            EXPECT_EQ(list->itemCell(1)->y(), 56 + 100 + 8);
        }
        // In masonry columns the last record need not be the lowest, so the lowest cell is
        // searched for; the footer stands 4 below it, which is the bottom padding.
        QWidget *lowest = list->itemCell(0);
        for (int i = 0; i < 6; ++i)
            if (list->itemCell(i)->geometry().bottom() > lowest->geometry().bottom())
                lowest = list->itemCell(i);
        EXPECT_EQ(list->footer()->y(), lowest->geometry().bottom() + 1 + 4) << c.width;
        delete list;
    }
}

TEST_F(LeaseCollectionTest, CellsAreBuiltAsTheyComeIntoViewAndAgainOnlyForANewWidth)
{
    auto *list = collection({.header = block(30), .maxColumns = 3}, 1100, 400);
    fill(list, 500);
    // The first pass builds what the view needs and not the whole list of 500; the upper bound of
    // 100 would catch a list that builds everything at once.
    const int first = list->builtItems();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 100);
    // A taller window at the same width builds no grid anew.
    const int builds = list->gridBuilds();
    list->resize(1100, 500);
    drainEvents();
    EXPECT_EQ(list->gridBuilds(), builds);
    // More cells are built as the end comes into view, so the list is sent to the bottom again and
    // again. The limit of 200 rounds ends the loop if no more cells appear.
    for (int i = 0; i < 200 && list->builtItems() < 500; ++i) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        drainEvents();
    }
    EXPECT_EQ(list->builtItems(), 500);
    // The builder ran once per record, so scrolling did not build a cell twice.
    EXPECT_EQ(built, 500);
    // Two columns at a narrower width: the same cells, placed anew.
    list->resize(800, 500);
    drainEvents();
    EXPECT_EQ(list->columns(), 2);
    EXPECT_GT(list->gridBuilds(), builds);
    // A new column count makes a new grid but moves the existing cells; building them anew would
    // raise this count and lose whatever state they hold.
    EXPECT_EQ(built, 500);
    // New records keep the place scrolled to.
    list->verticalScrollBar()->setValue(3000);
    // Replaces the records while scrolled down. The position stays at 3,000, and the second record
    // again stands in the top row, right under the header of 30.
    fill(list, 400);
    EXPECT_EQ(list->verticalScrollBar()->value(), 3000);
    EXPECT_EQ(list->itemCell(1)->y(), 30);
}

TEST_F(LeaseCollectionTest, AnAdTakesTheFirstCellOrStandsAboveTheEmptyState)
{
    auto *list = collection({.header = block(30), .emptyState = block(120), .padding = {10, 0, 10, 0}}, 1100);
    // With no records the empty state fills the usable width: 1,100 less 10 of padding on each
    // side is 1,080.
    fill(list, 0);
    EXPECT_TRUE(list->emptyState()->isVisible());
    EXPECT_EQ(list->emptyState()->geometry(), QRect(10, 30, 1080, 120));

    list->setAdView(block(50));
    drainEvents();
    // With no records there is no grid for the ad to join. It stands in its own place, 520 wide,
    // and pushes the empty state down to 88; the grid identity therefore names no ad cell.
    EXPECT_EQ(list->adView()->geometry(), QRect(10, 30, 520, 50));
    EXPECT_EQ(list->emptyState()->y(), 30 + 50 + 8);
    EXPECT_EQ(list->gridIdentity().adCell, std::nullopt);

    // This form takes a list of values and passes each one to the builder with its index; here the
    // values are the heights.
    list->setItems<int>({100, 40, 60}, [](const int &height, int) { return block(height); });
    drainEvents();
    EXPECT_FALSE(list->emptyState()->isVisible());
    // Once there are records the ad becomes cell 0 of the grid. The cell is part of the grid's
    // identity, so an ad that comes or goes makes a new grid.
    EXPECT_EQ(list->gridIdentity(), (LeaseResponsiveCollection::GridIdentity {.adCell = 0, .columns = 3}));
    const QRect first = list->adView()->geometry();
    EXPECT_EQ(first.topLeft(), QPoint(10, 30));
    // Every record one cell on: the first two beside the ad, the third under the shortest (40).
    EXPECT_EQ(list->itemCell(0)->pos(), QPoint(first.right() + 1 + 8, 30));
    EXPECT_EQ(list->itemCell(1)->pos(), QPoint(10 + 2 * (first.width() + 8), 30));
    // The columns are 50 (the ad), 100 and 40 high, so the third record goes under the 40, at 30 +
    // 40 + 8 = 78.
    EXPECT_EQ(list->itemCell(2)->pos(), QPoint(10 + 2 * (first.width() + 8), 30 + 40 + 8));

    const int builds = list->gridBuilds();
    // Passing null takes the ad away, and the first record moves back into the first cell.
    list->setAdView(nullptr);
    drainEvents();
    EXPECT_EQ(list->gridIdentity().adCell, std::nullopt);
    EXPECT_GT(list->gridBuilds(), builds);
    EXPECT_EQ(list->itemCell(0)->pos(), QPoint(10, 30));
}

TEST_F(LeaseCollectionTest, ThePinnedHeaderStaysAtTheTopAndAGrowingCellPushesTheOnesBelow)
{
    auto *list = collection({.header = block(100), .pinnedHeader = block(40), .maxColumns = 1}, 500, 300);
    fill(list, 40);
    EXPECT_EQ(list->pinnedHeader()->y(), 100);
    list->verticalScrollBar()->setValue(60);
    // Scrolled by 60, the header of 100 has not yet gone past, so the pinned header keeps its
    // natural place.
    EXPECT_EQ(list->pinnedHeader()->y(), 100);
    list->verticalScrollBar()->setValue(400);
    // Its position is in the coordinates of the scrolled content: to stay at the top of the view
    // it has to move down by as much as the content scrolls. Mapped to the list, that is 0.
    EXPECT_EQ(list->pinnedHeader()->y(), 400);
    EXPECT_EQ(list->pinnedHeader()->mapTo(list, QPoint()).y(), 0);
    list->verticalScrollBar()->setValue(0);

    const int below = list->itemCell(1)->y();
    // The cell changes its own height and tells nobody. The list has to notice and move the next
    // cell down by the difference, 160 - 100 = 60.
    list->itemCell(0)->setFixedHeight(160);
    drainEvents();
    EXPECT_EQ(list->itemCell(1)->y(), below + 60);
}

TEST_F(LeaseCollectionTest, RefreshRunsOnceAtATimeFromTheKeyOrAPullPastTheTop)
{
    // Holds the refresh open: the coroutine below waits for a click on this button, so the test
    // decides when a refresh ends.
    QPushButton done;
    int refreshes = 0;
    auto *list = collection({.header = block(30),
                                .onRefresh = [&]() -> QCoro::Task<> {
                                    ++refreshes;
                                    co_await qCoro(&done, &QPushButton::clicked);
                                }},
        600);
    fill(list, 3);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F5);
    // The second key press arrives while the first refresh still waits, and must not start
    // another.
    QTest::keyClick(list, Qt::Key_F5);
    drainEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(list->isRefreshing());
    done.click();
    drainEvents();
    EXPECT_FALSE(list->isRefreshing());

    // One wheel notch upwards while the list is already at its top, sent to the viewport, where a
    // scroll area receives its wheel events.
    auto pull = [&] {
        QWheelEvent wheel({10, 10}, list->mapToGlobal(QPoint(10, 10)), {}, {0, 120}, Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
    };
    // One notch past the top is not enough to refresh; the second one is. This keeps an ordinary
    // scroll that ends at the top from reloading the list.
    pull();
    EXPECT_EQ(refreshes, 1);
    pull();
    EXPECT_EQ(refreshes, 2);
    // Ends the last refresh while the button and the counter still exist, since the coroutine
    // refers to both and they are locals of this test.
    done.click();
    drainEvents();

    // Without a refresh handler the key does nothing and the list does not claim to be refreshing.
    auto *plain = collection({.header = block(30)}, 600);
    fill(plain, 3);
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_F5);
    EXPECT_FALSE(plain->isRefreshing());
}

TEST_F(LeasePageKitTest, MediaTileFollowsItsContentAndBusyState)
{
    int taps = 0;
    // The path is a PDF and both handlers are set, yet busy wins: the tile shows its busy content,
    // offers no edit button and ignores the click.
    LeaseEntityMediaTile::Options busy {
        .mediaPath = "lease.pdf", .mediaBusy = true, .onMediaTap = [&] { ++taps; }, .onMediaEdit = [] {}};
    LeaseEntityMediaTile busyTile(busy, {84, 64}, window.get());
    EXPECT_EQ(busyTile.content(), LeaseEntityMediaTile::Content::busy);
    EXPECT_EQ(busyTile.editButton(), nullptr);
    busyTile.click();
    EXPECT_EQ(taps, 0);
    // The PDF rule for paths applies here too, with its capital letters and its query; idle, the
    // tile passes the tap on.
    LeaseEntityMediaTile pdf(
        {.mediaPath = "docs/Lease.PDF?version=2", .onMediaTap = [&] { ++taps; }}, {84, 64}, window.get());
    EXPECT_EQ(pdf.content(), LeaseEntityMediaTile::Content::pdf);
    pdf.click();
    EXPECT_EQ(taps, 1);
    // With no path, no tap and no busy state, the placeholder is shown because it was asked for.
    LeaseEntityMediaTile empty({.showAddPlaceholder = true}, {84, 64}, window.get());
    EXPECT_EQ(empty.content(), LeaseEntityMediaTile::Content::addPlaceholder);
    EXPECT_EQ(toString(LeaseEntityHeaderStyle::tenantProfile), "LeaseEntityHeaderStyle.tenantProfile");
}

TEST_F(LeasePageKitTest, ChipsMetricsAndSectionsShowWhatTheyAreGiven)
{
    // A blank label is dropped together with its colon, leaving the value alone; otherwise the
    // label is trimmed and joined as "Tenant: Abebe".
    EXPECT_EQ(leaseEntityDetail(0xe7fd, "  ", "Abebe")->text(), "Abebe");
    EXPECT_EQ(leaseEntityFeaturedDetail(0xe7fd, " Tenant ", "Abebe")->text(), "Tenant: Abebe");
    LeaseMetricCard inlineCaption(
        {.count = 4, .label = "Due", .caption = "ETB 12,000", .inlineCaption = true}, false, false,
        window.get());
    // An inline caption joins the count on the main line, so there is no separate caption line;
    // without that option it gets its own.
    EXPECT_EQ(inlineCaption.mainLine(), "4 · ETB 12,000");
    EXPECT_FALSE(inlineCaption.captionLine());
    LeaseMetricCard ownLine(
        {.count = 4, .label = "Due", .caption = "ETB 12,000"}, false, false, window.get());
    EXPECT_EQ(ownLine.mainLine(), "4");
    EXPECT_TRUE(ownLine.captionLine());
    LeaseSection custom(new QLabel("body"), {.heading = new QLabel("heading")}, window.get());
    // A heading widget supplied by the caller brings no gap, whereas the standard title and icon
    // are followed by 14.
    EXPECT_EQ(custom.headingGap(), 0);
    LeaseSection standard(new QLabel("body"), {.title = "Terms", .icon = 0xe873}, window.get());
    EXPECT_EQ(standard.headingGap(), 14);
}

TEST_F(LeasePageKitTest, BannersStateCardsAndFileInputsHideWhatIsMissing)
{
    int actions = 0;
    LeaseNoticeBanner blank(
        {.icon = 0xe7fd, .title = "Assign a tenant first", .message = QString("   ")}, window.get());
    // A message made of spaces counts as missing, as an empty one would.
    EXPECT_FALSE(blank.showsMessage());
    LeaseNoticeBanner withAction({.icon = 0xe7fd,
                                     .title = "Assign a tenant first",
                                     .message = QString("Then create"),
                                     .onAction = [&] { ++actions; },
                                     .actionTooltip = "Back"},
        window.get());
    ASSERT_NE(withAction.actionButton(), nullptr);
    withAction.actionButton()->click();
    EXPECT_EQ(actions, 1);
    LeaseStateCard noHandler(
        {.title = "Unable to load ledger", .actionLabel = QString("Retry")}, window.get());
    // A label alone makes no button: without a handler there would be nothing for it to run.
    EXPECT_EQ(noHandler.actionControl(), nullptr);
    EXPECT_FALSE(noHandler.showsMessage());
    // An "&" in a label is shown as written, not taken for a shortcut mark.
    LeaseStateCard ampersand(
        {.title = "Saved elsewhere", .onAction = [] {}, .actionLabel = QString("Save & exit")}, window.get());
    auto *action = qobject_cast<QAbstractButton *>(ampersand.actionControl());
    ASSERT_NE(action, nullptr);
    // Qt takes a single "&" in a button text as a shortcut mark and draws "&&" as one. The
    // accessible name is read out as it is, so it keeps the single one. The end of the text is
    // compared, which leaves open what stands before the label.
    EXPECT_TRUE(action->text().endsWith(QStringLiteral("Save && exit"))) << action->text().toStdString();
    EXPECT_EQ(action->accessibleName(), QStringLiteral("Save & exit"));
    LeaseFileInput photos({.pickLabel = "Photos & PDF", .onPick = [] {}}, window.get());
    EXPECT_TRUE(photos.pickButton()->text().endsWith(QStringLiteral("Photos && PDF")));

    int picks = 0;
    // Both handlers raise the same counter, so any call that gets through while the input is busy
    // would show.
    LeaseFileInput busy({.pickLabel = "Upload Contract",
                            .onPick = [&] { ++picks; },
                            .hasFile = true,
                            .busy = true,
                            .removeLabel = "Delete",
                            .onRemove = [&] { ++picks; }},
        window.get());
    EXPECT_FALSE(busy.pickButton()->isEnabled());
    ASSERT_NE(busy.removeButton(), nullptr);
    EXPECT_FALSE(busy.removeButton()->isEnabled());
    // Calling click on a disabled button does nothing, so the handler stays silent.
    busy.pickButton()->click();
    EXPECT_EQ(picks, 0);
    LeaseFileInput empty({.pickLabel = "Upload Contract", .onPick = [&] { ++picks; }}, window.get());
    // With no file there is nothing to remove: the button is missing rather than disabled, and the
    // outline is dashed.
    EXPECT_EQ(empty.removeButton(), nullptr);
    EXPECT_TRUE(empty.drawsDashedOutline());
    empty.pickButton()->click();
    EXPECT_EQ(picks, 1);

    // Long button texts stand one under the other on a phone-wide card instead of widening it.
    auto *stored = put(new LeaseFileInput({.pickLabel = "Replace contract document",
        .onPick = [] {},
        .hasFile = true,
        .removeLabel = "Remove",
        .onRemove = [] {}}));
    // Read before the width is set: a larger minimum would let the button texts force the card
    // wider than a phone.
    EXPECT_LT(stored->minimumSizeHint().width(), 300);
    stored->setFixedWidth(300);
    drainEvents();
    EXPECT_TRUE(stored->buttonsStacked());
    // The button sits inside the card's own layout, so its right edge is mapped to the card before
    // it is compared with 300.
    EXPECT_LE(stored->pickButton()->mapTo(stored, QPoint(stored->pickButton()->width(), 0)).x(), 300);
    EXPECT_GT(stored->removeButton()->mapTo(stored, QPoint(0, 0)).y(),
        stored->pickButton()->mapTo(stored, QPoint(0, 0)).y());
    stored->setFixedWidth(900);
    drainEvents();
    EXPECT_FALSE(stored->buttonsStacked());

    // The deletion of a stored file is drawn in the error colour; dropping a picked one is not.
    const QColor error = core::qc(core::KitTheme::current().scheme.error);
    // Draws the button into an image and counts the pixels near the error colour, which tests what
    // is seen and not just a stored colour.
    const auto errorPixels = [&](QWidget *button) {
        const QImage image = button->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The three channel differences are added and the sum compared with 40; the
                // comparison gives 0 or 1, which is added to the count. The tolerance lets in
                // slightly blended pixels, while other colours stay out.
                count += std::abs(c.red() - error.red()) + std::abs(c.green() - error.green())
                        + std::abs(c.blue() - error.blue())
                    < 40;
            }
        return count;
    };
    for (const bool destructive : {true, false}) {
        auto *input = put(new LeaseFileInput({.pickLabel = "Change",
            .onPick = [] {},
            .hasFile = true,
            .removeLabel = destructive ? "Delete" : "Cancel",
            .onRemove = [] {},
            .removeIsDestructive = destructive}));
        input->setFixedWidth(600);
        drainEvents();
        if (destructive)
            EXPECT_GT(errorPixels(input->removeButton()), 10);
        else
            EXPECT_EQ(errorPixels(input->removeButton()), 0);
        // The pick button never takes the error colour, whichever kind of removal stands beside
        // it.
        EXPECT_EQ(errorPixels(input->pickButton()), 0);
    }
}

TEST_F(LeasePageKitTest, TabBarTurnsIntoAStripWhenItsLabelsDoNotFit)
{
    QList<int> selected;
    LeaseAdaptiveTabBar::Options options {
        .items = {{0xe88a, "Asset"}, {0xe7fd, "Tenant"}, {0xe873, "Lease"}, {0xe865, "Ledger"}},
        .selectedIndex = 1,
        .onSelected = [&](int i) { selected << i; },
        .itemKeys = {"tab-asset", "tab-tenant", "tab-lease", "tab-ledger"}};
    auto *bar = put(new LeaseAdaptiveTabBar(options));
    // The width at which the plain row just fits: the estimate rounded up, plus the 16 the rule
    // asks for. Two less is below that whatever the rounding added.
    const int fits = int(std::ceil(bar->estimatedWidth())) + 16;
    bar->setFixedWidth(fits);
    drainEvents();
    EXPECT_FALSE(bar->scrolling());
    bar->setFixedWidth(fits - 2);
    drainEvents();
    EXPECT_TRUE(bar->scrolling());
    // Tab 1 is already the chosen one and its click is reported all the same, so a handler must
    // expect the current index too.
    bar->tabs()[1]->click();
    bar->tabs()[3]->click();
    EXPECT_EQ(selected, QList<int>({1, 3}));
    EXPECT_EQ(bar->tabs()[2]->objectName(), "tab-lease");
    // To assistive technology: a tab list of tabs, the chosen one selected, each pressed like a click.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->role(), QAccessible::PageTabList);
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(bar->tabs()[i]);
        EXPECT_EQ(tab->role(), QAccessible::PageTab) << i;
        EXPECT_EQ(tab->text(QAccessible::Name), options.items[i].label);
        // Tabs 1 and 3 were clicked and tab 1 is still the selected one: the bar reports a choice
        // but leaves it to its owner to change the selected index.
        EXPECT_EQ(tab->state().selected, i == 1) << i;
    }
    // A press from assistive technology has to take the same path as a click and reach the same
    // handler.
    QAccessible::queryAccessibleInterface(bar->tabs()[2])
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selected, QList<int>({1, 3, 2}));
}

TEST_F(LeasePageKitTest, FilterBarAndToolbarOnNarrowAndWideWindows)
{
    QList<QVariant> picked;
    // The selected value 7 matches neither option, so the trigger has no label to show and reads
    // "Filter".
    LeaseFilterBar::Options options {.options = {{1, "All", 0xe896, {}}, {2, "Overdue", 0xe002, {}}},
        .selected = 7,
        .onSelected = [&](const QVariant &v) { picked << v; },
        .narrowMode = FilterNarrowMode::popup};
    window->resize(599, 700);
    auto *bar = put(new LeaseFilterBar(options));
    EXPECT_EQ(bar->form(), FilterBarForm::popup);
    EXPECT_EQ(bar->triggerLabel(), "Filter");
    // The bar changes form while it is showing: the same object goes from popup to chips when the
    // window reaches 600.
    window->resize(600, 700);
    drainEvents();
    EXPECT_EQ(bar->form(), FilterBarForm::chips);

    window->resize(1280, 700);
    auto *toolbar = put(new LeaseManagementToolbar({.searchHint = "Search tenants",
        .totalRecords = 12,
        .visibleRecords = 3,
        .filtered = true,
        .onClearFilters = [] {}}));
    // The toolbar is narrowed on its own while the window stays at 1,280, so the clear label
    // follows the toolbar's width and not the window's.
    toolbar->setFixedWidth(600);
    drainEvents();
    EXPECT_EQ(toolbar->resultCount()->text(), "3 of 12 results");
    ASSERT_NE(toolbar->clearButton(), nullptr);
    EXPECT_EQ(toolbar->clearButton()->text(), "Clear Filters");
    toolbar->setFixedWidth(150);
    drainEvents();
    EXPECT_EQ(toolbar->clearButton()->text(), "Clear");
    LeaseManagementToolbar unfiltered(
        {.totalRecords = 12, .visibleRecords = 12, .onClearFilters = [] {}}, window.get());
    EXPECT_EQ(unfiltered.resultCount()->text(), "12 total");
    // A clear handler is given, but nothing is filtered, so there is nothing to clear and no
    // button.
    EXPECT_EQ(unfiltered.clearButton(), nullptr);
}

// The search row stacks its actions when the width is short of both minimums and the gap, and folds
// them away while the field has the focus when asked; folded, they take no clicks.
// On narrow windows the filter row is a popup of its entries or a dropdown as wide as its labels;
// either hands back the value picked. Popup entries are tinted in the primary colour, destructive
// ones in the error colour.
TEST_F(LeasePageKitTest, NarrowFiltersPopUpOrDropDown)
{
    QList<QVariant> picked;
    LeaseFilterBar::Options options {
        .options = {{1, "All", 0xe896, {}}, {2, "Overdue this month", 0xe002, {}}},
        .selected = 2,
        .onSelected = [&](const QVariant &v) { picked << v; },
        .narrowMode = FilterNarrowMode::popup};
    // The window is narrowed before the bar is built, so the popup is there from the start.
    window->resize(500, 700);
    auto *bar = put(new LeaseFilterBar(options));
    auto *popup = bar->findChild<LeaseManagementPopup *>();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->accessibleName(), "Filter");
    EXPECT_EQ(popup->options().itemHeight, 36);
    popup->openMenu();
    drainEvents();
    const QList<QAbstractButton *> rows = popup->menuRows();
    // Stops here if the menu did not open as expected, since the next step uses its first row.
    ASSERT_EQ(rows.size(), 2);
    rows[0]->click();
    drainEvents();
    // What comes back is the option's value, 1, and not the row's index, 0.
    EXPECT_EQ(picked, QList<QVariant>({1}));

    // The options are changed and used for a second bar; the first keeps its popup form.
    options.narrowMode = FilterNarrowMode::dropdown;
    auto *dropdownBar = put(new LeaseFilterBar(options));
    auto *dropdown = dropdownBar->findChild<LeaseContentSizedDropdown *>();
    ASSERT_NE(dropdown, nullptr);
    // The expected width is measured with the label font at weight 700. A lighter font would give
    // a narrower text and a dropdown that cuts its label short.
    const QFontMetricsF fm(core::KitTheme::current().text.labelLarge.withWeight(700).font());
    EXPECT_DOUBLE_EQ(
        dropdown->desiredWidth(), dropdownDesiredWidth(fm.horizontalAdvance("Overdue this month")));
    // Widths are whole pixels, so the desired width is rounded up; rounding down could clip the
    // text.
    EXPECT_EQ(dropdown->sizeHint().width(), int(std::ceil(dropdown->desiredWidth())));

    const Theme &theme = core::KitTheme::current();
    using Interaction = LeaseManagementPopup::Interaction;
    // Each state has its own strength: 7.5 % for hover and 13 % for press in the primary colour,
    // and 10 % for focus, checked here on a destructive entry in the error colour.
    struct Tint {
        Interaction state;
        bool destructive;
        QRgb expected;
    };
    for (const Tint &t : {Tint {Interaction::hover, false, colors::withAlpha(theme.scheme.primary, 0.075)},
             Tint {Interaction::press, false, colors::withAlpha(theme.scheme.primary, 0.13)},
             Tint {Interaction::focus, true, colors::withAlpha(theme.scheme.error, 0.10)}})
        EXPECT_EQ(LeaseManagementPopup::interactionColor(theme, t.state, t.destructive), t.expected);
}

TEST_F(LeasePageKitTest, SearchRowStacksAndFoldsItsActions)
{
    struct Case {
        int width;
        bool stacked;
    };
    // The two minimums and the gap add up to 220 + 96 + 8 = 324, so 323 stacks and 324 does not.
    for (const Case &c : {Case {300, true}, {323, true}, {324, false}, {600, false}}) {
        auto *actions = new QPushButton("Add");
        actions->setMinimumWidth(96);
        auto *row = put(new LeaseToolbarSearchRow(new QLineEdit,
                            {.trailing = actions, .trailingMinWidth = 96, .searchMinWidth = 220, .gap = 8}),
            c.width);
        EXPECT_EQ(row->stacksAt(c.width), c.stacked) << c.width;
        const QRect field = row->field()->geometry();
        // Finds the action in the row's coordinates. Its own geometry is relative to its direct
        // parent, which need not be the row, so the position is mapped; when that gives the
        // origin, the plain geometry is used.
        const QRect button = actions->mapTo(row, QPoint(0, 0)).isNull()
            ? actions->geometry()
            : QRect(actions->mapTo(row, QPoint(0, 0)), actions->size());
        if (c.stacked) {
            EXPECT_EQ(field.width(), c.width);
            EXPECT_EQ(button.top(), field.bottom() + 1 + 8) << c.width;
            EXPECT_EQ(button.left(), 0);
        } else {
            // Side by side, the action keeps to the right edge and the field takes what is left,
            // at least its minimum of 220.
            EXPECT_EQ(button.left(), field.right() + 1 + 8) << c.width;
            EXPECT_EQ(button.right(), c.width - 1);
            EXPECT_GE(field.width(), 220);
        }
        EXPECT_GE(row->height(), c.stacked ? field.height() + 8 + actions->height() : field.height());
        delete row;
    }

    int clicks = 0;
    auto *actions = new QPushButton("Add");
    QObject::connect(actions, &QPushButton::clicked, [&] { ++clicks; });
    auto *row = put(new LeaseToolbarSearchRow(new QLineEdit,
                        {.trailing = actions,
                            .trailingMinWidth = 96,
                            .searchMinWidth = 220,
                            .gap = 8,
                            .collapseTrailingOnFocus = true}),
        400);
    // The place is noted while the action is still showing; once folded it could no longer tell
    // where it stood.
    const QPoint where = actions->mapTo(window.get(), actions->rect().center());
    row->field()->setFocus();
    // Folding takes time to finish, so the test waits for the state, for at most three seconds,
    // instead of reading it right after the focus change.
    ASSERT_TRUE(waitUntil([&] { return row->trailingFolded(); }, 3s));
    EXPECT_EQ(row->field()->width(), 400);
    EXPECT_FALSE(actions->isVisibleTo(window.get()));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, where);
    EXPECT_EQ(clicks, 0);
    row->field()->clearFocus();
    // A factor of 1 is fully unfolded. Waiting for it keeps the click below from landing on an
    // action that is still coming back.
    ASSERT_TRUE(waitUntil([&] { return row->trailingFactor() >= 1; }, 3s));
    EXPECT_TRUE(actions->isVisible());
    QTest::mouseClick(actions, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // With motion the fold runs its course too, and comes back.
    core::KitTheme::instance().setReducedMotion(false);
    row->field()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return row->trailingFolded(); }, 3s));
    row->field()->clearFocus();
    // Waits for the factor and for visibility together, since with motion the two need not change
    // in the same turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return row->trailingFactor() >= 1 && actions->isVisible(); }, 3s));
}

TEST_F(LeasePageKitTest, EditorSkeletonDrawsTheTabsSections)
{
    struct Case {
        int tab;
        QList<int> fields;
    };
    // Each number is the count of fields in one section. Tabs 0 and 1 share a shape, the third
    // section there has no fields, and tab 3 has no field sections at all, so its list is empty.
    for (const Case &c : {Case {0, {1, 3, 0}}, {1, {1, 3, 0}}, {2, {4, 2, 2}}, {3, {}}}) {
        LeaseEditorSkeleton skeleton(c.tab, window.get());
        EXPECT_EQ(skeleton.sectionFields(), c.fields) << c.tab;
    }
}

QWidget *kitGalleryPage()
{
    // Built without a parent and returned to the caller. The blocks are stacked in one column so
    // that one picture shows how they look together.
    auto *page = new QWidget;
    page->resize(1000, 1400);
    auto *column = new QVBoxLayout(page);
    column->addWidget(new LeaseHeroHeader({.icon = 0xe873,
        .title = "Leases",
        .description = "Every contract of the building, its rent schedule and its documents.",
        .chips = {leaseEntityBadge("3 active"), leaseEntityBadge("1 ending soon")},
        .trailing = new LeaseHeroActionButton(0xe415, "Reports", 0xe5cf),
        .watermarkColor = 0x22FFFFFF}));
    column->addWidget(new LeaseMetrics({{.icon = 0xe7fd, .count = 3, .label = "Active"},
        {.icon = 0xe002, .count = 1, .label = "Ending soon", .caption = "in 21 days"},
        {.icon = 0xe86c, .count = 1, .label = "Ended", .color = 0xFF2E7D32}}));
    // The counts and the filtered flag go together: they make the toolbar show "3 of 12 results"
    // and the clear button, which an unfiltered toolbar would leave out.
    column->addWidget(new LeaseManagementToolbar({.searchHint = "Search",
        .showFilters = true,
        .filters = new LeaseFilterBar(
            {.options = {{1, "All", 0xe896, {}}, {2, "Overdue", 0xe002, {}}, {3, "Paid", 0xe86c, {}}},
                .selected = 1}),
        .totalRecords = 12,
        .visibleRecords = 3,
        .filtered = true,
        .onClearFilters = [] {}}));
    // The header is told its width, the same 1,000 as the page, and here holds one of each part:
    // media tile, badge, featured details, detail and action.
    column->addWidget(new LeaseEntityOverviewHeader({.title = "Room 101 · Abebe Kebede",
        .backgroundIcon = 0xe873,
        .media = {.mediaPath = "contract.pdf?v=1", .placeholderIcon = 0xe873},
        .badges = {leaseEntityBadge("Active")},
        .featuredDetails = {leaseEntityFeaturedDetail(0xe916, "Start", "1 Jan 2026"),
            leaseEntityFeaturedDetail(0xef63, "Rent", "ETB 12,000.00")},
        .details = {leaseEntityDetail(0xe8b5, "Cycle", "Monthly")},
        .action = new LeaseEntityNavigationAction(0xe865, "Open ledger"),
        .width = 1000}));
    column->addWidget(new LeaseAdaptiveTabBar(
        {.items = {{0xe88a, "Asset"}, {0xe7fd, "Tenant"}, {0xe873, "Lease"}, {0xe865, "Ledger"}},
            .selectedIndex = 2}));
    column->addWidget(new LeaseNoticeBanner({.icon = 0xe7fd,
        .title = "Assign a tenant first",
        .message = QString("A lease needs a tenant in the room."),
        .onAction = [] {},
        .actionTooltip = "Back"}));
    // The state card and the file input share a row, which also shows them at about half the
    // page's width.
    auto *row = new QHBoxLayout;
    row->addWidget(new LeaseStateCard({.icon = 0xe000,
        .title = "Unable to load ledger",
        .message = QString("Check the connection and try again."),
        .onAction = [] {},
        .actionLabel = QString("Retry")}));
    // Has a file and a destructive removal, so the picture includes the button in the error
    // colour.
    row->addWidget(new LeaseFileInput({.preview = new QLabel("contract.pdf"),
        .pickLabel = "Change",
        .hasFile = true,
        .removeLabel = "Delete",
        .removeIsDestructive = true}));
    column->addLayout(row);
    column->addWidget(new LeaseListSkeleton);
    return page;
}

TEST_F(LeasePageKitTest, GalleryPictures)
{
    Gallery::capture("lease-page-kit", [] { return kitGalleryPage(); });
    // Twelve records of one to four lines in three masonry columns under a pinned toolbar.
    Gallery::capture("lease-responsive-collection", [] {
        // Has no parent and no window to size it, so it gets its size by hand before it is
        // returned.
        auto *list = new LeaseResponsiveCollection(
            {.header = new LeaseHeroHeader(
                 {.icon = 0xe7ef, .title = "Tenants", .description = "Everyone renting in the building."}),
                .pinnedHeader = new LeaseManagementToolbar({.searchHint = "Search", .totalRecords = 12}),
                .footer = new QPushButton("Load more"),
                .padding = {12, 8, 12, 12},
                .maxColumns = 3});
        // The index modulo 4 sets how many room lines follow the name, from none to three, so
        // neighbouring cards differ in height and the packing of the columns can be seen.
        list->setItems(12, [](int index) {
            auto *text = new QLabel(QString("Tenant %1\n").arg(index + 1)
                + QString("Room %1\n").arg(101 + index).repeated(index % 4));
            text->setWordWrap(true);
            return new LeaseCardSurface(text);
        });
        list->resize(1100, 700);
        return list;
    });
    Gallery::capture("lease-editor-skeleton", [] {
        // Tab 2 has three sections with 4, 2 and 2 fields, the fullest of the four tabs.
        auto *w = new LeaseEditorSkeleton(2);
        w->resize(1000, 700);
        return w;
    });
    // The body states no expectation of its own: the test is there to build the pages and produce
    // the pictures.
    SUCCEED();
}

} // namespace
