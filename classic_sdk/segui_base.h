// SEGUI_base: the GUI object base of the opcode interface. Every classic
// library carries it, but none creates a GUI object (makeModule serves only
// MAKE_KIND_MODULE), so nothing here runs in a shipped library. It maps the
// host's GUI requests onto empty virtual hooks and reads and writes GUI pins
// through the host.
#pragma once

#include <cstdint>
#include <string>

#include "classic_sdk/se_records.h"

class SEGUI_base;

// A GUI pin, read and written through the host.
struct SEGuiPinRef {
    int index;
    SEGUI_base* gui;

    int ReadInt() const;
    float ReadFloat() const;
    void WriteInt(int n) const;
    void WriteFloat(float f) const;
    void WriteText(const char* text) const;
    std::string ReadText() const;
    std::u16string ReadWideText() const;  // UTF-16 on every platform
};

class SEGUI_base {
public:
    SEGUI_base(SEGuiHostCallback callback, int host_tag);
    virtual ~SEGUI_base();
    SEGUI_base(const SEGUI_base&) = delete;
    SEGUI_base& operator=(const SEGUI_base&) = delete;

    // Virtual hooks, in slot order after the destructor and the dispatcher.
    virtual std::intptr_t DispatchRequest(int opcode, int index, int number, void* pointer, float real);
    virtual void GuiStartup(bool first);
    virtual void GuiShutdown();
    virtual void GuiIndexPointer(int index, void* pointer);
    virtual void GuiPairEventA(void* pointer, float real, int index, int number);
    virtual void GuiPairEventB(void* pointer, float real, int index, int number);
    virtual void GuiPairEventC(void* pointer, float real, int index, int number);
    virtual void GuiTripleNotice(int number, int index, void* pointer);
    virtual void GuiPinNotice(SEGuiPinRef pin);
    virtual void GuiPointerNoticeA(void* pointer);
    virtual void GuiPointerNoticeB(void* pointer);
    virtual bool GuiQuery();
    virtual void GuiIndexNoticeA(int index);
    virtual void GuiIndexNoticeB(int index);

    static std::intptr_t StaticDispatchRequest(SEGuiRecord* record, int opcode, int index, int number,
                                               void* pointer, float real);
    SEGuiRecord* Record() { return &m_record; }

    // Calls the host with this object's record first; 0 without a host.
    std::intptr_t InvokeHost(int opcode, int index, int number, void* pointer, float real);
    std::intptr_t InvokeHostTriple(int index, int number, void* pointer);
    std::intptr_t InvokeHostPointerA(void* pointer);
    std::intptr_t InvokeHostPointerB(void* pointer);
    bool InvokeHostPointerQuery(void* pointer);
    // Stores b, then a, in one static pair of ints and returns its address.
    static int* StaticPair(int a, int b);

private:
    SEGuiHostCallback m_host_callback;
    SEGuiRecord m_record;
};
