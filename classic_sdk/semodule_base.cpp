/*
 * Drives one module instance from the host. The constructor fills the embedded record with the
 * static request and event entries and an idle process. StaticDispatchRequest and
 * StaticDispatchEvent recover the instance from the record and forward to the virtual handlers.
 * Start-up builds the pin array from the host's pin count and the module's own DescribePin rows.
 * ChooseProcess keeps the stored process reference and the record's process word equal and tells
 * the host of each change. The process-pointer record answered to request 13 is the one state that
 * all instances share.
 */
#include "classic_sdk/semodule_base.h"

#include <cmath>
#include <cstring>
#include <new>

#include "classic_sdk/se_check.h"

namespace {

// Shared by every instance of the library; rewritten by each request 13.
SEProcessPointerInfo g_process_pointer_info = {1, 0, nullptr, SE_PROCESS_POINTER_TAG};

// A description that set-up leaves to the GUI side.
bool SkippedOnDsp(const SEPinProperties& props) {
    // A row marked for UI communication stays on the DSP side only when it also carries
    // IO_KEEP_ON_DSP.
    return (props.flags & IO_UI_COMMUNICATION) != 0 && (props.flags & IO_KEEP_ON_DSP) == 0;
}

}  // namespace

SEModule_base::SEModule_base(SEHostCallback callback, int host_tag)
    : m_host_callback(callback), m_record(), m_rate_hz(kDefaultSampleRate),
      m_block_frames(DEFAULT_BLOCK_SIZE), m_pins(nullptr), m_pin_count(0), m_process(),
      m_absent_pin() {
    // Set before the record copies it, so a host that runs the process entry before start-up
    // reaches a function that does nothing. m_process() has already zeroed the words after the
    // entry.
    m_process.entry = SE_PROCESS(SEModule_base, IdleProcess);
    std::memset(&m_record, 0, sizeof m_record);
    m_record.magic = MODULE_RECORD_MAGIC;
    m_record.version = 1;
    m_record.host_tag = host_tag;
    m_record.object = this;
    m_record.dispatch = &SEModule_base::StaticDispatchRequest;
    m_record.process = m_process.entry;
    m_record.event = &SEModule_base::StaticDispatchEvent;
}

SEModule_base::~SEModule_base() { delete[] m_pins; }

void SEModule_base::InputStatusChanged(SEPin*) {}

void SEModule_base::DispatchEvent(SETimedEvent* e) {
    if (e == nullptr) return;
    // With checks compiled in, this asks the host for its sample clock on every event.
    SE_CHECK(e->time_stamp == SampleClock());
    switch (e->kind) {
        case EVENT_PIN_STATUS:
            // Only pins that exist take a status.
            if (e->payload >= 0 && e->payload < m_pin_count) {
                m_pins[e->payload].ReceiveStatus(e->value_a);
            }
            break;
        case EVENT_TIMED_VALUES:
            // Only the low 16 bits of value_b are kept, read as signed: 0x0001FFFF becomes -1.
            TimedValues(e->time_stamp, e->value_a,
                        static_cast<short>(static_cast<std::uint16_t>(e->value_b & 0xFFFF)));
            break;
        case EVENT_CALL_MEMBER:
            if (e->payload != 0) {
                // The payload is the entry address posted through PostCall, and it is run on this
                // object.
                reinterpret_cast<SEMemberEntry>(e->payload)(this);
            }
            break;
        default:
            break;
    }
}

std::intptr_t SEModule_base::DispatchRequest(int opcode, int index, int number, void* pointer, float real) {
    switch (opcode) {
        case REQ_STARTUP:
            Startup();
            return 0;
        case REQ_SHUTDOWN:
            Shutdown();
            // The instance deletes itself after its Shutdown hook, so nothing may touch it or its
            // record after this returns.
            delete this;
            return 1;
        case REQ_SET_SAMPLE_RATE:
            AcceptSampleRate(real);
            return 0;
        case REQ_SET_BLOCK_SIZE:
            AcceptBlockSize(number);
            return 0;
        case REQ_DESCRIBE_PIN: {
            // The host's record is used as it comes; a null record gets nothing.
            void* const ptr = pointer;
            if (ptr == nullptr) return 0;
            const bool described = DescribePin(index, static_cast<SEPinProperties*>(ptr));
            // Written with the casts so that a failed check reports this text.
            SE_CHECK((((SEPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 ||
                     (((SEPinProperties*)ptr)->flags & IO_PRIVATE) != 0 ||
                     ((SEPinProperties*)ptr)->direction == DR_OUT ||
                     ( ( (SEPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0);
            return described ? 1 : 0;
        }
        case REQ_NOTICE:
            HostNotice();
            // An index of 0 or below gives only the plain notice.
            if (index > 0) HostIndexNotice(index);
            return 0;
        case REQ_TRIPLE_NOTICE:
            HostTripleNotice(number, index, pointer);
            return 0;
        case REQ_PROCESS_POINTER_INFO:
            // Every instance writes the same static record, so it points at this instance's stored
            // reference only until another instance answers request 13.
            g_process_pointer_info.format = 1;
            g_process_pointer_info.pointer_size = static_cast<std::int32_t>(sizeof(SEProcessRef));
            g_process_pointer_info.pointer_address = &m_process;
            g_process_pointer_info.tag = SE_PROCESS_POINTER_TAG;
            return reinterpret_cast<std::intptr_t>(&g_process_pointer_info);
        default:  // 7, 10 and every unknown code
            return 0;
    }
}

void SEModule_base::Startup() { SetUpPins(); }

void SEModule_base::SetUpPins() {
    const int count = static_cast<int>(InvokeHost(HOST_PIN_COUNT, 0, 0, nullptr, 0.0f));
    if (count > 0) {
        // A failed allocation gives null instead of throwing, and then the old array and count
        // stay.
        SEPin* pins = new (std::nothrow) SEPin[static_cast<unsigned>(count)];
        if (pins != nullptr) {
            // A second start-up replaces the pins of the first.
            delete[] m_pins;
            m_pins = pins;
            m_pin_count = count;
        }
    }

    // Set-up stops at the host's count: a start-up at which the host reports
    // no pins keeps the array it had and sets none of it up again.
    const int limit = count < m_pin_count ? count : m_pin_count;

    SEPinProperties props;
    int described = 0;
    int next = 0;
    for (;;) {
        // Each turn takes one description row. A GUI-only row uses up a row but no pin, so pin
        // numbers can lag behind row numbers. The loop ends at the first row DescribePin refuses,
        // or once every pin up to the limit is set up.
        if (!QueryPinProperties(described, &props)) break;
        if (next >= limit) break;
        if (!SkippedOnDsp(props)) {
            m_pins[next].Setup(this, next, props.value_type, props.storage);
            ++next;
        }
        ++described;
    }

    // The last description asked for may ask to fill the remaining host pins.
    if (QueryPinProperties(described - 1, &props) && !SkippedOnDsp(props) &&
        (props.flags & IO_REPEATABLE) != 0) {
        // Suppose the host reports 3 pins and the module describes rows 0 and 1, with row 1
        // repeatable. Rows 0 and 1 set up pins 0 and 1, row 2 is refused, and pin 2 gets row 1's
        // value type and no storage.
        for (; next < limit; ++next) m_pins[next].Setup(this, next, props.value_type, nullptr);
    }
}

void SEModule_base::Shutdown() {}
void SEModule_base::ReservedPair(int, int) {}

void SEModule_base::AcceptSampleRate(float rate) {
    // NaN, infinities, zero and negative rates leave the previous rate in place, which is 44100 at
    // first.
    if (std::isfinite(rate) && rate > 0.0f) m_rate_hz = rate;
}

void SEModule_base::AcceptBlockSize(int frames) {
    if (frames > 0) m_block_frames = frames;
}

float SEModule_base::CurrentSampleRate() { return m_rate_hz; }
int SEModule_base::CurrentBlockSize() { return m_block_frames; }
bool SEModule_base::DescribePin(int, SEPinProperties*) { return false; }
bool SEModule_base::ReservedQueryA(int) { return false; }
bool SEModule_base::ReservedQueryB(int) { return false; }
void SEModule_base::HostNotice() {}
void SEModule_base::HostIndexNotice(int) {}
void SEModule_base::TimedValues(int, int, short) {}
void SEModule_base::HostTripleNotice(int, int, void*) {}

std::intptr_t SEModule_base::StaticDispatchRequest(SEModuleRecord* record, int opcode, int index, int number,
                                         void* pointer, float real) {
    if (record == nullptr || record->object == nullptr) return 0;
    try {
        return static_cast<SEModule_base*>(record->object)
            ->DispatchRequest(opcode, index, number, pointer, real);
    } catch (...) {
        return 0;  // no exception crosses the host boundary
    }
}

void SEModule_base::StaticDispatchEvent(void* object, SETimedEvent* event) {
    // Exceptions thrown by an event handler are dropped, because the event entry has no result to
    // report them in.
    if (object == nullptr) return;
    try {
        static_cast<SEModule_base*>(object)->DispatchEvent(event);
    } catch (...) {
    }
}

void SEModule_base::IdleProcess(int, int) {}

SEPin* SEModule_base::PinAt(int index) {
    SE_CHECK(m_pins != 0);
    // Before start-up the count is 0, so every index gives the inert pin.
    if (index < 0 || index >= m_pin_count) return &m_absent_pin;
    return &m_pins[index];
}

std::intptr_t SEModule_base::InvokeHost(int opcode, int index, int number, void* pointer, float real) {
    if (m_host_callback == nullptr) return 0;
    return m_host_callback(&m_record, opcode, index, number, pointer, real);
}

int SEModule_base::SampleClock() {
    return static_cast<int>(InvokeHost(HOST_SAMPLE_CLOCK, 0, 0, nullptr, 0.0f));
}

bool SEModule_base::QueryPinProperties(int index, SEPinProperties* props) {
    // Zeroing the record first makes every field that DescribePin leaves alone read as 0. This
    // includes flags, which SkippedOnDsp and the repeatable test read.
    std::memset(props, 0, sizeof *props);
    return DescribePin(index, props);
}

void SEModule_base::ChooseProcess(SEProcessEntry process) {
    // A null entry and the entry already installed are ignored, so the host hears only of real
    // changes.
    if (process == nullptr || process == m_process.entry) return;
    m_process.entry = process;
    // The record's process word mirrors the stored entry, and both change before the host is told.
    m_record.process = process;
    InvokeHost(HOST_PROCESS_CHANGED, 0, 0, nullptr, 0.0f);
}

void SEModule_base::PostEvent(int time_stamp, int kind, int value_a, int value_b,
                              std::intptr_t payload) {
    // Without a host no event is built.
    if (m_host_callback == nullptr) return;
    SETimedEvent event = {time_stamp, kind, value_a, value_b, payload, 0};
    InvokeHost(HOST_POST_EVENT, 0, 0, &event, 0.0f);
}

void SEModule_base::PostCall(int time_stamp, SEMemberEntry member) {
    // The member's entry address travels in the payload, and DispatchEvent calls it with this
    // object.
    PostEvent(time_stamp, EVENT_CALL_MEMBER, 0, 0, reinterpret_cast<std::intptr_t>(member));
}
