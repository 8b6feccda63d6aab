#pragma once
// The stand-in's own counted objects behind the host interfaces it hands to
// a GUI: each counts its references, answers its interface ids, and is
// counted in an ObjectLedger while it lives, so a test can show that nothing
// a GUI was given leaks.
#include <cstdint>
#include <initializer_list>

#include "plugin_framework/wire/imp_unknown.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

struct ObjectLedger {
    int32_t live = 0;  // objects alive now
    int32_t made = 0;  // objects made so far
};

template <class Interface>
class HostObject : public Interface {
public:
    explicit HostObject(ObjectLedger* ledger) : ledger_(ledger) {
        if (ledger_) ++ledger_->live, ++ledger_->made;
    }
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;
    virtual ~HostObject() {
        if (ledger_) --ledger_->live;
    }

    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override {
        if (!out) return gmpi::RC_FAILED;
        *out = nullptr;
        if (gmpi::guidEquals(iid, gmpi::MP_IID_UNKNOWN) || answers(iid)) {
            *out = static_cast<Interface*>(this);
            addRef();
            return gmpi::RC_OK;
        }
        return gmpi::RC_UNSUPPORTED;
    }
    int32_t MP_STDCALL addRef() override { return ++references_; }
    int32_t MP_STDCALL release() override {
        const int32_t n = --references_;
        if (n == 0) delete this;
        return n;
    }
    int32_t references() const { return references_; }

protected:
    // The ids besides gmpi::IMpUnknown this object answers with Interface.
    virtual bool answers(const gmpi::MpGuid&) const { return false; }

private:
    ObjectLedger* ledger_;
    int32_t references_ = 1;
};

}  // namespace standin
