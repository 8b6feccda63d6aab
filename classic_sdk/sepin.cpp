/*
 * Implements SEPin, the module-side view of one host pin. Setup binds the pin to its module and
 * points its value either at module storage or at an inline union. The send and query calls
 * forward pin traffic to the host through the module's InvokeHost. ReceiveStatus records a host
 * status and tells the module. CurrentSample reads the audio buffer fetched at Setup. Until Setup
 * has run, m_module is null, so the host calls do nothing.
 */
#include "classic_sdk/sepin.h"

#include <cstdint>

#include "classic_sdk/se_check.h"
#include "classic_sdk/semodule_base.h"

SEPin::SEPin()
    : m_value_ptr(nullptr), m_module(nullptr), m_position(0), m_pin_status(STATUS_QUIET),
      m_datatype(-1), m_inline_value() {}

SEPin::~SEPin() = default;

void SEPin::Setup(SEModule_base* module, int index, int datatype, void* storage) {
    m_module = module;
    m_position = index;
    m_datatype = datatype;
    m_pin_status = STATUS_QUIET;
    m_inline_value.buffer = nullptr;
    m_inline_value.word = 0;
    // When module storage is given, the inline union is left cleared and unused.
    if (storage != nullptr) {
        m_value_ptr = storage;
        return;
    }
    switch (datatype) {
        case DT_CHOICE:
            m_inline_value.choice = 0;
            m_value_ptr = &m_inline_value;
            break;
        case DT_BYTE:
            m_inline_value.byte = 0;
            m_value_ptr = &m_inline_value;
            break;
        case DT_FSAMPLE:
            // The union holds the buffer address, so m_value_ptr points at that pointer, and
            // Buffer dereferences it once.
            m_inline_value.buffer = reinterpret_cast<float*>(
                module->InvokeHost(HOST_PIN_BUFFER, index, 0, nullptr, 0.0f));
            m_value_ptr = &m_inline_value;
            break;
        case DT_REAL32:
        case DT_WORD32:
            m_inline_value.word = 0;
            m_value_ptr = &m_inline_value;
            break;
        default:
            m_value_ptr = nullptr;
            break;
    }
}

void SEPin::SendStatus(int clock, int status) {
    if (m_module == nullptr) return;
    // The clock travels in the pointer argument as an integer.
    m_module->InvokeHost(HOST_PIN_STATUS, m_position, status,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(clock)), 0.0f);
}

void SEPin::SendNotify(int clock, int number) {
    if (m_module == nullptr) return;
    m_module->InvokeHost(HOST_PIN_NOTIFY, m_position, number,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(clock)), 0.0f);
}

bool SEPin::QueryHost() {
    if (m_module == nullptr) return false;
    return m_module->InvokeHost(HOST_PIN_QUERY, m_position, 0, nullptr, 0.0f) != 0;
}

void SEPin::ReceiveStatus(int status) {
    m_pin_status = status;
    if (m_module != nullptr) m_module->InputStatusChanged(this);
    // InputStatusChanged sees STATUS_ONE_CHANGE before it is stored as quiet.
    if (status == STATUS_ONE_CHANGE) m_pin_status = STATUS_QUIET;
}

float* SEPin::Buffer() const {
    if (m_datatype != DT_FSAMPLE || m_value_ptr == nullptr) return nullptr;
    return *static_cast<float* const*>(m_value_ptr);
}

float SEPin::CurrentSample() {
    SE_CHECK(m_datatype == DT_FSAMPLE);
    if (m_module == nullptr) return 0.0f;
    const float* buffer = Buffer();
    if (buffer == nullptr) return 0.0f;
    const int first = static_cast<int>(
        m_module->InvokeHost(HOST_PIN_BLOCK_START, m_position, 0, nullptr, 0.0f));
    const int now = m_module->SampleClock();
    const int frames = m_module->CurrentBlockSize();
    // Unsigned arithmetic: a clock before the buffer start wraps to a large
    // offset and fails the bound like one past its end.
    const std::uint32_t offset = static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(first);
    // With first = 100 and frames = 64, a clock of 103 gives offset 3, which reads buffer[3]. A
    // clock of 99 wraps to 4294967295 and returns 0.
    if (frames <= 0 || offset >= static_cast<std::uint32_t>(frames)) return 0.0f;
    return buffer[offset];
}
