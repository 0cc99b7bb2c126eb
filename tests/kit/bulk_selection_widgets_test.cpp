/*
 * Checks how the bulk selection widgets follow one BulkSelectionController: items toggle their id
 * in it, and the action column reads the selection back for its chip and buttons. The delete
 * confirmation runs as a coroutine that is answered by clicks, and the progress bar is fed through
 * the shared deletion activity. Scroll chrome, deletion activity and reduced motion are shared
 * instances, so the tests that change them end with chrome shown, no deletion running and reduced
 * motion on. The gallery pictures items and actions working on the same controller.
 */
#include "core/kit/bulk_delete_feedback.h"
#include "core/kit/bulk_selection_actions.h"
#include "core/kit/bulk_selection_item.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_text.h"
#include "core/service/bulk_deletion_activity.h"
#include "core/service/bulk_selection_controller.h"
#include "core/service/scroll_chrome_controller.h"
#include "kit_window_test.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

using core::BulkSelectionController;

class BulkSelectionWidgetsTest : public KitWindowTest {
protected:
    BulkSelectionWidgetsTest() : KitWindowTest({800, 600}) { }

    // Gives null when no such dialog is open. Visibility is checked besides the name because a
    // closed dialog can remain a child of the window until its deferred deletion runs.
    core::CraftedDialog *openDialog() const
    {
        for (auto *d : window->findChildren<core::CraftedDialog *>())
            if (d->objectName() == "bulkDeleteDialog" && d->isVisible())
                return d;
        return nullptr;
    }
    // The label has no parent yet, so the caller must hand it to an item or delete it. The minimum
    // of 200 by 80 makes room for the fixed points probed below, such as (100, 40).
    QLabel *card(const QString &text) const
    {
        auto *l = new QLabel(text);
        l->setMinimumSize(200, 80);
        return l;
    }
};

TEST_F(BulkSelectionWidgetsTest, ItemSelectsByLayerAndCheckSurfaceOnlyInSelectionMode)
{
    BulkSelectionController controller;
    auto *layout = new QVBoxLayout(window.get());
    auto *item = new core::BulkSelectionItem(&controller, "t1", card("Abebe"));
    auto *noId = new core::BulkSelectionItem(&controller, "", card("No id"));
    auto *disabled = new core::BulkSelectionItem(&controller, "t2", card("Off"), false);
    layout->addWidget(item);
    layout->addWidget(noId);
    layout->addWidget(disabled);
    drainEvents();
    EXPECT_FALSE(item->checkSurface()->isVisible());
    // Outside selection mode the card takes the click itself.
    EXPECT_EQ(item->childAt(100, 40), item->child());
    EXPECT_TRUE(controller.selectedIds().isEmpty());

    controller.start();
    EXPECT_TRUE(item->checkSurface()->isVisible());
    EXPECT_FALSE(noId->checkSurface()->isVisible());
    EXPECT_FALSE(disabled->checkSurface()->isVisible());
    EXPECT_EQ(item->checkSurface()->accessibleName(), "Select record");
    // Told with the record it selects: the card's name, else its first text.
    EXPECT_EQ(item->checkSurface()->accessibleDescription(), "Abebe");
    auto *named = new QWidget;
    named->setAccessibleName("Tower A");
    (new QVBoxLayout(named))->addWidget(new QLabel("3 floors"));
    auto *plain = new QWidget;
    (new QVBoxLayout(plain))->addWidget(new QLabel("Bole site"));
    for (const auto &[card, name] : {std::pair {named, "Tower A"}, std::pair {plain, "Bole site"}}) {
        auto *other = new core::BulkSelectionItem(&controller, name, card);
        layout->addWidget(other);
        EXPECT_EQ(other->checkSurface()->accessibleDescription(), name);
    }
    EXPECT_EQ(item->checkSurface()->pos(), QPoint(6, 6));

    // The tinted layer over the card toggles it.
    QWidget *layer = item->childAt(item->width() / 2, item->height() / 2);
    // If the point still reached the card, the click below would say nothing about the layer, so
    // the test stops here.
    ASSERT_NE(layer, item->child());
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(layer->width() / 2, layer->height() / 2));
    EXPECT_EQ(controller.selectedIds(), QStringList {"t1"});
    EXPECT_TRUE(item->checkSurface()->isChecked());
    EXPECT_EQ(item->layerColor(), colors::withAlpha(core::KitTheme::current().scheme.primary, 0.12));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item->checkSurface());
    EXPECT_TRUE(a->state().checked);
    // So does the check surface, also from the keyboard.
    item->checkSurface()->setFocus();
    // The id is already selected, so this second toggle removes it and the tint drops back to 0,
    // which is fully transparent.
    QTest::keyClick(item->checkSurface(), Qt::Key_Space);
    EXPECT_TRUE(controller.selectedIds().isEmpty());
    EXPECT_EQ(item->layerColor(), 0u);
    // An item with an empty id gets no layer even in selection mode, so its card still receives
    // the clicks.
    EXPECT_EQ(noId->childAt(50, 40), noId->child());
}

TEST_F(BulkSelectionWidgetsTest, ScopeWrapsOnlyUnderAController)
{
    BulkSelectionController controller;
    auto *page = new QWidget(window.get());
    auto *inner = new QWidget(page);
    auto *plain = card("plain");
    EXPECT_EQ(core::BulkSelectionScope::wrap(inner, "x", plain), plain);
    // The controller is set on page but looked up from inner, so the scope reaches down to
    // descendants. Before this call wrap() hands back the very widget it was given.
    core::BulkSelectionScope::set(page, &controller);
    auto *wrapped
        = qobject_cast<core::BulkSelectionItem *>(core::BulkSelectionScope::wrap(inner, "x", card("a")));
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->id(), "x");
    delete wrapped;
    delete plain;
}

TEST_F(BulkSelectionWidgetsTest, ActionsFollowTheSelection)
{
    BulkSelectionController controller;
    // The callbacks capture loaded and deletes by reference, so later changes to the list are seen
    // the next time the widget asks for its ids.
    QStringList loaded {"a", "b"};
    int deletes = 0;
    auto *actions = new core::BulkSelectionActions(
        &controller, {.loadedIds = [&] { return loaded; }, .onDelete = [&] { ++deletes; }}, window.get());
    actions->resize(300, 400);
    actions->show();
    drainEvents();
    EXPECT_EQ(actions->selectionButton()->accessibleName(), "Select records");
    EXPECT_FALSE(actions->statusChip()->isVisible());
    EXPECT_FALSE(actions->deleteButton()->isVisible());

    QTest::mouseClick(actions->selectionButton(), Qt::LeftButton);
    EXPECT_TRUE(controller.selectionMode());
    EXPECT_EQ(actions->selectionButton()->accessibleName(), "Cancel selection");
    EXPECT_EQ(actions->statusChip()->text(), "0 selected • Loaded results");
    EXPECT_EQ(actions->selectAllButton()->accessibleName(), "Select all loaded (2)");
    EXPECT_FALSE(actions->deleteButton()->isEnabled());

    // This id is not among the loaded ones. Select all adds to the selection instead of replacing
    // it, giving old, a and b, so the chip counts 3 while the button still counts the 2 loaded.
    controller.toggle("old");
    actions->selectAllButton()->setFocus();
    QTest::keyClick(actions->selectAllButton(), Qt::Key_Space);
    EXPECT_EQ(controller.selectedIds(), (QStringList {"old", "a", "b"}));
    EXPECT_EQ(actions->statusChip()->text(), "3 selected • Loaded results");
    EXPECT_EQ(actions->selectAllButton()->accessibleName(), "Deselect loaded (2)");
    EXPECT_TRUE(actions->deleteButton()->isEnabled());
    QTest::mouseClick(actions->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(deletes, 1);

    loaded.clear();
    // Clearing a plain list notifies nobody, so the column has to be told to read its ids again.
    actions->refresh();
    EXPECT_FALSE(actions->selectAllButton()->isEnabled());

    // Hidden with the scroll chrome unless a deletion runs.
    core::ScrollChromeController::instance().setValue(false);
    EXPECT_FALSE(actions->isShown());
    EXPECT_FALSE(actions->isVisible());
    core::ScrollChromeController::instance().setValue(true);
    EXPECT_TRUE(actions->isShown());
    EXPECT_TRUE(actions->isVisible());

    // With motion the column fades out over 180 ms, taking no clicks meanwhile.
    core::KitTheme::instance().setReducedMotion(false);
    core::ScrollChromeController::instance().setValue(false);
    EXPECT_TRUE(actions->isVisible());
    EXPECT_TRUE(actions->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(waitUntil([&] { return !actions->isVisible(); }, std::chrono::milliseconds(1500)));
    EXPECT_EQ(actions->graphicsEffect(), nullptr);
    core::ScrollChromeController::instance().setValue(true);
    EXPECT_TRUE(waitUntil(
        [&] { return actions->isVisible() && !actions->graphicsEffect(); }, std::chrono::milliseconds(1500)));
    // One made while its page is off screen shows with the page at once, without a fade.
    {
        QWidget page;
        auto *later
            = new core::BulkSelectionActions(&controller, {.loadedIds = [&] { return loaded; }}, &page);
        page.show();
        EXPECT_TRUE(later->isVisible());
        EXPECT_EQ(later->graphicsEffect(), nullptr);
    }
    core::KitTheme::instance().setReducedMotion(true);
}

TEST_F(BulkSelectionWidgetsTest, ConfirmationNamesCountAndNounAndAsksAboutTenants)
{
    struct Case {
        bool cascade;
        bool untick;
        bool confirm;
        std::optional<core::DeleteChoice> expected;
    };
    const Case cases[] = {
        {false, false, true, core::DeleteChoice {.keepTenants = true}},
        {true, false, true, core::DeleteChoice {.keepTenants = true}},
        {true, true, true, core::DeleteChoice {.keepTenants = false}},
        {true, false, false, std::nullopt},
    };
    for (const Case &c : cases) {
        // Two levels of optional tell two things apart: the outer one is empty until the coroutine
        // has finished, the inner one is empty when the user cancelled. The last case therefore
        // expects an outer value that holds an empty inner one.
        std::optional<std::optional<core::DeleteChoice>> answer;
        auto run = [&]() -> QCoro::Task<> {
            const core::DeleteConfirmation confirmation {
                .count = 1, .noun = "tenants", .propertyCascade = c.cascade};
            auto asked = core::confirmSelectionDelete(window.get(), confirmation);
            answer = co_await std::move(asked);
        };
        // A QCoro task starts running at once, so this call goes as far as the co_await and
        // returns while the question is still open. The clicks further down let it finish.
        auto task = run();
        drainEvents();
        core::CraftedDialog *dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->findChildren<QLabel *>().size() > 0);
        bool titled = false;
        for (auto *l : dialog->findChildren<QLabel *>())
            titled |= l->text() == "Delete 1 tenants?";
        EXPECT_TRUE(titled);
        auto *keep = dialog->findChild<QCheckBox *>("keepTenants");
        // Without the cascade there is no checkbox, and the answer falls back to keeping the
        // tenants, as the first case expects.
        EXPECT_EQ(keep != nullptr, c.cascade);
        if (keep) {
            EXPECT_TRUE(keep->isChecked());
            if (c.untick)
                QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(8, keep->height() / 2));
        }
        QTest::mouseClick(c.confirm ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
        drainEvents();
        // Runs pending deleteLater() calls now, so a dialog closed in this round does not linger
        // into the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.expected);
    }
}

TEST_F(BulkSelectionWidgetsTest, ProgressBarTakesNoRoomUntilADeletionRuns)
{
    core::BulkDeletionProgressIndicator bar;
    EXPECT_EQ(bar.height(), 0);
    // Only the address is used: it identifies who reports the deletion, and both updates pass the
    // same one to start and end it.
    int owner = 0;
    core::BulkDeletionActivity::instance().update(&owner, true, 1, 4);
    EXPECT_EQ(bar.height(), 3);
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
    core::BulkDeletionActivity::instance().update(&owner, false, 0, 0);
    EXPECT_EQ(bar.height(), 0);
}

QWidget *bulkGallery(int width)
{
    auto *controller = new BulkSelectionController;
    auto *w = new QWidget;
    // Ties the controller's life to the returned widget, whose items and actions were given
    // pointers to it.
    controller->setParent(w);
    w->resize(width, 420);
    auto *row = new QHBoxLayout(w);
    auto *cards = new QVBoxLayout;
    auto *bar = new core::BulkDeletionProgressIndicator;
    cards->addWidget(bar);
    for (const QString id : {"a", "b", "c"}) {
        auto *l = new QLabel(core::kitText("defaultUserName") + " · " + id);
        l->setMinimumHeight(90);
        l->setIndent(48);
        cards->addWidget(new core::BulkSelectionItem(controller, id, l));
    }
    cards->addStretch();
    row->addLayout(cards, 1);
    auto *actions = new core::BulkSelectionActions(controller, {.loadedIds = [] {
        return QStringList {"a", "b", "c"};
    }});
    row->addWidget(actions);
    controller->start();
    // One of three ids is selected, so the picture shows a tinted card together with plain ones.
    controller->toggle("b");
    return w;
}

TEST_F(BulkSelectionWidgetsTest, Gallery)
{
    // The gallery builds its own widgets, so the fixture's window is dropped first and must not be
    // used after this line.
    window.reset();
    Gallery::capture("bulk-selection-wide", [] { return bulkGallery(720); });
    Gallery::capture("bulk-selection-narrow", [] { return bulkGallery(380); });
}

} // namespace
