// The input scope a long job holds over its progress: only the scope takes clicks, keys and
// shortcuts in its window, the keyboard stays inside it, and the window's caption still works.

#include "core/kit/modal_input_scope.h"
#include "support/event_loop.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each way in is tried twice, during the scope and after it. The second round shows that the zero
// counts came from the scope and not from a button or shortcut that was never connected.
TEST(ModalInputScopeTest, OnlyTheScopeTakesInputWhileItLives)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    auto *outside = new QPushButton(QStringLiteral("Delete"), &window);
    auto *caption = new QPushButton(QStringLiteral("Minimize"), &window);
    core::ModalInputScope::letThrough(caption);
    auto *progress = new QWidget(&window);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), progress);
    (new QVBoxLayout(progress))->addWidget(cancel);
    // The casts give the list one element type, without which it could not be deduced.
    for (QWidget *w : {static_cast<QWidget *>(field), static_cast<QWidget *>(outside),
             static_cast<QWidget *>(caption), progress})
        layout->addWidget(w);
    int deletes = 0;
    int cancels = 0;
    int captions = 0;
    int shortcuts = 0;
    QObject::connect(outside, &QPushButton::clicked, [&] { ++deletes; });
    QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancels; });
    QObject::connect(caption, &QPushButton::clicked, [&] { ++captions; });
    // With the default context the shortcut works throughout the active window, not just while the
    // field has the focus, so a key sent to the window itself could trigger it.
    auto *save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), field);
    QObject::connect(save, &QShortcut::activated, [&] { ++shortcuts; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The focus starts outside the scope, so the scope has to move it.
    field->setFocus();

    auto scope = std::make_unique<core::ModalInputScope>(progress);
    EXPECT_EQ(QApplication::focusWidget(), cancel) << "the keyboard moves into the scope";
    QTest::mouseClick(outside, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("typed"));
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    field->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), cancel) << "and stays there";
    QTest::mouseClick(caption, Qt::LeftButton);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Handles what is still queued, so that a delayed click or key would show in the counts.
    drainEvents();
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(shortcuts, 0);
    EXPECT_EQ(captions, 1);
    EXPECT_EQ(cancels, 1);

    // Held by pointer so that the scope can end in the middle of the test, with the window still
    // open.
    scope.reset();
    QTest::mouseClick(outside, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("typed"));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    drainEvents();
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(field->text(), QStringLiteral("typed"));
    EXPECT_EQ(shortcuts, 1);
}

TEST(ModalInputScopeTest, AScopeOutOfSightBlocksNothing)
{
    QWidget window;
    auto *outside = new QPushButton(QStringLiteral("Delete"), &window);
    auto *hidden = new QWidget(&window);
    // A child hidden explicitly stays hidden when its window is shown, so the scope below covers a
    // widget nobody can see. If it blocked input all the same, the window would be stuck with
    // nothing visible to click.
    hidden->hide();
    int deletes = 0;
    QObject::connect(outside, &QPushButton::clicked, [&] { ++deletes; });
    window.show();
    core::ModalInputScope scope(hidden);
    QTest::mouseClick(outside, Qt::LeftButton);
    EXPECT_EQ(deletes, 1);
}

} // namespace
