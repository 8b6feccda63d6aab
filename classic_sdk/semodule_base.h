// SEModule_base: the base of the one module class of every classic library.
//
// It owns the SEModuleRecord that the host drives, answers the host's
// requests and events, builds the pins at start-up from the module's own pin
// descriptions, calls back into the host and switches the process function
// the host runs. A module class derives from it, overrides the destructor,
// InputStatusChanged, Startup and DescribePin, adds a static
// `bool FillIdentity(SEModuleIdentity*)`, its process functions
// `void Process(int start, int count)`, and names itself once with
// SE_DECLARE_MODULE(Class) in its source:
//
//     class Module : public SEModule_base {
//     public:
//         Module(SEHostCallback cb, int tag) : SEModule_base(cb, tag), ... {}
//         static bool FillIdentity(SEModuleIdentity* id);
//         bool DescribePin(int index, SEPinProperties* props) override;
//         void Startup() override { SEModule_base::Startup(); ChooseProcess(SE_PROCESS(Module, Process)); }
//         void Process(int start, int count);
//     };
//     SE_DECLARE_MODULE(Module)
//
// Build configuration (compile definitions, set per deliverable):
//   SE_PROCESS_REF_WORDS   words of the stored process reference (2, 3 or 4;
//                          the entry address and zero words after it)
//   SE_PROCESS_POINTER_TAG tag reported by request 13
//   SE_FRAMEWORK_CHECKS    1 to compile the host-contract checks (se_check.h)
//
// Real-time contract: pins are allocated at start-up; requests 2 and 3,
// events and the process entries never allocate.
#pragma once

#include <cstdint>
#include <new>

#include "classic_sdk/se_records.h"
#include "classic_sdk/sepin.h"

#ifndef SE_PROCESS_REF_WORDS
#define SE_PROCESS_REF_WORDS 4
#endif
#ifndef SE_PROCESS_POINTER_TAG
#define SE_PROCESS_POINTER_TAG 0
#endif

static_assert(SE_PROCESS_REF_WORDS >= 2 && SE_PROCESS_REF_WORDS <= 4,
              "the stored process reference holds 2 to 4 words");

// The stored reference to the current process function: its entry address
// first (mirrored in SEModuleRecord::process), then words that stay zero.
struct SEProcessRef {
    SEProcessEntry entry;
    std::uintptr_t more[SE_PROCESS_REF_WORDS - 1];  // address-wide words: no padding
};
#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(SEProcessRef) == 4 * SE_PROCESS_REF_WORDS, "stored process reference size");
#endif

class SEModule_base {
public:
    enum { DEFAULT_BLOCK_SIZE = 1024 };
    static constexpr float kDefaultSampleRate = 44100.0f;

    SEModule_base(SEHostCallback callback, int host_tag);
    virtual ~SEModule_base();

    SEModule_base(const SEModule_base&) = delete;
    SEModule_base& operator=(const SEModule_base&) = delete;

    // --- virtual operations, in slot order -----------------------------
    virtual void InputStatusChanged(SEPin* pin);
    virtual void DispatchEvent(SETimedEvent* event);
    virtual std::intptr_t DispatchRequest(int opcode, int index, int number, void* pointer, float real);
    virtual void Startup();  // pin set-up; overrides call it first
    virtual void Shutdown();
    virtual void ReservedPair(int, int);
    virtual void AcceptSampleRate(float rate);  // ignores a rate that is not finite and positive
    virtual void AcceptBlockSize(int frames);   // ignores a size below 1
    virtual float CurrentSampleRate();
    virtual int CurrentBlockSize();
    virtual bool DescribePin(int index, SEPinProperties* props);
    virtual bool ReservedQueryA(int);
    virtual bool ReservedQueryB(int);
    virtual void HostNotice();
    virtual void HostIndexNotice(int index);
    virtual void TimedValues(int time_stamp, int value_a, short value_b);
    virtual void HostTripleNotice(int number, int index, void* pointer);

    // --- entries placed in the record ----------------------------------
    static std::intptr_t StaticDispatchRequest(SEModuleRecord* record, int opcode, int index, int number,
                                     void* pointer, float real);
    static void StaticDispatchEvent(void* object, SETimedEvent* event);
    void IdleProcess(int start, int count);

    SEModuleRecord* Record() { return &m_record; }

    // The pin at `index`. An index outside the pins set up at start-up gives
    // an inert pin (no value, no host calls, status quiet), so module code
    // needs no range checks.
    SEPin* PinAt(int index);
    int PinCount() const { return m_pin_count; }

    // Calls the host; 0 without calling when there is no host callback.
    std::intptr_t InvokeHost(int opcode, int index, int number, void* pointer, float real);
    int SampleClock();
    bool QueryPinProperties(int index, SEPinProperties* props);

    // Installs a process function (SE_PROCESS(Class, Member)); tells the host
    // only when it differs from the current one.
    void ChooseProcess(SEProcessEntry process);
    const SEProcessRef& CurrentProcess() const { return m_process; }

    void PostEvent(int time_stamp, int kind, int value_a, int value_b, std::intptr_t payload);
    void PostCall(int time_stamp, SEMemberEntry member);  // SE_MEMBER(Class, Member)

private:
    void SetUpPins();

    SEHostCallback m_host_callback;
    SEModuleRecord m_record;
    float m_rate_hz;
    int m_block_frames;
    SEPin* m_pins;
    int m_pin_count;
    SEProcessRef m_process;
    SEPin m_absent_pin;  // what PinAt gives for an index without a pin
};

namespace se_detail {

template <class Module, void (Module::*Member)(int, int)>
void SE_PROCESS_CALL ProcessThunk(void* object, int start, int count) {
    try {
        (static_cast<Module*>(static_cast<SEModule_base*>(object))->*Member)(start, count);
    } catch (...) {
        // No exception crosses the host boundary.
    }
}

template <class Module, void (Module::*Member)()>
void SE_PROCESS_CALL MemberThunk(void* object) {
    try {
        (static_cast<Module*>(static_cast<SEModule_base*>(object))->*Member)();
    } catch (...) {
    }
}

}  // namespace se_detail

// Entry address of a process member `void Class::Member(int start, int count)`.
#define SE_PROCESS(Class, Member) (&::se_detail::ProcessThunk<Class, &Class::Member>)
// Entry address of a member `void Class::Member()` for PostCall.
#define SE_MEMBER(Class, Member) (&::se_detail::MemberThunk<Class, &Class::Member>)

// The library's two hooks into its module class, defined by SE_DECLARE_MODULE.
SEModule_base* seCreateModule(SEHostCallback callback, int host_tag);
bool seFillIdentity(SEModuleIdentity* identity);

#define SE_DECLARE_MODULE(Class)                                               \
    SEModule_base* seCreateModule(SEHostCallback callback, int host_tag) {     \
        return new (std::nothrow) Class(callback, host_tag);                   \
    }                                                                          \
    bool seFillIdentity(SEModuleIdentity* identity) { return Class::FillIdentity(identity); }
