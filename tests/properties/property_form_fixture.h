/*
 * Gives the property form's widget tests a store, a bloc over it and helpers that drive a page by
 * object name, keys and clicks. PropertyFormSheetTest builds a repository on the base fixture's
 * store and a bloc on that repository, so what a click on Save wrote can be read back with
 * stored(), past the page. The free helpers above the class build owners and create states that
 * need no store. Pages are locals of a test body, so they are gone before TearDown drops the bloc
 * they were built on.
 */
#pragma once

#include "core/data_change_notifier.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/expandable_item.h"
#include "core/kit/kit_theme.h"
#include "core/kit/preference_rows.h"
#include "core/kit/stored_record_notice.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/pages/create/add_property_sheets.h"
#include "features/properties/presentation/pages/create/bulk_counter.h"
#include "features/properties/presentation/pages/create/bulk_create_sheet.h"
#include "features/properties/presentation/pages/details/property_details_page.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/forms/add_property_options_sheet.h"
#include "features/properties/presentation/widgets/forms/property_creation_summary.h"
#include "features/properties/presentation/widgets/forms/property_form_parts.h"
#include "features/properties/presentation/widgets/forms/property_owner_editor.h"
#include "features/properties/presentation/widgets/forms/property_type_option_tile.h"
#include "properties/property_fixture.h"
#include "shared/lease_kit/lease_notices.h"
#include "support/dropdown_driver.h"
#include "support/screens.h"
#include "support/window_driver.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QToolButton>

namespace formtest {

using namespace properties;
using Field = PropertyFormState::Field;

inline PropertyOwner ownerWith(const QString &id, std::optional<double> share)
{
    return PropertyOwner::create(QStringLiteral("Owner ") + id, id, std::nullopt, std::nullopt, share);
}

inline PropertyFormState site(const QString &name)
{
    PropertyFormState s = PropertyFormState::forCreate(core::PropertyType::site, std::nullopt);
    s.name = name;
    return s;
}

// The named counter of a bulk sheet moved to the value with the keyboard.
inline void slide(QWidget &root, const QString &name, int value)
{
    auto *counter = root.findChild<BulkCounter *>(name);
    // A fatal assertion in a helper returns from the helper alone, so the calling test runs on
    // after it.
    ASSERT_NE(counter, nullptr) << name.toStdString();
    ASSERT_TRUE(WindowDriver::slideTo(counter, value)) << name.toStdString();
    drainEvents();
}

inline int countOf(QWidget &root, const QString &name)
{
    auto *counter = root.findChild<BulkCounter *>(name);
    // -1 tells a missing counter from one that stands at 0, and a check against a count then fails
    // instead of crashing.
    return counter ? counter->value() : -1;
}

class PropertyFormSheetTest : public proptest::PropertyStoreTest {
protected:
    void SetUp() override
    {
        // The base goes first because repository() and the session come from it; the bloc goes
        // last because it is built on the repository.
        PropertyStoreTest::SetUp();
        m_repository = std::make_unique<PropertyRepositoryImpl>(repository());
        m_bloc = std::make_unique<catalogue::PropertyBloc>(*m_repository, m_session, m_notifier);
    }
    void TearDown() override
    {
        // Taken down in the reverse order, so the bloc goes before the repository it refers to.
        m_bloc.reset();
        m_repository.reset();
        PropertyStoreTest::TearDown();
    }

    static void type(QWidget *sheet, const QString &field, const QString &text)
    {
        auto *f = sheet->findChild<core::CraftedTextFormField *>(QStringLiteral("property_") + field);
        ASSERT_NE(f, nullptr) << field.toStdString();
        QLineEdit *edit = f->effectiveController();
        edit->setFocus();
        // With everything selected the keys replace the text, as needed for a form that opens with
        // stored values. typeInto() has no such step and adds to what the field holds.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    static void typeInto(QWidget *root, const QString &name, const QString &text)
    {
        auto *f = root->findChild<core::CraftedTextFormField *>(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        QTest::keyClicks(f->effectiveController(), text);
    }
    // The editor on screen (a closed one may wait for its deletion).
    static PropertyOwnerEditor *openEditor(QWidget &sheet)
    {
        for (auto *editor : sheet.findChildren<PropertyOwnerEditor *>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    static void click(QWidget *root, const QString &name)
    {
        // findChild does not ask whether a widget is visible, so after a redraw it can still
        // return the old button until its deferred deletion has run.
        auto *button = root->findChild<QWidget *>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::vector<store::Property> stored() { return m_store->get<store::Property>(store::StoreQuery {}); }
    // The text of the form's field of that name ("name", "area"); "<none>" without the field.
    static QString fieldText(QWidget &page, const char *field)
    {
        auto *f = page.findChild<core::CraftedTextFormField *>(
            QStringLiteral("property_") + QLatin1String(field));
        return f ? f->text() : QStringLiteral("<none>");
    }
    // The notice of a stored record changed elsewhere that the page shows; none while it shows none.
    static core::StoredRecordNotice *shownNotice(QWidget &page)
    {
        for (auto *shown : page.findChildren<core::StoredRecordNotice *>())
            if (shown->isVisible())
                return shown;
        return nullptr;
    }

    // The bloc is built on this notifier, and tests call notify() on it themselves to announce a
    // change made outside the page.
    core::DataChangeNotifier m_notifier;
    std::unique_ptr<PropertyRepositoryImpl> m_repository;
    std::unique_ptr<catalogue::PropertyBloc> m_bloc;
};

} // namespace formtest
