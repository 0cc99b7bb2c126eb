// The multi-property picker as a user meets it: a subtree chosen with one check, the partial mark
// above it, a search by path, select and deselect all, and the ids handed back on confirm.

#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/shared/multi_property_selection_dialog.h"
#include "i18n/translations.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace pickerdialogtest {

using namespace std::chrono_literals;
using properties::MultiPropertySelectionDialog;

properties::Property property(const QString &id, const QString &name, const std::optional<QString> &parent)
{
    properties::Property p;
    p.propertyId = id;
    p.propertyName = name;
    p.parentId = parent;
    return p;
}

class PickerDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The theme before the first widget is polished.
        core::KitTheme::current();
        window.resize(900, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    MultiPropertySelectionDialog *open(std::optional<QSet<QString>> initial)
    {
        MultiPropertySelectionDialog::Options options;
        options.initialSelection = std::move(initial);
        options.onConfirm = [this](QStringList ids) { confirmed = ids; };
        auto *picker = MultiPropertySelectionDialog::open(&window,
            {property("s", "Bole", std::nullopt), property("b", "Tower", "s"), property("r1", "101", "b"),
                property("r2", "102", "b"), property("t", "Piassa", std::nullopt)},
            std::move(options));
        EXPECT_TRUE(waitUntil([&] { return !picker->isBusy(); }, 2s));
        return picker;
    }

    QModelIndex row(MultiPropertySelectionDialog &picker, const QString &name)
    {
        QAbstractItemModel *model = picker.view()->model();
        const auto match = model->match(
            model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return match.isEmpty() ? QModelIndex() : match.first();
    }

    // The row's check toggled from the keyboard, as Space does on the current row.
    void press(MultiPropertySelectionDialog &picker, const QString &name)
    {
        const QModelIndex index = row(picker, name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        picker.view()->setFocus();
        picker.view()->setCurrentIndex(index);
        QTest::keyClick(picker.view(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !picker.isBusy(); }, 2s));
    }

    Qt::CheckState state(MultiPropertySelectionDialog &picker, const QString &name)
    {
        return Qt::CheckState(row(picker, name).data(Qt::CheckStateRole).toInt());
    }

    core::CraftedDialog *dialog()
    {
        return window.findChild<core::CraftedDialog *>(QStringLiteral("multiPropertyPicker"));
    }

    QWidget window;
    std::optional<QStringList> confirmed;
};

TEST_F(PickerDialogTest, ASubtreeIsChosenWithOneCheckAndTheChosenIdsComeBackOnConfirm)
{
    MultiPropertySelectionDialog *picker = open(QSet<QString> {});
    ASSERT_NE(dialog(), nullptr);
    QPushButton *confirm = dialog()->confirmButton();
    ASSERT_NE(confirm, nullptr);
    EXPECT_FALSE(confirm->isEnabled()); // nothing chosen yet
    auto *all = picker->findChild<QPushButton *>(QStringLiteral("property-picker-select-all"));
    EXPECT_EQ(all->accessibleName(), QStringLiteral("Select All"));

    picker->findChild<QAbstractButton *>(QStringLiteral("property-picker-expand-all"))->click();
    press(*picker, QStringLiteral("Tower"));
    EXPECT_EQ(state(*picker, QStringLiteral("Tower")), Qt::Checked);
    EXPECT_EQ(state(*picker, QStringLiteral("102")), Qt::Checked);
    EXPECT_EQ(state(*picker, QStringLiteral("Bole")), Qt::PartiallyChecked);
    press(*picker, QStringLiteral("101"));
    EXPECT_EQ(state(*picker, QStringLiteral("Tower")), Qt::Checked);
    EXPECT_EQ(state(*picker, QStringLiteral("101")), Qt::Unchecked);
    EXPECT_EQ(all->accessibleName(), QStringLiteral("Deselect All"));
    EXPECT_TRUE(confirm->isEnabled());

    // A search finds a room by its path and lists the matches flat.
    QTest::keyClicks(
        picker->findChild<QLineEdit *>(QStringLiteral("propertyPickerSearch")), QStringLiteral("tower 101"));
    ASSERT_TRUE(waitUntil([&] { return picker->view()->model()->rowCount() == 1; }, 2s));
    EXPECT_EQ(picker->view()->model()->index(0, 0).data().toString(), QStringLiteral("101"));
    press(*picker, QStringLiteral("101"));

    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return confirmed.has_value(); }, 2s));
    // In the order they were chosen: the tower's subtree as its check reached it, then 101 again.
    EXPECT_EQ(*confirmed, (QStringList {"b", "r2", "r1"}));
}

TEST_F(PickerDialogTest, WithoutAnInitialChoiceEverythingStartsChosenAndDeselectAllClearsIt)
{
    MultiPropertySelectionDialog *picker = open(std::nullopt);
    EXPECT_EQ(picker->selection().selectedIds().size(), 5);
    picker->findChild<QPushButton *>(QStringLiteral("property-picker-select-all"))->click();
    ASSERT_TRUE(waitUntil([&] { return !picker->isBusy(); }, 2s));
    EXPECT_TRUE(picker->selection().selectedIds().isEmpty());
    EXPECT_FALSE(dialog()->confirmButton()->isEnabled());
    EXPECT_EQ(state(*picker, QStringLiteral("Bole")), Qt::Unchecked);
}

TEST_F(PickerDialogTest, Screens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    // Each variant opens the picker again, in the variant's theme and language.
    ScreenOptions options;
    options.apply = [&](const ScreenVariant &variant) {
        if (QPointer<core::CraftedDialog> shown = dialog()) {
            shown->dismiss();
            waitUntil(
                [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return shown.isNull();
                },
                2s);
        }
        applyScreenVariant(variant);
        window.resize(variant.size);
        MultiPropertySelectionDialog *picker = open(QSet<QString> {"b", "r1", "r2"});
        picker->findChild<QAbstractButton *>(QStringLiteral("property-picker-expand-all"))->click();
        drainEvents();
    };
    EXPECT_FALSE(writeScreens(window, QStringLiteral("multi-property-picker"), options).isEmpty());
}

} // namespace pickerdialogtest
