// The GUI base of the opcode interface: no library creates one, so it is
// tested here directly: its record, its request mapping and its pin access.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classic_sdk/segui_base.h"

namespace {

// One logged hook call: its name and up to three integer arguments plus one float, in the order
// the hook received them; slots a hook does not use stay 0.
struct Seen {
    std::string hook;
    std::intptr_t a = 0, b = 0, c = 0;
    float real = 0.0f;
};

// Each hook override appends a Seen entry to a log the test owns, so the test can check which hook
// a request reached and with which arguments.
class RecordingGui : public SEGUI_base {
public:
    // The host tag 42 passed to the base is what the first test reads back from the record's
    // host_tag.
    RecordingGui(SEGuiHostCallback callback, std::vector<Seen>* log, bool* deleted)
        : SEGUI_base(callback, 42), m_log(log), m_deleted(deleted) {}
    // Sets a flag the test owns, so the test can see that opcode 1 deleted the object itself.
    ~RecordingGui() override { *m_deleted = true; }

    void GuiStartup(bool first) override { note("startup", first); }
    void GuiShutdown() override { note("shutdown"); }
    void GuiIndexPointer(int index, void* p) override { note("indexpointer", index, addr(p)); }
    void GuiPairEventA(void* p, float real, int index, int number) override { note("pairA", addr(p), index, number, real); }
    void GuiPairEventB(void* p, float real, int index, int number) override { note("pairB", addr(p), index, number, real); }
    void GuiPairEventC(void* p, float real, int index, int number) override { note("pairC", addr(p), index, number, real); }
    void GuiTripleNotice(int number, int index, void* p) override { note("triple", number, index, addr(p)); }
    // Logs whether the pin reference points back at this object, so the test sees 1 when the base
    // built it from this GUI.
    void GuiPinNotice(SEGuiPinRef pin) override { note("pin", pin.index, pin.gui == this); }
    void GuiPointerNoticeA(void* p) override { note("pointerA", addr(p)); }
    void GuiPointerNoticeB(void* p) override { note("pointerB", addr(p)); }
    // Returns true so the test can see the bool come back as 1 from dispatch of opcode 10.
    bool GuiQuery() override {
        note("query");
        return true;
    }
    void GuiIndexNoticeA(int index) override { note("indexA", index); }
    void GuiIndexNoticeB(int index) override { note("indexB", index); }

private:
    // Pointers are logged as integers so they compare directly against the test's ptr value.
    static std::intptr_t addr(void* p) { return reinterpret_cast<std::intptr_t>(p); }
    void note(const char* hook, std::intptr_t a = 0, std::intptr_t b = 0, std::intptr_t c = 0, float real = 0.0f) {
        m_log->push_back({hook, a, b, c, real});
    }
    std::vector<Seen>* m_log;
    bool* m_deleted;
};

// A GUI host that answers the value and text requests.
struct GuiHost {
    static std::vector<int> opcodes;
    // Records every opcode in call order. A value request gets 1234 written through pointer, and a
    // text request gets the address of a static string so the text outlives the call. A wide-text
    // request with number 0 is answered with the length 3, and otherwise number characters are
    // copied into pointer. A pointer query is answered with 7.
    static std::intptr_t callback(SEGuiRecord*, int opcode, int, int number, void* pointer, float) {
        opcodes.push_back(opcode);
        static const char text[] = "level";
        static const char16_t wide[] = u"\u00e9t\u00e9";
        switch (opcode) {
            case HOST_GUI_GET_VALUE: {
                const std::int32_t v = 1234;
                std::memcpy(pointer, &v, sizeof v);
                return 0;
            }
            case HOST_GUI_GET_TEXT: return reinterpret_cast<std::intptr_t>(text);
            case HOST_GUI_GET_WIDE_TEXT:
                // Wide text takes two calls, a size query then a copy, which is why the second
                // test expects two GET_WIDE_TEXT entries.
                if (number == 0) return 3;
                std::memcpy(pointer, wide, static_cast<std::size_t>(number) * sizeof(char16_t));
                return 0;
            case HOST_GUI_POINTER_QUERY: return 7;
            default: return 0;
        }
    }
};
// Shared by both tests, so the pin test clears it before it checks the order.
std::vector<int> GuiHost::opcodes;

}  // namespace

TEST(ClassicGuiBase, RecordAndRequestMapping) {
    std::vector<Seen> log;
    bool deleted = false;
    auto* gui = new RecordingGui(&GuiHost::callback, &log, &deleted);
    // object must hold the SEGUI_base subobject's address, which is why gui is cast to the base
    // before comparing.
    SEGuiRecord* record = gui->Record();
    EXPECT_EQ(record->magic, 0x5345504Du);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->host_tag, 42);
    EXPECT_EQ(record->object, static_cast<void*>(static_cast<SEGUI_base*>(gui)));
    for (int w : record->reserved) EXPECT_EQ(w, 0);

    int token = 0;
    void* p = &token;
    // Calls go through the record's dispatch pointer as a host would, always passing the same p.
    const auto call = [&](int opcode, int index, int number, float real) {
        return record->dispatch(record, opcode, index, number, p, real);
    };
    // Opcodes 0, 2, 4, 6, 7, 9, 10 and 12 each reach one hook, in the order of the hooks list; 13
    // reaches none, so the log ends with 8 entries.
    EXPECT_EQ(call(0, 1, 0, 0.0f), 0);
    EXPECT_EQ(call(2, 5, 0, 0.0f), 0);
    EXPECT_EQ(call(4, 3, 9, 0.5f), 0);
    EXPECT_EQ(call(6, 2, 8, 0.0f), 0);
    EXPECT_EQ(call(7, 4, 0, 0.0f), 0);
    EXPECT_EQ(call(9, 0, 0, 0.0f), 0);
    EXPECT_EQ(call(10, 0, 0, 0.0f), 1);
    EXPECT_EQ(call(12, 6, 0, 0.0f), 0);
    EXPECT_EQ(call(13, 0, 0, 0.0f), 0);  // unknown: nothing
    const std::intptr_t ptr = reinterpret_cast<std::intptr_t>(p);
    const std::vector<std::string> hooks = {"startup", "indexpointer", "pairB", "triple", "pin", "pointerB", "query", "indexB"};
    ASSERT_EQ(log.size(), hooks.size());
    for (std::size_t i = 0; i < hooks.size(); ++i) EXPECT_EQ(log[i].hook, hooks[i]);
    // startup gets first from the call's index, 1 here, logged as 1.
    EXPECT_EQ(log[0].a, 1);
    EXPECT_EQ(log[1].a, 5);
    EXPECT_EQ(log[1].b, ptr);
    EXPECT_EQ(log[2].a, ptr);
    EXPECT_EQ(log[2].b, 3);
    EXPECT_EQ(log[2].c, 9);
    EXPECT_EQ(log[2].real, 0.5f);
    EXPECT_EQ(log[3].a, 8);  // number first
    EXPECT_EQ(log[3].b, 2);
    // The pin reference takes the call's index 4, and b is 1 because it names this GUI.
    EXPECT_EQ(log[4].a, 4);
    EXPECT_EQ(log[4].b, 1);
    EXPECT_EQ(log[7].a, 6);

    // Opcode 1 returns 1 and deletes the GUI, so gui dangles afterwards and the test touches only
    // the flag.
    EXPECT_EQ(call(1, 0, 0, 0.0f), 1);
    EXPECT_TRUE(deleted);
}

TEST(ClassicGuiBase, PinsReadAndWriteThroughTheHost) {
    std::vector<Seen> log;
    bool deleted = false;
    // On the stack this time, so nothing deletes it during the test.
    RecordingGui gui(&GuiHost::callback, &log, &deleted);
    GuiHost::opcodes.clear();
    // Pin 3 of gui: every read and write below goes through gui's host callback.
    const SEGuiPinRef pin{3, &gui};
    EXPECT_EQ(pin.ReadInt(), 1234);
    EXPECT_EQ(pin.ReadText(), "level");
    EXPECT_EQ(pin.ReadWideText(), u"\u00e9t\u00e9");
    pin.WriteInt(5);
    pin.WriteFloat(0.5f);
    pin.WriteText("x");
    // The host answers 7, which comes back as true.
    EXPECT_TRUE(gui.InvokeHostPointerQuery(nullptr));
    EXPECT_EQ(GuiHost::opcodes, (std::vector<int>{HOST_GUI_GET_VALUE, HOST_GUI_GET_TEXT, HOST_GUI_GET_WIDE_TEXT,
                                                  HOST_GUI_GET_WIDE_TEXT, HOST_GUI_SET_VALUE, HOST_GUI_SET_VALUE,
                                                  HOST_GUI_SET_TEXT, HOST_GUI_POINTER_QUERY}));
    // Returns a pointer to two ints that hold the two arguments.
    int* pair = SEGUI_base::StaticPair(1, 2);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 2);

    // Without a host every read gives nothing and nothing is called.
    RecordingGui lonely(nullptr, &log, &deleted);
    // With no callback, ReadInt gives 0 and the text reads give empty strings.
    const SEGuiPinRef none{0, &lonely};
    EXPECT_EQ(none.ReadInt(), 0);
    EXPECT_EQ(none.ReadText(), "");
    EXPECT_EQ(none.ReadWideText(), u"");
}
