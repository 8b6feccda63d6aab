// The text style cache through graphics GUIs in the stand-in host: style
// sheets read from the host's in-memory resource, entries kept per client
// and dropped with the last one, references released.
#include <cstdio>

#include "tests/gui/gui_fixture.h"

using namespace guiprobe;
using standin::DrawContext;
using standin::GuiHostStub;
using standin::GuiInstance;

namespace {

const char* const kSheet =
    "; leading lines before a category are ignored\r\n"
    "font-size 40\r\n"
    "FONT_CATEGORY Title\r\n"
    "font-family 'Segoe UI' Arial\r\n"
    "font-size 18\r\n"
    "GDI_pixelHeight 20\r\n"
    "font-color #FF0000\r\n"
    "font-weight bold\r\n"
    "text-align center\r\n"
    "FONT_CATEGORY plain\n"
    "text-align right";

struct CacheCounts {
    int clients = 0, entries = 0, sheets = 0;
};

class TextCacheTest : public GuiProbeTest {
protected:
    CacheCounts counts() const {
        CacheCounts c;
        std::sscanf(cacheState().c_str(), "clients=%d entries=%d sheets=%d", &c.clients, &c.entries, &c.sheets);
        return c;
    }
    // A view whose host has the sheet, under a locator no other test uses
    // (sheets stay for the life of the process), and a recorder's factory.
    std::unique_ptr<GuiInstance> makeView(GuiHostStub& host) {
        static int serial = 0;
        if (host.resources.empty()) host.styleSheetLocator += "#" + std::to_string(++serial);
        host.resources[host.styleSheetLocator] = kSheet;
        host.useDrawFactory(context->factory());
        return std::make_unique<GuiInstance>(library(), "ProbeView", gmpi::REG_GUI_GFX, &host);
    }
    void lookup(GuiInstance& gui, const std::u16string& name) {
        gui.sendText(ViewStyleName, name);
        gui.sendInt(ViewCommand, CmdLookupStyle);
        gui.sendInt(ViewCommand, 0);  // so the next lookup is an update again
    }
    std::unique_ptr<DrawContext> context = DrawContext::recorder({10, 10});
};

TEST_F(TextCacheTest, ACategoryFromTheSheetMakesAnAlignedCachedStyle) {
    GuiHostStub host;
    const int sheetsBefore = counts().sheets;
    {
        auto gui = makeView(host);
        lookup(*gui, u"TITLE");
        EXPECT_NE(trace().find("lookup style category=title family=Segoe UI size=18 height=20 colour=FF0000FF flags=88"),
                  std::string::npos)
            << trace();
        const auto& log = context->log();
        EXPECT_EQ(log.count("factory.makeTextStyle \"Segoe UI\" weight=700 style=0 stretch=5 size=18"), 1u)
            << log.text();
        EXPECT_EQ(log.count("textstyle#1.alignHorizontally 2"), 1u);
        EXPECT_EQ(host.streamsOpened, 1);
        EXPECT_EQ(counts().clients, 1);
        EXPECT_EQ(counts().entries, 1);
        EXPECT_EQ(counts().sheets, sheetsBefore + 1);

        lookup(*gui, u"plain");
        EXPECT_NE(trace().find("category=plain family=Verdana size=12 height=12 colour=FFFFFFFF flags=10"),
                  std::string::npos);
        EXPECT_EQ(log.count("textstyle#2.alignHorizontally 1"), 1u);
        lookup(*gui, u"nothing");  // the sheet's default category
        EXPECT_NE(trace().find("category=default family=Arial size=12 height=12 colour=FF000000 flags=0"),
                  std::string::npos);
        EXPECT_EQ(host.streamsOpened, 1);  // the sheet is read once
        EXPECT_EQ(counts().entries, 3);
    }
    EXPECT_EQ(counts().clients, 0);
    EXPECT_EQ(counts().entries, 0);
    EXPECT_EQ(counts().sheets, sheetsBefore + 1);  // sheets stay
    EXPECT_EQ(context->liveObjects(), 0);  // every text style released with its entry
    EXPECT_EQ(host.references(), 1);       // every fetched factory released too
    EXPECT_EQ(host.streamLedger.live, 0);
}

TEST_F(TextCacheTest, EntriesLiveUntilTheLastClientGoes) {
    GuiHostStub hostA, hostB;
    auto a = makeView(hostA);
    auto b = makeView(hostB);
    EXPECT_EQ(counts().clients, 2);
    lookup(*a, u"Title");
    lookup(*a, u"Title");  // a hit: no second text style
    EXPECT_EQ(context->log().count("factory.makeTextStyle"), 1u);
    b.reset();
    EXPECT_EQ(counts().clients, 1);
    EXPECT_EQ(counts().entries, 1);
    a.reset();
    EXPECT_EQ(counts().clients, 0);
    EXPECT_EQ(counts().entries, 0);
}

TEST_F(TextCacheTest, WithoutAResourceTheFallbackStyleIsNotCached) {
    GuiHostStub host;
    host.useDrawFactory(context->factory());
    const int sheetsBefore = counts().sheets;
    GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX, &host);
    lookup(gui, u"Title");  // the probe asks twice a lookup: the style and its category
    lookup(gui, u"Title");
    EXPECT_EQ(context->log().count("factory.makeTextStyle \"Sans Serif\" weight=400 style=0 stretch=5 size=12"), 4u);
    EXPECT_NE(trace().find("lookup style category=none"), std::string::npos);
    EXPECT_EQ(host.locatorLookups, 4);  // nothing cached: the host is asked each time
    EXPECT_EQ(counts().entries, 0);
    EXPECT_EQ(counts().sheets, sheetsBefore);
    EXPECT_EQ(context->liveObjects(), 0);
}

TEST_F(TextCacheTest, AStreamThatLiesAboutItsSizeGivesAnEmptySheet) {
    for (int64_t size : {int64_t(-5), int64_t(1) << 40, int64_t(100000)}) {
        GuiHostStub host;
        host.overrideStreamSize = true;
        host.streamSize = size;  // negative, huge, or more than the stream holds
        auto gui = makeView(host);
        lookup(*gui, u"Title");
        EXPECT_NE(trace().find("category=default family=Arial"), std::string::npos) << size;
        EXPECT_EQ(host.streamLedger.live, 0);  // the stream is released
        resetTrace();
    }
}

TEST_F(TextCacheTest, NoViewHostOrFactoryGivesNoStyle) {
    GuiHostStub host;  // no factory
    GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX, &host);
    lookup(gui, u"Title");
    EXPECT_NE(trace().find("lookup none category=none"), std::string::npos);
    GuiHostStub noView;
    noView.answersViewHost = false;
    GuiInstance blind(library(), "ProbeView", gmpi::REG_GUI_GFX, &noView);
    lookup(blind, u"Title");
    EXPECT_EQ(noView.locatorLookups, 0);
}

}  // namespace
