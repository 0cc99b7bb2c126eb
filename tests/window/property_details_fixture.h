#pragma once

// The window with a landlord's rooms looked after on their own pages.

#include "window/app_window_fixture.h"

using namespace std::chrono_literals;

namespace windowtest {

// One room of a landlord's portfolio, found in the catalogue and looked after on its own page: its
// rental terms set and saved, an expense added and marked paid, as a person does it in the window.
class PropertyDetailsWindowTest : public AppWindowTest {
protected:
    QString seed(const QString &name, const QString &type, const std::optional<QString> &parent)
    {
        core::User creator = *m_registry.get<core::UserSession>()->user();
        properties::Property property;
        property.propertyName = name;
        property.propertyType = type;
        property.parentId = parent;
        const auto id
            = runTask(m_registry.get<properties::PropertyRepository>()->createProperty(creator, property));
        EXPECT_TRUE(id.has_value());
        return id.value_or(QString());
    }

    // Controls of the page shown, by object name: the shown one (a form drawn again for a new theme
    // leaves its old one going), else a hidden one.
    const WindowDriver m_page {[this] { return QList<QWidget *> {router().currentPage()}; }};
    template<class W>
    W *named(const QString &objectName)
    {
        return m_page.object<W>(objectName, true);
    }
    bool click(const QString &objectName) { return m_page.clickObject(objectName); }

    // Clicks the catalogue's card of that name once the read model shows it.
    bool openRow(const QString &name)
    {
        if (!waitUntil([&] { return cataloguecards::named(*m_window, name) != nullptr; }, 10s)) {
            ADD_FAILURE() << "no card " << name.toStdString() << " among "
                          << cataloguecards::names(*m_window).join(", ").toStdString();
            return false;
        }
        cataloguecards::click(*m_window, name);
        settle();
        return true;
    }

    void type(QWidget *field, const QString &text) { WindowDriver::typeInto(field, text); }

    // The visible field of the editor's first draft whose name starts so.
    QWidget *draftField(const char *prefix)
    {
        for (auto *field : m_window->findChildren<QWidget *>())
            if (field->isVisible() && field->objectName().startsWith(QLatin1String(prefix))
                && field->findChild<QLineEdit *>())
                return field;
        return nullptr;
    }

    // The shown control of that accessible name, once it shows.
    template<class W>
    W *shown(W *, const QString &name)
    {
        W *found = nullptr;
        waitUntil([&] { return (found = visibleNamed<W>(*m_window, name)) != nullptr; }, 10s);
        return found;
    }

    void press(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }, 10s));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        drainEvents();
    }

    // Types the owner editor's name and share; `name` gets the name field.
    void typeOwner(const QString &ownerName, const QString &share, QLineEdit **name)
    {
        const auto text
            = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
        *name = shown(static_cast<QLineEdit *>(nullptr), text("ownerName"));
        ASSERT_NE(*name, nullptr);
        (*name)->setFocus();
        QTest::keyClicks(*name, ownerName);
        QLineEdit *field = shown(static_cast<QLineEdit *>(nullptr), text("percentage"));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, share);
    }

    std::vector<properties::PropertyOwner> storedOwners(const QString &propertyId)
    {
        const auto property = runTask(m_registry.get<properties::PropertyReadSide>()->getPropertyForEdit(
            true, m_userId, propertyId, m_userId));
        return property ? property->owners.value_or(std::vector<properties::PropertyOwner> {})
                        : std::vector<properties::PropertyOwner> {};
    }

    pms::PropertyRecordPage expenses(const QString &roomId)
    {
        pms::PropertyRecordFilter filter;
        filter.propertyId = roomId;
        return runTask(m_registry.get<properties::PropertyRecordsQuery>()->getPropertyRecords(
            true, PropertyRecordKind::expenses, m_userId, m_userId, filter));
    }
};

} // namespace windowtest
