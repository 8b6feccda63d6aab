#pragma once
// Holds one counted reference to an interface and releases it on destruction.
// Holders move but do not copy; a holder that an operation filled with
// nothing stays empty, and callers skip the step that needed the object.
#include <utility>

template <class Interface>
class InterfaceRef {
public:
    InterfaceRef() = default;
    InterfaceRef(const InterfaceRef&) = delete;
    InterfaceRef& operator=(const InterfaceRef&) = delete;
    InterfaceRef(InterfaceRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    InterfaceRef& operator=(InterfaceRef&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    ~InterfaceRef() { reset(); }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // The slot an interface query or a make operation writes into; the held
    // reference is released first.
    void** put() {
        reset();
        return reinterpret_cast<void**>(&pointer_);
    }
    // The same slot, typed for operations whose out argument is Interface**.
    Interface** putTyped() {
        reset();
        return &pointer_;
    }
    // A second reference to the same object (addRef).
    InterfaceRef share() const {
        InterfaceRef copy;
        if (pointer_) {
            pointer_->addRef();
            copy.pointer_ = pointer_;
        }
        return copy;
    }
    void reset() {
        if (pointer_) std::exchange(pointer_, nullptr)->release();
    }

private:
    Interface* pointer_ = nullptr;
};
