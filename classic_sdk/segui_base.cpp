/*
 * Maps each GUI request the host sends through the record's dispatch entry onto a virtual hook
 * that does nothing by default, and reads and writes GUI pins by calling back into the host with
 * this object's record. StaticDispatchRequest finds the object through the record's object word
 * and forwards to DispatchRequest. SEGuiPinRef pairs a pin index with its GUI object, so every pin
 * access goes through that object's InvokeHost. Request 1 destroys the object, so no call may use
 * it afterwards.
 */
#include "classic_sdk/segui_base.h"

#include <cstring>
#include <vector>

namespace {
// Shared by every caller of StaticPair, so each call overwrites the pair the previous call
// returned.
int g_static_pair[2] = {0, 0};
// Bound on a wide text the host announces, so a wrong length cannot ask for
// an absurd allocation.
constexpr int kMaxWideText = 1 << 20;
}  // namespace

SEGUI_base::SEGUI_base(SEGuiHostCallback callback, int host_tag)
    : m_host_callback(callback), m_record() {
    // Zeroing first leaves the reserved words 0, so the fields set below are the only non-zero
    // ones. The object word points back here so the static entry can find this instance.
    std::memset(&m_record, 0, sizeof m_record);
    m_record.magic = GUI_RECORD_MAGIC;
    m_record.version = 1;
    m_record.dispatch = &SEGUI_base::StaticDispatchRequest;
    m_record.host_tag = host_tag;
    m_record.object = this;
}

SEGUI_base::~SEGUI_base() = default;

std::intptr_t SEGUI_base::StaticDispatchRequest(SEGuiRecord* record, int opcode, int index, int number,
                                                void* pointer, float real) {
    // A record without an object answers 0 to every request.
    if (record == nullptr || record->object == nullptr) return 0;
    try {
        return static_cast<SEGUI_base*>(record->object)->DispatchRequest(opcode, index, number, pointer, real);
    } catch (...) {
        return 0;
    }
}

std::intptr_t SEGUI_base::DispatchRequest(int opcode, int index, int number, void* pointer, float real) {
    switch (opcode) {
        // Index 1 reaches the hook as true and any other index as false.
        case 0: GuiStartup(index == 1); return 0;
        // The object deletes itself after its shutdown hook, so the record embedded in it is gone
        // once this returns. The answer 1 reports the shutdown.
        case 1: GuiShutdown(); delete this; return 1;
        case 2: GuiIndexPointer(index, pointer); return 0;
        case 3: GuiPairEventA(pointer, real, index, number); return 0;
        case 4: GuiPairEventB(pointer, real, index, number); return 0;
        case 5: GuiPairEventC(pointer, real, index, number); return 0;
        case 6: GuiTripleNotice(number, index, pointer); return 0;
        case 7: GuiPinNotice(SEGuiPinRef{index, this}); return 0;
        case 8: GuiPointerNoticeA(pointer); return 0;
        case 9: GuiPointerNoticeB(pointer); return 0;
        case 10: return GuiQuery() ? 1 : 0;
        case 11: GuiIndexNoticeA(index); return 0;
        case 12: GuiIndexNoticeB(index); return 0;
        default: return 0;
    }
}

void SEGUI_base::GuiStartup(bool) {}
void SEGUI_base::GuiShutdown() {}
void SEGUI_base::GuiIndexPointer(int, void*) {}
void SEGUI_base::GuiPairEventA(void*, float, int, int) {}
void SEGUI_base::GuiPairEventB(void*, float, int, int) {}
void SEGUI_base::GuiPairEventC(void*, float, int, int) {}
void SEGUI_base::GuiTripleNotice(int, int, void*) {}
void SEGUI_base::GuiPinNotice(SEGuiPinRef) {}
void SEGUI_base::GuiPointerNoticeA(void*) {}
void SEGUI_base::GuiPointerNoticeB(void*) {}
bool SEGUI_base::GuiQuery() { return false; }
void SEGUI_base::GuiIndexNoticeA(int) {}
void SEGUI_base::GuiIndexNoticeB(int) {}

std::intptr_t SEGUI_base::InvokeHost(int opcode, int index, int number, void* pointer, float real) {
    // Without a host every call answers 0, so the value readers below return their zeroed initial
    // value.
    if (m_host_callback == nullptr) return 0;
    return m_host_callback(&m_record, opcode, index, number, pointer, real);
}

std::intptr_t SEGUI_base::InvokeHostTriple(int index, int number, void* pointer) {
    return InvokeHost(HOST_GUI_TRIPLE, index, number, pointer, 0.0f);
}

std::intptr_t SEGUI_base::InvokeHostPointerA(void* pointer) {
    return InvokeHost(HOST_GUI_POINTER_A, 0, 0, pointer, 0.0f);
}

std::intptr_t SEGUI_base::InvokeHostPointerB(void* pointer) {
    return InvokeHost(HOST_GUI_POINTER_B, 0, 0, pointer, 0.0f);
}

bool SEGUI_base::InvokeHostPointerQuery(void* pointer) {
    return InvokeHost(HOST_GUI_POINTER_QUERY, 0, 0, pointer, 0.0f) != 0;
}

int* SEGUI_base::StaticPair(int a, int b) {
    g_static_pair[1] = b;
    g_static_pair[0] = a;
    return g_static_pair;
}

// --- SEGuiPinRef -----------------------------------------------------------

int SEGuiPinRef::ReadInt() const {
    std::int32_t value = 0;
    gui->InvokeHost(HOST_GUI_GET_VALUE, index, 0, &value, 0.0f);
    return value;
}

float SEGuiPinRef::ReadFloat() const {
    float value = 0.0f;
    gui->InvokeHost(HOST_GUI_GET_VALUE, index, 0, &value, 0.0f);
    return value;
}

void SEGuiPinRef::WriteInt(int n) const { gui->InvokeHost(HOST_GUI_SET_VALUE, index, n, nullptr, 0.0f); }

void SEGuiPinRef::WriteFloat(float f) const { gui->InvokeHost(HOST_GUI_SET_VALUE, index, 0, nullptr, f); }

void SEGuiPinRef::WriteText(const char* text) const {
    gui->InvokeHost(HOST_GUI_SET_TEXT, index, 0, const_cast<char*>(text), 0.0f);
}

std::string SEGuiPinRef::ReadText() const {
    // The host's answer is taken as the address of a zero-terminated text and copied, so the
    // result does not depend on how long the host keeps its text. An answer of 0 gives an empty
    // string.
    const auto* text = reinterpret_cast<const char*>(gui->InvokeHost(HOST_GUI_GET_TEXT, index, 0, nullptr, 0.0f));
    return text != nullptr ? std::string(text) : std::string();
}

std::u16string SEGuiPinRef::ReadWideText() const {
    // The first call asks only for the length in 16-bit units. A length of 0 or below, or one
    // above kMaxWideText, gives an empty string without a second call.
    const std::intptr_t length = gui->InvokeHost(HOST_GUI_GET_WIDE_TEXT, index, 0, nullptr, 0.0f);
    if (length <= 0 || length > kMaxWideText) return {};
    const int n = static_cast<int>(length);
    std::vector<char16_t> buffer(static_cast<std::size_t>(n), u'\0');
    // The second call passes the length and a zeroed buffer of that many units. The text ends at
    // the first zero unit or at the buffer's end: a length of 5 filled as two letters and three
    // zeros gives the two letters.
    gui->InvokeHost(HOST_GUI_GET_WIDE_TEXT, index, n, buffer.data(), 0.0f);
    std::size_t end = 0;
    while (end < buffer.size() && buffer[end] != u'\0') ++end;
    return std::u16string(buffer.data(), end);
}
