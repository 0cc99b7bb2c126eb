/*
 * Walks the accessibility tree of the application frame at a wide and a narrow size and collects
 * what is inconsistent in it. The walk records faults as text instead of stopping, so one run
 * names them together, and counts the named controls so that a nearly empty tree does not pass.
 * One stack of branch pages serves both sizes and is taken out of each frame before that frame is
 * destroyed.
 */
#include "core/frame/desktop_app_frame.h"
#include "core/kit/kit_theme.h"
#include "core/main_shell_branch.h"
#include "core/service/desktop_chrome_controller.h"
#include "core/service/scroll_chrome_controller.h"
#include "features/home/presentation/pages/bottom_nav_view.h"
#include "shared/navigation_service.h"
#include "shell/shell_fakes.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QSet>
#include <QStackedWidget>
#include <QTest>

namespace {

// What screen readers are given of the window: one tree, every node under exactly one parent, no
// node twice, and every control a person can press named.
struct TreeWalk {
    QSet<QAccessibleInterface *> seen;
    QStringList faults;
    int namedControls = 0;

    void visit(QAccessibleInterface *node)
    {
        // Returning here also ends the recursion should the tree loop back on itself.
        if (seen.contains(node)) {
            faults.append(QStringLiteral("listed twice: ") + node->text(QAccessible::Name));
            return;
        }
        seen.insert(node);
        const bool pressable = node->role() == QAccessible::Button || node->role() == QAccessible::PageTab;
        // Invisible controls are neither faulted nor counted, so the count depends on which layout
        // is showing.
        if (pressable && !node->state().invisible) {
            if (node->text(QAccessible::Name).isEmpty())
                faults.append(QStringLiteral("a button without a name: ") + node->object()->objectName());
            else
                ++namedControls;
        }
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface *child = node->child(i);
            if (!child)
                continue;
            // Both directions are checked: the child has to name this node as its parent, and the
            // node has to find the child at the index it was fetched from.
            if (child->parent() != node)
                faults.append(
                    QStringLiteral("a child whose parent is another node: ") + child->object()->objectName());
            if (node->indexOfChild(child) != i)
                faults.append(
                    QStringLiteral("a child found at another index: ") + child->object()->objectName());
            visit(child);
        }
    }
};

TEST(Accessibility, TheFrameAndShellFormOneConsistentNamedTree)
{
    FakeFrameRouter router(QStringLiteral("/home"));
    FakeWindow window;
    StillShell parts;
    auto *branches = new QStackedWidget;
    for (int i = 0; i < core::MainShellBranches::count; ++i)
        branches->addWidget(new QWidget);
    const home::BottomNavView::Options shell = parts.options([](const QString &key) { return key; });
    for (const QSize size : {QSize(1280, 720), QSize(400, 800)}) {
        auto *view = new home::BottomNavView(branches, shell, core::KitTheme::current());
        core::DesktopAppFrame::Options options;
        options.router = &router;
        options.window = &window;
        options.chrome = &parts.chrome;
        core::DesktopAppFrame frame(view, options, core::KitTheme::current());
        frame.resize(size);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        drainEvents();

        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(&frame);
        ASSERT_NE(root, nullptr);
        TreeWalk walk;
        walk.visit(root);
        EXPECT_TRUE(walk.faults.isEmpty()) << walk.faults.join(QStringLiteral("; ")).toStdString();
        // At width 1280 at least 12 named controls are expected, at 400 at least 4.
        EXPECT_GE(walk.namedControls, size.width() >= 600 ? 12 : 4) << size.width();
        // Every visible button is reachable from the keyboard too.
        for (QAbstractButton *button : frame.findChildren<QAbstractButton *>()) {
            if (button->isVisibleTo(&frame)) {
                EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0) << button->objectName().toStdString();
            }
        }
        // A widget deletes its children, so the stack leaves the widget tree before the frame goes
        // out of scope; the next size uses it again, and the delete after the loop needs it alive.
        branches->setParent(nullptr);
    }
    delete branches;
}

} // namespace
