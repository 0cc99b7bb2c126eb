// The property form as its window changes width: the header's listing action beside the title or
// under it, and the room counts' hints whole on a phone in either language.

#include "core/data_change_notifier.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/pages/details/property_details_page.h"
#include "i18n/translations.h"
#include "properties/property_fixture.h"
#include "shared/lease_kit/lease_surfaces.h"
#include "support/screens.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace properties;

namespace formlayouttest {

// A form whose account may list the stored property publicly.
class ListingFormPage : public PropertyDetailsPage {
public:
    using PropertyDetailsPage::PropertyDetailsPage;
    // Built again, now with the listing action (the first build ran before this class was).
    void rebuild()
    {
        onToggleShowMore();
        onToggleShowMore();
    }

protected:
    bool offersPublicListing() const override { return true; }
};

PropertyModel storedRoom()
{
    PropertyModel room;
    room.propertyId = QStringLiteral("r1");
    room.propertyName = QStringLiteral("101");
    room.propertyType = QStringLiteral("room");
    room.parentId = QStringLiteral("f1");
    return room;
}

class PropertyFormLayoutTest : public proptest::PropertyStoreTest {
protected:
    void SetUp() override
    {
        PropertyStoreTest::SetUp();
        m_repository = std::make_unique<PropertyRepositoryImpl>(repository());
        m_bloc = std::make_unique<catalogue::PropertyBloc>(*m_repository, m_session, m_notifier);
    }
    void TearDown() override
    {
        applyScreenVariant({});
        m_bloc.reset();
        m_repository.reset();
        PropertyStoreTest::TearDown();
    }

    core::DataChangeNotifier m_notifier;
    std::unique_ptr<PropertyRepositoryImpl> m_repository;
    std::unique_ptr<catalogue::PropertyBloc> m_bloc;
};

// Where the action stands in a header: beside the title (at the tile's height) or under it, and
// within the header either way.
enum class Place { besideTitle, underTitle, outside, missing };

Place actionPlace(QWidget &page)
{
    auto *header = page.findChild<LeaseEntityOverviewHeader *>(QStringLiteral("propertyFormHeader"));
    auto *action = page.findChild<QWidget *>(QStringLiteral("propertyFormPublicListing"));
    if (!header || !action || !action->isVisible())
        return Place::missing;
    const QRect at = action->geometry();
    if (at.left() < 0 || at.right() >= header->width() || header->width() > page.width())
        return Place::outside;
    const QRect tile = header->tile()->geometry();
    if (header->actionInRow() && at.top() < tile.bottom())
        return Place::besideTitle;
    if (!header->actionInRow() && at.top() > tile.bottom())
        return Place::underTitle;
    return Place::outside;
}

// The form built wide and then made narrower and wider again places its header's action for each
// width: beside the title where the header leaves it 360 beside the picture, under it otherwise;
// with the optional sections, the header shares the width with a second column from 900.
TEST_F(PropertyFormLayoutTest, TheHeadersListingActionFollowsTheFormsWidth)
{
    struct Step {
        int width;
        Place place;
    };
    struct Case {
        bool showMore;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {false,
            {{1280, Place::besideTitle}, {400, Place::underTitle}, {1280, Place::besideTitle},
                {480, Place::underTitle}, {640, Place::besideTitle}}},
        // Two columns at 960 leave the header too little; one column at 880 gives it the width.
        {true, {{1280, Place::besideTitle}, {960, Place::underTitle}, {880, Place::besideTitle}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.showMore ? "with the optional sections" : "the details alone");
        PropertyFormState values = PropertyFormState::forEdit(storedRoom());
        values.showMore = c.showMore;
        ListingFormPage page(*m_bloc, values);
        page.resize(c.steps.front().width, 800);
        page.show();
        page.rebuild();
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.width);
            page.resize(step.width, 800);
            EXPECT_TRUE(waitUntil([&] { return actionPlace(page) == step.place; }))
                << "placed as " << int(actionPlace(page));
        }
    }
}

// The hint of `field` shows whole: on one line where it fits, else wrapped inside the box.
::testing::AssertionResult hintReadsWhole(core::CraftedTextFormField &field, const QString &hint)
{
    QLineEdit *edit = field.effectiveController();
    if (!edit->placeholderText().isEmpty()) {
        if (edit->placeholderText() != hint)
            return ::testing::AssertionFailure()
                << "the hint reads " << edit->placeholderText().toStdString();
        if (QFontMetrics(edit->font()).horizontalAdvance(hint) > edit->width() - 4)
            return ::testing::AssertionFailure() << "cut on one line " << edit->width() << " wide";
        return ::testing::AssertionSuccess();
    }
    QLabel *wrapped = field.wrappedHint();
    if (!wrapped || !wrapped->isVisible() || wrapped->text() != hint)
        return ::testing::AssertionFailure() << "no hint shows";
    const QFontMetrics metrics(wrapped->font());
    for (const QString &word : hint.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (metrics.horizontalAdvance(word) > wrapped->width())
            return ::testing::AssertionFailure() << "a word is cut " << wrapped->width() << " wide";
    const QRect needed = metrics.boundingRect(QRect(0, 0, wrapped->width(), 1000), Qt::TextWordWrap, hint);
    if (needed.height() > wrapped->height() || !field.rect().contains(wrapped->geometry()))
        return ::testing::AssertionFailure() << "the lines run past the box";
    return ::testing::AssertionSuccess();
}

// On a phone the bedroom and bathroom inputs stay side by side and their hints read whole in either
// language ("መታጠቢያ ቤት" was cut): the suffix "Count" comes with a typed count, and a hint still
// too long for its half wraps; the hint comes back once the count is cleared.
TEST_F(PropertyFormLayoutTest, TheRoomCountHintsReadWholeOnAPhone)
{
    for (const bool amharic : {false, true})
        for (const int width : {360, 400, 1280}) {
            SCOPED_TRACE((amharic ? "am " : "en ") + std::to_string(width));
            applyScreenVariant({.size = QSize(width, 800), .amharic = amharic});
            PropertyFormState values = PropertyFormState::forEdit(storedRoom());
            values.expandedFields[PropertyFormState::FieldKey::roomDetails] = true;
            PropertyDetailsPage page(*m_bloc, values);
            page.resize(width, 800);
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
            drainEvents();
            auto *bedrooms = page.findChild<core::CraftedTextFormField *>(QStringLiteral("property_bedroom"));
            auto *bathrooms
                = page.findChild<core::CraftedTextFormField *>(QStringLiteral("property_bathroom"));
            ASSERT_TRUE(bedrooms && bathrooms);
            EXPECT_EQ(bedrooms->y(), bathrooms->y()) << "side by side";
            EXPECT_TRUE(hintReadsWhole(*bedrooms, SlangUtils::tr(QStringLiteral("bedroom"))));
            EXPECT_TRUE(hintReadsWhole(*bathrooms, SlangUtils::tr(QStringLiteral("bathroom"))));
            // A typed count reads with its suffix, and no hint stands over it.
            const auto suffixShown = [&] {
                for (QLabel *label : bathrooms->findChildren<QLabel *>())
                    if (label->isVisible() && label->text() == SlangUtils::tr(QStringLiteral("count")))
                        return true;
                return false;
            };
            EXPECT_FALSE(suffixShown()) << "beside the hint";
            QTest::keyClicks(bathrooms->effectiveController(), QStringLiteral("2"));
            EXPECT_TRUE(suffixShown());
            EXPECT_FALSE(bathrooms->wrappedHint() && bathrooms->wrappedHint()->isVisible())
                << "over the count";
            bathrooms->effectiveController()->clear();
            EXPECT_TRUE(hintReadsWhole(*bathrooms, SlangUtils::tr(QStringLiteral("bathroom"))));
        }
}

} // namespace formlayouttest
