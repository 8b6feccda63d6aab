// The two GUI bases through the factory and the stand-in GUI host: creation
// and attach, value delivery and callbacks, transmission back to the host.
#include <cstring>

#include "tests/gui/gui_fixture.h"

using namespace guiprobe;
using standin::GuiHostStub;
using standin::GuiInstance;

namespace {

class GuiBaseTest : public GuiProbeTest {};

TEST_F(GuiBaseTest, RegGuiGetsItsHostFromTheFactoryAndGivesItBackWhenReleased) {
    GuiHostStub host;
    {
        GuiInstance gui(library(), "ProbeGui", gmpi::REG_GUI, &host);
        EXPECT_EQ(host.references(), 2);  // the GUI holds the IGuiHost it asked for
        // next=5 because registerNextGuiPin runs after pins 0 to 4 are registered, so the next
        // free index is 5.
        EXPECT_EQ(trace(), "gui constructed next=5;");
    }
    // Destroying the GUI gives back the host reference it took, leaving only the count the stub
    // started with.
    EXPECT_EQ(host.references(), 1);
    EXPECT_EQ(trace(), "gui constructed next=5;gui destroyed;");
}

TEST_F(GuiBaseTest, RegGuiWithoutGuiHostFailsCreationAndIsReleased) {
    GuiHostStub host;
    host.answersGuiHost = false;
    // Preset to a non-null value so the test can see that createAttached writes nullptr when
    // creation fails.
    gmpi::IMpUnknown* object = reinterpret_cast<gmpi::IMpUnknown*>(1);
    const std::u16string id = u"ProbeGui";
    EXPECT_EQ(library().factory()->createAttached(standin::wire(id), gmpi::REG_GUI,
                                                  static_cast<gmpi::IGuiHost*>(&host), &object),
              gmpi::RC_FAILED);
    EXPECT_EQ(object, nullptr);
    // The GUI was built and then destroyed inside the failed call, so nothing stays alive for the
    // caller to release.
    EXPECT_EQ(trace(), "gui constructed next=5;gui destroyed;");
    EXPECT_EQ(host.references(), 1);
    // GuiInstance turns the failed creation into a std::runtime_error.
    EXPECT_THROW(GuiInstance(library(), "ProbeGui", gmpi::REG_GUI, &host), std::runtime_error);
}

TEST_F(GuiBaseTest, GraphicsGuiAttachReportsAMissingGuiHost2) {
    GuiHostStub host;
    host.answersGuiHost2 = false;
    GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX, &host);
    // The host answers IGuiHost but not IGuiHost2, so attaching reports RC_UNSUPPORTED while the
    // object remains.
    EXPECT_EQ(gui.attachResult(), gmpi::RC_UNSUPPORTED);
    // Still usable as a view; a transmit without a GUI host makes no call.
    gui.sendInt(ViewCommand, CmdTransmitLevel);
    EXPECT_NE(trace().find("rc=-1"), std::string::npos);
    EXPECT_TRUE(host.fromGui.empty());
}

TEST_F(GuiBaseTest, ASecondAttachReleasesTheEarlierHost) {
    GuiHostStub first, second;
    GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX, &first);
    EXPECT_EQ(gui.attachResult(), gmpi::RC_OK);
    EXPECT_EQ(first.references(), 3);  // IGuiHost2 and IViewHost
    gmpi::IMpUserInterface2B* ui = nullptr;
    ASSERT_EQ(gui.object()->queryInterface(gmpi::MP_IID_GUI_PLUGIN2B, reinterpret_cast<void**>(&ui)), gmpi::RC_OK);
    EXPECT_EQ(ui->attachHost(static_cast<gmpi::IGuiHost2*>(&second)), gmpi::RC_OK);
    // The earlier host drops back to its own single count, so both interfaces taken from it were
    // released.
    EXPECT_EQ(first.references(), 1);
    EXPECT_EQ(second.references(), 3);
    // The transmit now reaches only the host attached last.
    gui.sendInt(ViewCommand, CmdTransmitLevel);
    EXPECT_TRUE(first.fromGui.empty());
    EXPECT_EQ(second.fromGui.size(), 1u);
    // Balances the reference that queryInterface added.
    ui->release();
}

TEST_F(GuiBaseTest, DeliveryOnlyStoresAndTheUpdateRunsTheCallbackEveryTime) {
    GuiInstance gui(library(), "ProbeGui", gmpi::REG_GUI);
    resetTrace();
    const float v = 0.25f;
    // Four bytes, the size of the float pin's value.
    EXPECT_EQ(gui.deliver(GuiLevel, &v, 4), gmpi::RC_OK);
    // Delivery alone stores the value and runs no callback.
    EXPECT_EQ(trace(), "");
    EXPECT_EQ(gui.update(GuiLevel), gmpi::RC_OK);
    EXPECT_EQ(gui.update(GuiLevel), gmpi::RC_OK);  // unchanged value: the callback still runs
    EXPECT_EQ(trace(), "level=0.25;level=0.25;");
}

TEST_F(GuiBaseTest, UnknownIndexesFailAndChangeNothing) {
    for (int32_t subtype : {gmpi::REG_GUI, gmpi::REG_GUI_GFX}) {
        GuiInstance gui(library(), subtype == gmpi::REG_GUI ? "ProbeGui" : "ProbeView", subtype);
        resetTrace();
        const int32_t v = 3;
        // Index 77 is registered on neither class, so delivery and update both fail.
        EXPECT_EQ(gui.deliver(77, &v, 4), gmpi::RC_FAILED);
        EXPECT_EQ(gui.update(77), gmpi::RC_FAILED);
        EXPECT_EQ(gui.deliver(-1, &v, 4), gmpi::RC_FAILED);
        EXPECT_EQ(trace(), "");
    }
}

TEST_F(GuiBaseTest, RegistrationIndexesDuplicatesAndIndexedCallbacks) {
    GuiInstance gui(library(), "ProbeGui", gmpi::REG_GUI);
    resetTrace();
    // onNext logs next=4; the duplicate pin's callback never runs, so no "duplicate" appears in
    // the trace.
    gui.sendInt(GuiNext, 4);   // the next free index after 0..4 is 5; the map keeps the first pin there
    const int32_t v = 1;
    gui.deliver(GuiIndexed, &v, 4);
    gui.update(GuiIndexed, 3);  // the voice reaches an indexed callback
    EXPECT_EQ(trace(), "next=4;indexed voice=3;");
}

TEST_F(GuiBaseTest, GraphicsPinWithoutCallbackUpdatesQuietly) {
    GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX);
    resetTrace();
    // ViewQuiet was registered with a null callback, so both the send and the update succeed
    // without logging.
    EXPECT_EQ(gui.sendFloat(ViewQuiet, 2.0f), gmpi::RC_OK);
    EXPECT_EQ(gui.update(ViewQuiet), gmpi::RC_OK);
    EXPECT_EQ(trace(), "");
}

TEST_F(GuiBaseTest, TransmitSendsTheValueAsTheHostSeesItWithVoiceZero) {
    GuiInstance gui(library(), "ProbeGui", gmpi::REG_GUI);
    gui.sendFloat(GuiLevel, -0.5f);
    gui.sendBool(GuiFlag, true);
    gui.sendText(GuiText, u"abc");
    gui.send(GuiBlob, {1, 2, 3, 4, 5});
    // ProbeGui transmits level, flag, text and blob in that order, so the records below follow
    // that order.
    gui.sendInt(GuiCommand, CmdTransmitAll);
    const auto& sent = gui.host().fromGui;
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].pinIndex, GuiLevel);
    EXPECT_EQ(sent[0].asFloat(), -0.5f);
    // A true bool goes out as the single byte 1.
    EXPECT_EQ(sent[1].bytes, std::vector<uint8_t>{1});
    EXPECT_EQ(sent[2].bytes.size(), 6u);  // two bytes a unit, no terminator
    EXPECT_EQ(sent[2].asText(), u"abc");
    EXPECT_EQ(sent[3].bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // Transmissions from a pin always carry voice 0.
    for (const auto& r : sent) EXPECT_EQ(r.voice, 0);
}

TEST_F(GuiBaseTest, EmptyTextTransmitsNoBytes) {
    GuiInstance gui(library(), "ProbeGui", gmpi::REG_GUI);
    // Nothing was ever sent to the text or blob pin, so both transmit their empty values.
    gui.sendInt(GuiCommand, CmdTransmitAll);
    ASSERT_NE(gui.host().lastFromGui(GuiText), nullptr);
    EXPECT_TRUE(gui.host().lastFromGui(GuiText)->bytes.empty());
    EXPECT_TRUE(gui.host().lastFromGui(GuiBlob)->bytes.empty());
}

TEST_F(GuiBaseTest, TextCarriesUtf8ThroughUtf16AndMalformedBytesBecomeReplacements) {
    GuiInstance gui(library(), "ProbeGui", gmpi::REG_GUI);
    gui.setEcho(true);  // the host hands each sent value straight back
    resetTrace();
    gui.sendInt(GuiCommand, CmdUtf8Text);
    const auto* sent = gui.host().lastFromGui(GuiText);
    ASSERT_NE(sent, nullptr);
    // The trace counts 8 units: six for "h", "é", "l", "l", "o" and the space, plus a surrogate
    // pair for the emoji.
    EXPECT_EQ(sent->asText(), u"h\u00E9llo \U0001F3B5");
    EXPECT_NE(trace().find("text=h\xC3\xA9llo \xF0\x9F\x8E\xB5 units=8;"), std::string::npos);

    gui.sendInt(GuiCommand, CmdBadUtf8Text);
    // 0xC3 cut short by "(" becomes one replacement, and the stray 0xFF becomes another.
    EXPECT_EQ(gui.host().lastFromGui(GuiText)->asText(), u"a\uFFFD(b\uFFFD");
}

TEST_F(GuiBaseTest, EchoedValuesReachTheGuiOnceAndDoNotLoop) {
    GuiInstance gui(library(), "ProbeGui", gmpi::REG_GUI);
    gui.setEcho(true);
    resetTrace();
    gui.sendInt(GuiCommand, CmdLevelUp);
    // CmdLevelUp raises level from 0 to 1 and transmits it. The echo runs onLevel once, and
    // onLevel transmits nothing, so the exchange ends there.
    EXPECT_EQ(trace(), "command=5;level=1;");
    // Only the single transmit from the command reached the host.
    EXPECT_EQ(gui.host().fromGui.size(), 1u);
}

TEST_F(GuiBaseTest, ReferenceCountsOfBothBases) {
    GuiInstance gui(library(), "ProbeGui", gmpi::REG_GUI);
    EXPECT_EQ(gui.references(), 2);  // the object's own and the queried interface
    GuiInstance view(library(), "ProbeView", gmpi::REG_GUI_GFX);
    EXPECT_EQ(view.references(), 3);  // plus the view interface
}

}  // namespace
