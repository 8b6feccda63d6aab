#pragma once
// The pin registry both GUI bases share: GUI pins by index (not owned), value
// delivery and callbacks from the host, and the way back to the host.
#include <cstdint>
#include <map>

class MpGuiPinBase;
class IGuiPinCallbackImpl;

class GuiPinOwner {
public:
    GuiPinOwner() = default;
    GuiPinOwner(const GuiPinOwner&) = delete;
    GuiPinOwner& operator=(const GuiPinOwner&) = delete;

    // Sends a pin's value to the host's pinFromGui, arguments unchanged; the
    // host's result, or RC_FAILED (no call) when no GUI host is attached.
    virtual int32_t transmitPinValue(int32_t pinIndex, int32_t size, const void* bytes, int32_t voice) = 0;

    // Stores a delivered value in the pin (RC_FAILED for an unknown index).
    int32_t deliverValue(int32_t pinIndex, int32_t voice, int32_t size, const void* bytes);
    // Runs the pin's callback, whether or not its value changed (RC_FAILED
    // for an unknown index).
    int32_t callPinCallback(int32_t pinIndex, int32_t voice);
    // Stores the value and runs the callback only when it changed.
    int32_t deliverAndNotify(int32_t pinIndex, int32_t voice, int32_t size, const void* bytes);

    // Inserts without touching the pin; an index already taken keeps its pin.
    void insertPin(int32_t pinIndex, MpGuiPinBase* pin);
    MpGuiPinBase* findPin(int32_t pinIndex) const;
    // 0 when no pin is registered, else the largest index + 1.
    int32_t nextFreeIndex() const;

protected:
    ~GuiPinOwner() = default;

    // Gives the pin its index, this owner and the callback (taken over; may
    // be null), then inserts it when the index is free. A pin registered
    // again under a taken index still receives its fields.
    void attachPin(int32_t pinIndex, MpGuiPinBase* pin, IGuiPinCallbackImpl* callback);

    std::map<int32_t, MpGuiPinBase*> guiPins;
};
