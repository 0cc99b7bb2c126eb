#include "support/screens.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(RawKeysShown, KeysShownAsThemselvesAreFoundAndTextsAreNot)
{
    struct Case {
        QString text;
        bool english;
        bool amharic;
    };
    const Case cases[] = {
        {"tenantContracts", true, true},
        {"accessType.garage", true, true},
        {"search", false, true}, // a key of the table, so an Amharic screen would have its text
        {"Search", false, false},
        {"ፈልግ", false, false},
        {"tenants.xlsx", false, false},
        {"abebe@example.et", false, false},
        {"Tenant contracts", false, false},
    };
    for (const Case &c : cases) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *label = new QLabel(c.text, &window);
        label->setObjectName(QStringLiteral("label"));
        layout->addWidget(label);
        EXPECT_EQ(!rawKeysShown(window, false).isEmpty(), c.english) << c.text.toStdString();
        EXPECT_EQ(!rawKeysShown(window, true).isEmpty(), c.amharic) << c.text.toStdString();
    }

    // Placeholders, accessible names and button texts count; hidden widgets do not.
    QWidget window;
    auto *edit = new QLineEdit(&window);
    edit->setPlaceholderText(QStringLiteral("enterTenantName"));
    auto *button = new QPushButton(QStringLiteral("Save"), &window);
    button->setAccessibleName(QStringLiteral("saveTenant"));
    auto *hidden = new QLabel(QStringLiteral("hiddenKey"), &window);
    hidden->hide();
    EXPECT_EQ(rawKeysShown(window, false).size(), 2);
}
