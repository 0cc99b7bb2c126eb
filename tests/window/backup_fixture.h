#pragma once

// The window with the spreadsheet import, the backups and the portfolio they bring in.

#include "window/app_window_fixture.h"

using namespace std::chrono_literals;

namespace windowtest {

// The program's spreadsheet import and backups as a person uses them: the File menu, the import
// page's fields, the file dialog, the check of the rows and the import; the backup page and a
// restore that brings back what was lost.
class BackupWindowTest : public AppWindowTest {
protected:
    template<class T>
    T *find(const QString &name)
    {
        T *found = nullptr;
        waitUntil(
            [&] {
                found = nullptr;
                QWidget *page = router().currentPage();
                // The one on screen: controls a page has just replaced may not have gone yet.
                for (T *each : page ? page->findChildren<T *>(name) : QList<T *>())
                    if (each->isVisible())
                        found = each;
                return found != nullptr;
            },
            10s);
        return found;
    }

    void menu(const char *action)
    {
        auto *entry = m_window->findChild<QAction *>(QString::fromLatin1(action));
        ASSERT_NE(entry, nullptr) << action;
        entry->trigger();
        settle();
    }

    void click(const QString &name)
    {
        QAbstractButton *button = nullptr;
        // A control stays disabled while the work it started finishes.
        waitUntil(
            [&] {
                button = find<QAbstractButton>(name);
                return button && button->isEnabled();
            },
            20s);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        EXPECT_FALSE(button->accessibleName().isEmpty()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        drainEvents();
    }

    // Where the backup page says it wrote the file, once it says so.
    QString writtenBackupLocation()
    {
        QString path;
        waitUntil(
            [&] {
                for (QLabel *label : m_window->findChildren<QLabel *>())
                    if (label->isVisible() && label->text().startsWith(QStringLiteral("Location: ")))
                        path = label->text().mid(10);
                return !path.isEmpty();
            },
            20s);
        return path;
    }

    // The next open-file dialog gets the path typed into its name field and Enter, however long it
    // takes to show (on a busy machine, longer than any fixed delay).
    void answerFileDialog(const QString &path)
    {
        auto *poll = new QTimer(m_window.get());
        poll->setInterval(100);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->deleteLater();
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        poll->start();
    }

    // File, Backup, Restore: Replace everything confirmed and the file chosen in the dialog.
    void restoreReplacingWith(const QString &path)
    {
        menu("desktop-file-backup-restore");
        core::CraftedDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = m_window->findChild<core::CraftedDialog *>(QStringLiteral("backupReplaceDialog"));
            return dialog && dialog->isVisible();
        }));
        answerFileDialog(path);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    }

    // Opens the dropdown from the keyboard and clicks the entry with the text.
    void choose(const QString &name, const QString &text)
    {
        auto *field = find<core::CraftedDropdownField>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        EXPECT_FALSE(field->accessibleName().isEmpty()) << name.toStdString();
        if (shownChoice(name) == text)
            return;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return field->popup() != nullptr; })) << name.toStdString();
        ASSERT_TRUE(pickDropdownEntry(field, text)) << name.toStdString() << ": " << text.toStdString();
        drainEvents();
        EXPECT_EQ(shownChoice(name), text) << name.toStdString();
    }

    // What the dropdown of that name shows as chosen.
    QString shownChoice(const QString &name)
    {
        auto *field = find<core::CraftedDropdownField>(name);
        return field ? field->triggerText(field->value()) : QString();
    }

    // The toasts of the last steps have gone (for pictures of the page itself).
    void toastsGone()
    {
        waitUntil(
            [&] {
                for (core::ToastCard *toast : m_window->findChildren<core::ToastCard *>())
                    if (toast->isVisible())
                        return false;
                return true;
            },
            12s);
    }

    // The confirmation dialog of that name answered with its confirm button.
    void confirm(const QString &dialogName)
    {
        core::CraftedDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = nullptr;
            for (auto *each : m_window->findChildren<core::CraftedDialog *>(dialogName))
                if (each->isVisible())
                    dialog = each;
            return dialog != nullptr;
        })) << dialogName.toStdString();
        ASSERT_NE(dialog->confirmButton(), nullptr);
        const QPointer<core::CraftedDialog> closing(dialog);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); })) << dialogName.toStdString();
        drainEvents();
    }

    QString textOf(const QString &name)
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    template<class Row>
    std::vector<Row> rows()
    {
        return m_registry.get<store::VadarRepository>()->get<Row>();
    }

    // The workbook through the import page, up to the check of its rows.
    void mapPortfolio(const QString &workbook, const QString &buildingName = QStringLiteral("Sunrise"))
    {
        menu("desktop-file-import-excel");
        ASSERT_EQ(router().location(), QStringLiteral("/backup/import"));
        auto *building = find<QLineEdit>(QStringLiteral("importBuildingName"));
        ASSERT_NE(building, nullptr);
        QTest::keyClicks(building, buildingName);
        answerFileDialog(workbook);
        click(QStringLiteral("importChooseFile"));
        ASSERT_NE(find<core::CraftedDropdownField>(QStringLiteral("importMasterSheet")), nullptr);
        EXPECT_EQ(textOf(QStringLiteral("importFileName")), QFileInfo(workbook).fileName());
        // The header names of the catalogue map themselves, below the title row.
        // The unit name links the sheets: its master column is the relation skeleton's.
        EXPECT_EQ(shownChoice(QStringLiteral("importSkeleton_unitName")), QStringLiteral("Room/Unit Name"));
        EXPECT_EQ(
            shownChoice(QStringLiteral("importColumn_contract_rentAmount")), QStringLiteral("Rent Price"));
        click(QStringLiteral("importTabPayments"));
        choose(QStringLiteral("importPaymentSheet"), QStringLiteral("Payments"));
        choose(QStringLiteral("importColumn_payment_tenantName"), QStringLiteral("Tenant"));
        choose(QStringLiteral("importColumn_payment_paymentDate"), QStringLiteral("Paid on"));
        choose(QStringLiteral("importColumn_payment_paidAmount"), QStringLiteral("Amount"));
    }

    void importPortfolio(const QString &workbook, bool pictures = false,
        const QString &buildingName = QStringLiteral("Sunrise"))
    {
        mapPortfolio(workbook, buildingName);
        click(QStringLiteral("importProcess"));
        ASSERT_FALSE(textOf(QStringLiteral("importPreviewSummary")).isEmpty());
        if (pictures && !screensFolder().isEmpty())
            writeScreens(*m_window, QStringLiteral("excel-import-check"));
        click(QStringLiteral("importConfirm"));
        const bool left
            = waitUntil([&] { return router().location() != QStringLiteral("/backup/import"); }, 20s);
        ASSERT_TRUE(left);
        settle();
    }
};

} // namespace windowtest
