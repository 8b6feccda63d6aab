/*
 * Binds the two-stage threshold-and-fold shaper to the host. A table of eleven pins gives each pin
 * a slot in m_buffers through its describe call, and Process runs Shape over those buffers sample
 * by sample. InputStatusChanged switches between Process and ProcessUntilSleep according to
 * whether the output streams. After a change to a non-streaming status, ProcessUntilSleep keeps
 * shaping for one block's worth of samples, so the new constant output fills a block, and then
 * tells the host it may sleep.
 */
#include "classic/Plim-wavemodifier/WaveModifier.h"

#include "classic_sdk/se_math.h"
#include "classic_sdk/se_pin_row.h"

namespace {

// Defaults are in volts: "10" is a threshold of 1.0.
constexpr SEPinRow kPins[WaveModifier::PIN_COUNT] = {
    {"Input", DR_INPUT, DT_FSAMPLE, "0", nullptr},
    {"hithresh", DR_INPUT, DT_FSAMPLE, "10", nullptr},
    {"lothresh", DR_INPUT, DT_FSAMPLE, "-10", "0,-10,0,-10"},
    {"hifold", DR_INPUT, DT_FSAMPLE, "5", nullptr},
    {"lofold", DR_INPUT, DT_FSAMPLE, "5", nullptr},
    {"hithresh2", DR_INPUT, DT_FSAMPLE, "5", nullptr},
    {"lothresh2", DR_INPUT, DT_FSAMPLE, "-5", "0,-10,0,-10"},
    {"hifold2", DR_INPUT, DT_FSAMPLE, "0", "10,-10,10,-10"},
    {"lofold2", DR_INPUT, DT_FSAMPLE, "0", "10,-10,10,-10"},
    {"level", DR_INPUT, DT_FSAMPLE, "10", "15,0,15,0"},
    {"Output", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
};

}  // namespace

WaveModifier::WaveModifier(SEHostCallback callback, int host_tag)
    : SEModule_base(callback, host_tag), m_buffers(), m_sleep_countdown(0) {}

WaveModifier::~WaveModifier() = default;

bool WaveModifier::FillIdentity(SEModuleIdentity* identity) {
    identity->display_name = "Plim-wavemodifier";
    identity->module_id = "Plim-wavemodifier";
    identity->about_text = "Plim wave modifier: two-stage threshold and fold shaper, Quorin classic modules";
    return true;
}

// The index is checked against PIN_COUNT before any table access. Each pin's describe call gets
// its own m_buffers slot, which Process later reads by the same index.
bool WaveModifier::DescribePin(int index, SEPinProperties* props) {
    if (index < 0 || index >= PIN_COUNT) return false;
    kPins[index].describe(props, &m_buffers[index]);
    return true;
}

void WaveModifier::Startup() {
    SEModule_base::Startup();
    ChooseProcess(SE_PROCESS(WaveModifier, Process));
}

void WaveModifier::InputStatusChanged(SEPin*) {
    // The output follows "Input", and also streams when any other input
    // streams: a modulated threshold, fold or level changes the output every
    // sample even under a static input.
    int status = PinAt(PIN_INPUT)->Status();
    for (int pin = PIN_HI_THRESH; pin < PIN_OUTPUT; ++pin) {
        if (PinAt(pin)->Status() == STATUS_STREAMING) status = STATUS_STREAMING;
    }
    // Below streaming, an input whose current value is exactly 0 reports one change rather than
    // its own status.
    if (status < STATUS_STREAMING && PinAt(PIN_INPUT)->CurrentSample() == 0.0f) {
        status = STATUS_ONE_CHANGE;
    }
    PinAt(PIN_OUTPUT)->SendStatus(SampleClock(), status);
    if (status == STATUS_STREAMING) {
        ChooseProcess(SE_PROCESS(WaveModifier, Process));
    } else {
        // The countdown starts at one full block, so ProcessUntilSleep writes at least that many
        // samples of the settled output before asking to sleep.
        m_sleep_countdown = CurrentBlockSize();
        ChooseProcess(SE_PROCESS(WaveModifier, ProcessUntilSleep));
    }
}

void WaveModifier::Process(int start, int count) {
    float* const* b = m_buffers;
    for (int pin = 0; pin < PIN_COUNT; ++pin) {
        if (b[pin] == nullptr) return;  // a host that gave no buffers gets no processing
    }
    const int end = start + count;
    for (int i = start; i < end; ++i) {
        // Only the input is passed through seFlushTiny. The threshold, fold and level buffers are
        // used as they are.
        b[PIN_OUTPUT][i] = Shape(seFlushTiny(b[PIN_INPUT][i]), b[PIN_HI_THRESH][i], b[PIN_LO_THRESH][i],
                                 b[PIN_HI_FOLD][i], b[PIN_LO_FOLD][i], b[PIN_HI_THRESH2][i],
                                 b[PIN_LO_THRESH2][i], b[PIN_HI_FOLD2][i], b[PIN_LO_FOLD2][i],
                                 b[PIN_LEVEL][i]);
    }
}

void WaveModifier::ProcessUntilSleep(int start, int count) {
    Process(start, count);
    m_sleep_countdown -= count;
    // The countdown is set only on a status change, so it keeps falling below zero, and the sleep
    // request repeats on every later call until the next status change.
    if (m_sleep_countdown <= 0) InvokeHost(HOST_MAY_SLEEP, 0, 0, nullptr, 0.0f);
}

SE_DECLARE_MODULE(WaveModifier)
