/*
 * Checks the content helpers in a test window and reads back what their callbacks received. Local
 * lists and SlowFormatter::calls record the builds and computations, so the tests can count them
 * as well as compare values. The visibility test changes UiVisibilityService::instance(), which is
 * shared by the process, and puts it back at its end. The amount tests steer the order of answers
 * through a delay and wait on the event loop. The last test renders a sample layout at two widths.
 */
#include "core/kit/content_helpers.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/service/ui_visibility_service.h"
#include "kit_window_test.h"

#include <QLabel>
#include <QRawFont>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

namespace {

class ContentHelpersTest : public KitWindowTest {
protected:
    ContentHelpersTest() : KitWindowTest({800, 600}) { }
};

TEST_F(ContentHelpersTest, WidthCachedBuilderBuildsOncePerWidth)
{
    QList<int> widths;
    core::WidthCachedLayoutBuilder builder(
        [&](int width) {
            widths << width;
            return new QLabel(QString::number(width));
        },
        window.get());
    // Sized before it is shown, so that the first build sees 300 and not a default width. The two
    // later resizes change the height alone and add no entry.
    builder.resize(300, 100);
    builder.show();
    builder.resize(300, 200);
    builder.resize(300, 150);
    EXPECT_EQ(widths, QList<int> {300});
    builder.resize(420, 150);
    EXPECT_EQ(widths, (QList<int> {300, 420}));
    // The width is still 420, so the second 420 in the list comes from invalidate() itself, and
    // the rebuild is done by the time it returns.
    builder.invalidate();
    EXPECT_EQ(widths, (QList<int> {300, 420, 420}));
}

TEST_F(ContentHelpersTest, HeavyContentHidesOffItsTabAndUnderAPushedPage)
{
    auto &service = core::UiVisibilityService::instance();
    // Starts on tab 1, the index given to the optimizer below, with no page pushed, so that the
    // content is visible at first.
    service.setTabIndex(1);
    service.setRoutePushed(false);
    auto *body = new QLabel("catalogue");
    bool routeIsCurrent = false;
    core::HeavyContentOptimizer optimizer(
        1, body, [&] { return routeIsCurrent; }, window.get());
    optimizer.show();
    EXPECT_TRUE(optimizer.contentVisible());
    service.setTabIndex(0);
    drainEvents();
    EXPECT_FALSE(optimizer.contentVisible());
    EXPECT_FALSE(body->isVisible());
    service.setTabIndex(1);
    drainEvents();
    EXPECT_TRUE(body->isVisible());
    service.setRoutePushed(true);
    drainEvents();
    EXPECT_FALSE(optimizer.contentVisible());
    // A pushed page is not over a view whose own route is on top.
    routeIsCurrent = true;
    // The flag is a plain local that signals nothing, so the optimizer has to be told to ask the
    // callback again.
    optimizer.refresh();
    EXPECT_TRUE(optimizer.contentVisible());
    // The same widget comes back, not a new one.
    EXPECT_EQ(body->parentWidget(), &optimizer);
    // The service outlives this test, so later tests would inherit its state. A failed EXPECT does
    // not leave the test, so this reset is still reached.
    service.setRoutePushed(false);
    service.setTabIndex(0);
}

TEST_F(ContentHelpersTest, NoPropertyMessageByLevel)
{
    using core::NoPropertyMessage;
    EXPECT_EQ(NoPropertyMessage::animationAsset(std::nullopt), "assets/animations/empty_site.json");
    EXPECT_EQ(
        NoPropertyMessage::animationAsset(core::PropertyType::room), "assets/animations/empty_room.json");
    EXPECT_EQ(NoPropertyMessage::textKeys(std::nullopt).first, "noPropertiesAddedYet");
    EXPECT_EQ(NoPropertyMessage::textKeys(core::PropertyType::floor).second, "startManagingFloors");
    NoPropertyMessage message(std::nullopt);
    EXPECT_EQ(message.findChild<QLabel *>("noPropertyTitle")->text(), "No Properties Added Yet");
    EXPECT_EQ(message.findChild<QLabel *>("noPropertyMessage")->text(),
        "Start managing your properties by adding your first building property");
}

TEST_F(ContentHelpersTest, MarketTypesNamesAndDropdown)
{
    EXPECT_EQ(core::MarketPropertyTypeHelper::localizedName(core::MarketPropertyType::mixedUse), "Mixed use");
    // Starts as land, which neither onChanged call below reports, so both the clearing and the
    // setting show up as a change.
    std::optional<core::MarketPropertyType> picked = core::MarketPropertyType::land;
    auto *dropdown = core::marketPropertyTypeDropdown(
        core::MarketPropertyType::house, [&](std::optional<core::MarketPropertyType> t) { picked = t; }, true,
        true, true);
    dropdown->setParent(window.get());
    const auto &o = dropdown->options();
    ASSERT_EQ(o.items.size(), 7);
    EXPECT_EQ(o.items.front().value<core::MarketPropertyType>(), core::MarketPropertyType::house);
    EXPECT_EQ(o.items.back().value<core::MarketPropertyType>(), core::MarketPropertyType::mixedUse);
    // An invalid QVariant stands for no type: it has its own label and icon, is neither the first
    // nor the last item, and comes back from onChanged as nullopt.
    EXPECT_EQ(o.itemLabel(QVariant()), "Not Set");
    EXPECT_EQ(o.label, "propertyTypeOptional");
    EXPECT_EQ(o.supportingText, "optional");
    EXPECT_EQ(o.nativeButtonStyle, core::CraftedNativeButtonStyle::materialFloatingLabel);
    o.onChanged(QVariant());
    EXPECT_EQ(picked, std::nullopt);
    o.onChanged(QVariant::fromValue(core::MarketPropertyType::office));
    EXPECT_EQ(picked, core::MarketPropertyType::office);
    const QRawFont raw = QRawFont::fromFont(QFont(core::KitIcon::family()));
    for (const QVariant &item : o.items)
        EXPECT_TRUE(raw.supportsCharacter(uint(*o.itemIcon(item))));
    EXPECT_TRUE(raw.supportsCharacter(uint(*o.itemIcon(QVariant()))));
}

// A formatter whose answers come when the test says.
struct SlowFormatter {
    QList<std::pair<double, core::CurrencyDisplaySettings>> calls;
    int delayMs = 0;
    core::CurrencyAmountBuilder::Formatter formatter()
    {
        return [this](double amount, core::CurrencyDisplaySettings s) -> QCoro::Task<QString> {
            // A QCoro task runs at once up to its first suspension, so a call is recorded before
            // the formatter returns and tests can count calls without waiting.
            calls.append({amount, s});
            const int delay = delayMs;
            // Even a sleep of 0 ms goes through the event loop, which is why a new amount is
            // pending at first. The delay was read at the start, so a later change to delayMs does
            // not touch this call.
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
            co_return QString("%1 %2").arg(amount).arg(s.selectedCurrencyCode);
        };
    }
};

QString shown(const core::CurrencyAmountBuilder &b)
{
    if (const auto *text = std::get_if<QString>(&b.outcome()))
        return *text;
    return std::holds_alternative<core::CurrencyAmountBuilder::Pending>(b.outcome()) ? "pending" : "failed";
}

TEST_F(ContentHelpersTest, CurrencyAmountsComputeOncePerAmountAndPair)
{
    SlowFormatter f;
    const core::CurrencyDisplaySettings etb {"ETB", "USD"};
    auto label = [](const core::CurrencyAmountBuilder::Outcome &) { return new QLabel; };
    core::CurrencyAmountBuilder a(100, etb, f.formatter(), label);
    // Same inputs as a, yet computed again: the two builders share no result, hence two calls.
    core::CurrencyAmountBuilder b(100, etb, f.formatter(), label);
    EXPECT_EQ(shown(a), "pending");
    EXPECT_TRUE(waitUntil([&] { return shown(a) == "100 USD" && shown(b) == "100 USD"; }));
    EXPECT_EQ(f.calls.size(), 2);
    a.setAmount(100);
    a.setSettings(etb);
    EXPECT_EQ(f.calls.size(), 2);
    // The selected code stays USD, but the pair differs, so a and b compute once more and the
    // count goes from 2 to 4.
    a.setSettings({"EUR", "USD"});
    b.setSettings({"EUR", "USD"});
    EXPECT_EQ(f.calls.size(), 4);
    // NaN is not equal to itself, so setting it twice counts as two changes. With the first amount
    // and the EUR pair that makes 4 computations for a.
    a.setAmount(std::nan(""));
    a.setAmount(std::nan(""));
    EXPECT_EQ(a.computations(), 4);

    core::CurrencyAmountBuilder skeleton(5, etb, f.formatter(), label, true);
    EXPECT_EQ(shown(skeleton), "12,500");
    EXPECT_EQ(skeleton.computations(), 0);
}

TEST_F(ContentHelpersTest, AStaleAmountNeverShowsUnderANewOne)
{
    SlowFormatter f;
    // Set before the constructor, which starts the first request. The answer for 2 lands within
    // the 150 ms, and the 250 ms wait below outlasts the slow one.
    f.delayMs = 150;
    auto label = [](const core::CurrencyAmountBuilder::Outcome &) { return new QLabel; };
    core::CurrencyAmountBuilder amount(1, {"ETB", "ETB"}, f.formatter(), label);
    f.delayMs = 0;
    amount.setAmount(2);
    EXPECT_TRUE(waitUntil([&] { return shown(amount) == "2 ETB"; }));
    // The first, slower answer arrives later and is dropped.
    QTest::qWait(250);
    EXPECT_EQ(shown(amount), "2 ETB");
}

QWidget *contentGallery(int width)
{
    auto *w = new QWidget;
    w->resize(width, 520);
    auto *col = new QVBoxLayout(w);
    col->addWidget(new core::NoPropertyMessage(core::PropertyType::building));
    col->addWidget(
        core::marketPropertyTypeDropdown(core::MarketPropertyType::apartment, {}, true, true, true));
    col->addStretch();
    return w;
}

TEST_F(ContentHelpersTest, Gallery)
{
    window.reset();
    Gallery::capture("content-helpers-wide", [] { return contentGallery(720); });
    Gallery::capture("content-helpers-narrow", [] { return contentGallery(360); });
}

} // namespace
