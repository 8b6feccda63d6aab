#pragma once
// Holds one counted reference to an interface and releases it on destruction.
#include <utility>

template <class Interface>
class InterfaceRef {
public:
    InterfaceRef() = default;
    InterfaceRef(const InterfaceRef&) = delete;
    InterfaceRef& operator=(const InterfaceRef&) = delete;
    ~InterfaceRef() { reset(); }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // The slot an interface query writes into; the held reference is released first.
    void** put() {
        reset();
        return reinterpret_cast<void**>(&pointer_);
    }
    void reset() {
        if (pointer_) std::exchange(pointer_, nullptr)->release();
    }

private:
    Interface* pointer_ = nullptr;
};
