// GUI pins on their own: the change rules of each value type, the value as
// the host sees it, and the UTF conversions of the text pin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "plugin_framework/gui/mp_gui_pin.h"
#include "plugin_framework/gui/utf_text.h"

namespace {

template <class T>
std::vector<uint8_t> bytesOf(T v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

template <class Pin>
bool deliver(Pin& pin, const std::vector<uint8_t>& bytes) {
    return pin.assignIfChanged(0, static_cast<int32_t>(bytes.size()), bytes.data());
}

TEST(GuiPinChange, FloatPinsCompareBitPatterns) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float held, given;
        bool changed;
    } cases[] = {
        {0.0f, 0.0f, false}, {0.0f, -0.0f, true}, {-0.0f, 0.0f, true}, {1.5f, 1.5f, false},
        {nan, nan, false},  // the same bits
        {1.0f, nan, true},
    };
    for (const auto& c : cases) {
        FloatGuiPin pin;
        pin.value = c.held;
        EXPECT_EQ(deliver(pin, bytesOf(c.given)), c.changed) << c.held << " <- " << c.given;
        EXPECT_EQ(std::memcmp(&pin.value, &c.given, 4), 0);
    }
    FloatGuiPin nanPin;
    const uint32_t otherNan = 0x7FC00001;
    std::memcpy(&nanPin.value, &otherNan, 4);
    EXPECT_TRUE(deliver(nanPin, bytesOf(nan)));  // a NaN with other bits is a change
}

TEST(GuiPinChange, IntPinsAndShortDeliveries) {
    IntGuiPin pin;
    EXPECT_FALSE(deliver(pin, bytesOf(int32_t(0))));
    EXPECT_TRUE(deliver(pin, bytesOf(int32_t(-7))));
    EXPECT_EQ(pin.value, -7);
    // Two bytes: copied over the low bytes, and a change even if equal.
    EXPECT_TRUE(deliver(pin, {0x05, 0x00}));
    EXPECT_EQ(pin.value, static_cast<int32_t>(0xFFFF0005u));
    // Eight bytes: only the first four are taken.
    EXPECT_TRUE(deliver(pin, {1, 0, 0, 0, 9, 9, 9, 9}));
    EXPECT_EQ(pin.value, 1);
}

TEST(GuiPinChange, BoolPins) {
    BoolGuiPin pin;
    EXPECT_FALSE(deliver(pin, {0}));  // one byte 0 while false
    EXPECT_TRUE(deliver(pin, bytesOf(int32_t(2))));
    EXPECT_TRUE(pin.value);
    EXPECT_TRUE(deliver(pin, bytesOf(int32_t(2))));  // 4 bytes always count as a change
    EXPECT_FALSE(deliver(pin, {1}));
    EXPECT_TRUE(deliver(pin, {0, 7}));  // other sizes take the first byte
    EXPECT_FALSE(pin.value);
    EXPECT_FALSE(pin.assignIfChanged(0, 0, nullptr));  // no bytes: the value stays
    pin.value = true;
    EXPECT_FALSE(pin.assignIfChanged(0, 0, nullptr));
    EXPECT_TRUE(pin.value);
}

TEST(GuiPinChange, BlobPinsKeepTheirBufferWhenUnchanged) {
    BlobGuiPin pin;
    EXPECT_FALSE(pin.assignIfChanged(0, 0, nullptr));  // two empty blobs are equal
    EXPECT_TRUE(deliver(pin, {1, 2, 3}));
    const uint8_t* buffer = pin.value.bytes();
    EXPECT_FALSE(deliver(pin, {1, 2, 3}));
    EXPECT_EQ(pin.value.bytes(), buffer);
    EXPECT_TRUE(deliver(pin, {1, 2, 4}));
    EXPECT_EQ(pin.value.bytes(), buffer);  // same size: no reallocation
    EXPECT_TRUE(pin.assignIfChanged(0, -4, nullptr));  // a negative size empties
    EXPECT_EQ(pin.value.byteCount(), 0);
    EXPECT_FALSE(pin.assignIfChanged(0, 16, nullptr));  // no bytes to read: taken as empty
}

TEST(GuiPinChange, TextPinsTakeWholeUnits) {
    StringGuiPin pin;
    const std::u16string abc = u"abc";
    EXPECT_TRUE(pin.assignIfChanged(0, 6, abc.data()));
    EXPECT_EQ(pin.value, WString16(W16("abc")));
    EXPECT_EQ(pin.rawSize(), 6);
    EXPECT_FALSE(pin.assignIfChanged(0, 6, abc.data()));
    EXPECT_TRUE(pin.assignIfChanged(0, 5, abc.data()));  // odd: two units, and a change
    EXPECT_EQ(pin.value.size(), 2u);
    EXPECT_TRUE(pin.assignIfChanged(0, 0, nullptr));
    EXPECT_TRUE(pin.value.empty());
    EXPECT_EQ(pin.rawSize(), 0);
}

TEST(GuiPin, HostViewAndDatatypes) {
    BoolGuiPin b;
    FloatGuiPin f;
    IntGuiPin i;
    BlobGuiPin blob;
    StringGuiPin s;
    EXPECT_EQ(b.datatypeId(), gmpi::DT_BYTE);
    EXPECT_EQ(f.datatypeId(), gmpi::DT_REAL32);
    EXPECT_EQ(i.datatypeId(), gmpi::DT_WORD32);
    EXPECT_EQ(blob.datatypeId(), gmpi::DT_RAWDATA);
    EXPECT_EQ(s.datatypeId(), gmpi::DT_STRING);
    EXPECT_EQ(b.rawSize(), 1);
    EXPECT_EQ(f.rawSize(), 4);
    EXPECT_EQ(i.rawSize(), 4);
    EXPECT_EQ(blob.rawSize(), 0);
    EXPECT_EQ(b.rawBytes(), &b.value);
    EXPECT_EQ(b.pinIndex, -1);
    EXPECT_EQ(b.transmit(), gmpi::RC_FAILED);  // not registered: no owner to send through
}

// A pin owner without a GUI base, to reach the registry's own operations.
class LocalOwner : public GuiPinOwner {
public:
    int32_t transmitPinValue(int32_t pinIndex, int32_t size, const void*, int32_t voice) override {
        sent.push_back({pinIndex, size, voice});
        return 7;
    }
    void add(int32_t index, MpGuiPinBase* pin, IGuiPinCallbackImpl* callback) { attachPin(index, pin, callback); }
    struct Sent {
        int32_t pin, size, voice;
    };
    std::vector<Sent> sent;
};

class CountingCallback : public IGuiPinCallbackImpl {
public:
    explicit CountingCallback(std::vector<int32_t>& voices) : voices_(voices) {}
    void invoke(int32_t voice) override { voices_.push_back(voice); }

private:
    std::vector<int32_t>& voices_;
};

TEST(GuiPinOwnerTest, RegistryDeliveryAndTransmission) {
    LocalOwner owner;
    EXPECT_EQ(owner.nextFreeIndex(), 0);
    std::vector<int32_t> voices;
    FloatGuiPin a, b, c;
    owner.add(0, &a, new CountingCallback(voices));
    owner.add(5, &b, new CountingCallback(voices));
    EXPECT_EQ(owner.nextFreeIndex(), 6);
    owner.add(5, &c, nullptr);  // a taken index keeps its first pin
    EXPECT_EQ(owner.findPin(5), &b);
    EXPECT_EQ(c.pinIndex, 5);   // the second pin still received its fields
    owner.insertPin(9, &c);
    EXPECT_EQ(owner.findPin(9), &c);
    EXPECT_EQ(owner.findPin(3), nullptr);

    // deliverAndNotify runs the callback only on a change.
    EXPECT_EQ(owner.deliverAndNotify(0, 4, 4, bytesOf(1.0f).data()), gmpi::RC_OK);
    EXPECT_EQ(owner.deliverAndNotify(0, 4, 4, bytesOf(1.0f).data()), gmpi::RC_OK);
    EXPECT_EQ(voices, std::vector<int32_t>{4});
    EXPECT_EQ(owner.deliverAndNotify(3, 0, 4, bytesOf(1.0f).data()), gmpi::RC_FAILED);
    // callPinCallback runs it whatever the value did.
    EXPECT_EQ(owner.callPinCallback(0, 2), gmpi::RC_OK);
    EXPECT_EQ(owner.callPinCallback(9, 2), gmpi::RC_OK);  // no callback: nothing runs
    EXPECT_EQ(voices, (std::vector<int32_t>{4, 2}));

    a.value = 3.0f;
    EXPECT_EQ(a.transmit(), 7);  // the owner's (host's) result
    ASSERT_EQ(owner.sent.size(), 1u);
    EXPECT_EQ(owner.sent[0].pin, 0);
    EXPECT_EQ(owner.sent[0].size, 4);
    EXPECT_EQ(owner.sent[0].voice, 0);
}

TEST(GuiText, Utf8AndUtf16RoundTripAndReplaceMalformedSequences) {
    const std::string good = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";  // A é € 🎵
    EXPECT_EQ(utf8ToUtf16(good), WString16(W16("A\u00E9\u20AC\U0001F3B5")));
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(good)), good);
    const struct {
        std::string in;
        WString16 out;
    } bad[] = {
        {"\x80", W16("\uFFFD")},               // stray continuation
        {"\xC0\xAF", W16("\uFFFD\uFFFD")},     // overlong lead byte
        {"\xE0\x80\xAF", W16("\uFFFD")},       // overlong three-byte form
        {"\xED\xA0\x80", W16("\uFFFD")},       // a surrogate code point
        {"\xF4\x90\x80\x80", W16("\uFFFD")},   // above U+10FFFF
        {"\xE2\x82", W16("\uFFFD")},           // cut short at the end
        {"\xE2(", W16("\uFFFD(")},             // cut short by another character
    };
    for (const auto& c : bad) EXPECT_EQ(utf8ToUtf16(c.in), c.out) << c.in;
    WString16 lone;
    lone.push_back(static_cast<WChar16>(0xD800));
    lone.push_back(W16('x'));
    EXPECT_EQ(utf16ToUtf8(lone), "\xEF\xBF\xBDx");
}

}  // namespace
