#pragma once
// The callback object a GUI pin runs when the host reports it updated: a GUI
// object and one of its member functions, with or without the voice.
#include <cstdint>

class IGuiPinCallbackImpl {
public:
    virtual ~IGuiPinCallbackImpl() = default;
    virtual void invoke(int32_t voice) = 0;
};

// Calls `function` on `target`; the voice is ignored. Target is the GUI
// interface of the base (gmpi::IMpUserInterface or gmpi::IMpUserInterface2).
template <class Target>
class IGuiPinCallback final : public IGuiPinCallbackImpl {
public:
    using Function = void (Target::*)();
    IGuiPinCallback(Target* target, Function function) : target_(target), function_(function) {}
    void invoke(int32_t) override { (target_->*function_)(); }

private:
    Target* target_;
    Function function_;
};

// Calls `function` on `target` with the voice.
template <class Target>
class IGuiPinCallbackIndexed final : public IGuiPinCallbackImpl {
public:
    using Function = void (Target::*)(int32_t);
    IGuiPinCallbackIndexed(Target* target, Function function) : target_(target), function_(function) {}
    void invoke(int32_t voice) override { (target_->*function_)(voice); }

private:
    Target* target_;
    Function function_;
};
