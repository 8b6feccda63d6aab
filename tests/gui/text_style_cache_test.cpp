// The text style cache and MpString on their own, with the stand-in's GUI
// host and recorder: the lookups no probe command reaches.
#include <gtest/gtest.h>

#include "host/factory_gui/draw_context.h"
#include "host/factory_gui/gui_host_stub.h"
#include "plugin_framework/gui/mp_string.h"
#include "plugin_framework/gui/text_style_cache.h"

namespace {

// Each test gets its own locator, built from the test's name, so a sheet cached under an earlier
// test's name is never reused. SetUp registers one cache client and TearDown releases it. TearDown
// then requires every drawing object to be released and the host's reference count to be back at
// 1.
class TextStyleCacheUnit : public ::testing::Test {
protected:
    void SetUp() override {
        host.styleSheetLocator = std::string("unit:") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        host.resources[host.styleSheetLocator] = "FONT_CATEGORY big\nfont-size 30\nfont-weight light\n";
        host.useDrawFactory(context->factory());
        cache.addClient();
    }
    void TearDown() override {
        cache.releaseClient();
        EXPECT_EQ(context->liveObjects(), 0);
        EXPECT_EQ(host.references(), 1);
    }
    gmpi::IGuiHost2* gui() { return &host; }
    gmpi_gui::IViewHost* view() { return &host; }

    // The cache is a process-wide singleton, so each test depends on the client count returning to
    // zero in TearDown.
    TextStyleCache& cache = TextStyleCache::instance();
    std::unique_ptr<standin::DrawContext> context = standin::DrawContext::recorder({10, 10});
    standin::GuiHostStub host;
};

// Entries match names exactly. The category pointer from the first lookup stays the same after
// four more entries are added. The second lookup returns the same style object, and only one light
// (weight 300) Verdana style at size 30 is ever made.
TEST_F(TextStyleCacheUnit, HitsShareTheStyleAndTheCategoryPointerStaysValid) {
    EXPECT_FALSE(cache.contains(gui(), view(), "big"));
    const FontCategory* first = nullptr;
    auto a = cache.textStyleFor(gui(), view(), "big", &first);
    ASSERT_TRUE(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fontSize, 30);
    EXPECT_TRUE(cache.contains(gui(), view(), "big"));
    EXPECT_FALSE(cache.contains(gui(), view(), "BIG"));  // entries match names exactly
    // More entries do not move the first one's category.
    for (const char* name : {"x", "y", "z", "w"}) cache.textStyleFor(gui(), view(), name);
    const FontCategory* again = nullptr;
    auto b = cache.textStyleFor(gui(), view(), "big", &again);
    EXPECT_EQ(again, first);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(context->log().count("factory.makeTextStyle \"Verdana\" weight=300 style=0 stretch=5 size=30"), 1u);
}

// addTextStyle maps bold to weight 700 and the italic flag to style 1, but does not apply the
// centred flag. The free lookupTextStyle finds the same object and its category. Changing the
// locator changes the key, so the entry is no longer found.
TEST_F(TextStyleCacheUnit, AddedStylesAreFoundUnderTheCurrentLocatorWithoutAlignment) {
    FontCategory c;
    c.families = {"Courier"};
    c.fontSize = 9;
    c.flags = FontCategory::FLAG_BOLD | FontCategory::FLAG_CENTRED | FontCategory::FLAG_ITALIC_STYLE;
    auto added = cache.addTextStyle(gui(), view(), "mono", c);
    ASSERT_TRUE(added);
    EXPECT_EQ(context->log().count("factory.makeTextStyle \"Courier\" weight=700 style=1 stretch=5 size=9"), 1u);
    EXPECT_EQ(context->log().count("alignHorizontally"), 0u);
    EXPECT_TRUE(cache.contains(gui(), view(), "mono"));
    const FontCategory* category = nullptr;
    auto found = lookupTextStyle(gui(), view(), "mono", &category);
    EXPECT_EQ(found.get(), added.get());
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->families.front(), "Courier");
    host.styleSheetLocator += "-other";  // another sheet: another key
    EXPECT_FALSE(cache.contains(gui(), view(), "mono"));
}

// With either host missing, every call returns nothing, and the host is never asked for a locator
// or a factory.
TEST_F(TextStyleCacheUnit, NullHostsGiveNothingAndCallNothing) {
    EXPECT_FALSE(cache.textStyleFor(nullptr, view(), "big"));
    EXPECT_FALSE(cache.textStyleFor(gui(), nullptr, "big"));
    EXPECT_FALSE(cache.contains(nullptr, nullptr, "big"));
    EXPECT_FALSE(cache.addTextStyle(gui(), nullptr, "big", FontCategory{}));
    EXPECT_EQ(host.locatorLookups, 0);
    EXPECT_EQ(host.factoryFetches, 0);
}

TEST(FontWeights, FlagsToWeights) {
    EXPECT_EQ(fontWeightFor(0), 400);
    EXPECT_EQ(fontWeightFor(FontCategory::FLAG_BOLD), 700);
    EXPECT_EQ(fontWeightFor(FontCategory::FLAG_LIGHT), 300);
    // Bold and light together cancel out to the normal 400.
    EXPECT_EQ(fontWeightFor(FontCategory::FLAG_BOLD | FontCategory::FLAG_LIGHT), 400);
}

TEST(MpStringTest, HoldsTheHostsTextAndCountsNothing) {
    gmpi_sdk::MpString s;
    void* out = nullptr;
    // queryInterface hands out the IString pointer only for MP_IID_STRING, and for any other id it
    // sets out to null. addRef and release both return 1, so no count is kept.
    EXPECT_EQ(s.queryInterface(gmpi::MP_IID_STRING, &out), gmpi::RC_OK);
    EXPECT_EQ(out, static_cast<gmpi::IString*>(&s));
    EXPECT_EQ(s.queryInterface(gmpi::MP_IID_GUI_HOST2, &out), gmpi::RC_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(s.addRef(), 1);
    EXPECT_EQ(s.release(), 1);
    // The embedded zero is kept in the length, and a terminator follows the seven bytes. A zero
    // length or a null text leaves the string empty.
    EXPECT_EQ(s.assignText("abc\0def", 7), gmpi::RC_OK);
    EXPECT_EQ(s.textLength(), 7);
    EXPECT_EQ(s.textData()[7], '\0');
    EXPECT_EQ(s.assignText("xyz", 0), gmpi::RC_OK);
    EXPECT_EQ(s.textLength(), 0);
    EXPECT_EQ(s.assignText(nullptr, 5), gmpi::RC_OK);
    EXPECT_EQ(s.textLength(), 0);
}

}  // namespace
