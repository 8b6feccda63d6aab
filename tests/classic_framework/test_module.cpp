// A classic module for the framework tests. It reports what the framework
// did through HOST_PIN_NOTIFY calls (index = report code, number = value,
// pointer = detail), so the tests read the module's view from the host's log.
// Request 12 (number = command) selects its pin table before start-up and
// asks for reports.
#include <cstdint>
#include <cstring>

#include "classic_sdk/semodule_base.h"
#include "tests/classic_framework/test_module_codes.h"

namespace {

// One pin row: label, direction, datatype, whether the module supplies the value storage, flags,
// and the list text given as extra_text.
struct PinRow {
    const char* label;
    int direction;
    int datatype;
    bool module_storage;
    int flags;
    const char* list;
};

// Eight rows with In at row 0 and Out at row 7; In, Real and Out use module storage.
constexpr PinRow kGeneral[] = {
    {"In", DR_INPUT, DT_FSAMPLE, true, 0, "10,-10,10,-10"},
    {"In2", DR_INPUT, DT_FSAMPLE, false, 0, nullptr},
    {"Choice", DR_INPUT, DT_CHOICE, false, 0, "a,b=5"},
    {"Real", DR_INPUT, DT_REAL32, true, 0, nullptr},
    {"Byte", DR_INPUT, DT_BYTE, false, 0, nullptr},
    {"Word", DR_INPUT, DT_WORD32, false, 0, nullptr},
    {"Text", DR_INPUT, DT_STRING, false, 0, nullptr},
    {"Out", DR_OUT, DT_FSAMPLE, true, 0, nullptr},
};
// OutputPin returns 2 for this table although Out is row 3, so here the host's pin numbers differ
// from the row numbers.
constexpr PinRow kSkip[] = {
    {"In", DR_INPUT, DT_FSAMPLE, true, 0, nullptr},
    {"Gui", DR_INPUT, DT_REAL32, false, IO_UI_COMMUNICATION, nullptr},
    {"GuiKept", DR_INPUT, DT_WORD32, false, IO_UI_COMMUNICATION | IO_KEEP_ON_DSP, nullptr},
    {"Out", DR_OUT, DT_FSAMPLE, true, 0, nullptr},
};
// Out is row 1, ahead of the repeatable row.
constexpr PinRow kRepeat[] = {
    {"In", DR_INPUT, DT_FSAMPLE, true, 0, nullptr},
    {"Out", DR_OUT, DT_FSAMPLE, true, 0, nullptr},
    {"More", DR_INPUT, DT_FSAMPLE, false, IO_REPEATABLE, nullptr},
};
constexpr PinRow kPatchStore[] = {
    {"Stored", DR_INPUT, DT_WORD32, true, IO_PATCH_STORE, nullptr},
    {"StoredPrivate", DR_INPUT, DT_WORD32, true, IO_PATCH_STORE | IO_PRIVATE, nullptr},
    {"StoredOut", DR_OUT, DT_WORD32, true, IO_PATCH_STORE, nullptr},
    {"Out", DR_OUT, DT_FSAMPLE, true, 0, nullptr},
};

// A pin table and its row count; the counts in kTables are written by hand and must match the
// arrays.
struct Table {
    const PinRow* rows;
    int count;
};
// Indexed by m_table, which takes the CMD_TABLE_* values 0 to 3.
constexpr Table kTables[] = {
    {kGeneral, 8},
    {kSkip, 4},
    {kRepeat, 3},
    {kPatchStore, 4},
};

}  // namespace

class TestModule : public SEModule_base {
public:
    // Table 0 (the general table) is used unless a command selects another one before start-up.
    TestModule(SEHostCallback callback, int host_tag)
        : SEModule_base(callback, host_tag), m_table(0), m_slots(), m_words(), m_countdown(0) {}

    static bool FillIdentity(SEModuleIdentity* identity) {
        identity->display_name = "Framework Test";
        identity->module_id = "Framework Test Module";
        identity->about_text = "test module";
        return true;
    }

    // Reports every request, including ones past the last row, then returns false for those.
    // Module storage is &m_slots[index] for audio rows and &m_words[index] otherwise; other rows
    // leave props->storage as it was.
    bool DescribePin(int index, SEPinProperties* props) override {
        Report(REPORT_DESCRIBE, index, 0);
        const Table& t = kTables[m_table];
        if (index < 0 || index >= t.count) return false;
        const PinRow& row = t.rows[index];
        if (row.module_storage) {
            props->storage = row.datatype == DT_FSAMPLE ? static_cast<void*>(&m_slots[index])
                                                        : static_cast<void*>(&m_words[index]);
        }
        props->direction = row.direction;
        props->value_type = row.datatype;
        props->label = row.label;
        props->default_text = "0";
        props->extra_text = row.list;
        props->flags = row.flags;
        return true;
    }

    // After the base start-up, reports each pin's datatype and storage kind, then, for non-audio
    // pins with their own store, the first 32 bits of that store (otherwise -1). Finally it
    // selects Process.
    void Startup() override {
        SEModule_base::Startup();
        for (int i = 0; i < PinCount(); ++i) {
            SEPin* pin = PinAt(i);
            int kind = STORE_NONE;
            if (pin->ValuePtr() != nullptr) {
                const auto* p = static_cast<const char*>(pin->ValuePtr());
                const auto* lo = reinterpret_cast<const char*>(this);
                // Module storage lies inside this object; a pin's own store lies
                // in the pin array, which is allocated apart.
                kind = (p >= lo && p < lo + sizeof *this) ? STORE_MODULE : STORE_INTERNAL;
            }
            std::int32_t content = -1;
            if (kind == STORE_INTERNAL && pin->Datatype() != DT_FSAMPLE) {
                std::memcpy(&content, pin->ValuePtr(), sizeof content);
            }
            Report(REPORT_PIN_BASE + i, pin->Datatype(), kind);
            Report(REPORT_PIN_CONTENT_BASE + i, content, 0);
        }
        ChooseProcess(SE_PROCESS(TestModule, Process));
    }

    // Reports the change and passes the status on to the output at the current sample clock. A
    // streaming input selects Process; any other status selects ProcessUntilSleep with a countdown
    // of one block.
    void InputStatusChanged(SEPin* pin) override {
        Report(REPORT_STATUS_SEEN, pin->Position(), pin->Status());
        SEPin* out = PinAt(OutputPin());
        out->SendStatus(SampleClock(), pin->Status());
        if (pin->Status() == STATUS_STREAMING) {
            ChooseProcess(SE_PROCESS(TestModule, Process));
        } else {
            m_countdown = CurrentBlockSize();
            ChooseProcess(SE_PROCESS(TestModule, ProcessUntilSleep));
        }
    }

    // Reports pin index - 1, so a notice with index 1 reports pin 0's status.
    void HostIndexNotice(int index) override {
        Report(REPORT_PIN_STATUS, index - 1, PinAt(index - 1)->Status());
    }

    void TimedValues(int time_stamp, int value_a, short value_b) override {
        Report(REPORT_TIMED_VALUES, value_a, value_b);
        Report(REPORT_TIMED_CLOCK, time_stamp, SampleClock());
    }

    // Commands 0 to 3 select a table. CMD_POST_CALL schedules Poke index samples from now,
    // CMD_CURRENT_SAMPLE reports the pin's sample as raw float bits, and CMD_PIN_AT sends
    // streaming at time 0 before reporting.
    void HostTripleNotice(int number, int index, void*) override {
        if (number >= CMD_TABLE_GENERAL && number <= CMD_TABLE_PATCH_STORE) {
            m_table = number;
        } else if (number == CMD_POST_CALL) {
            PostCall(SampleClock() + index, SE_MEMBER(TestModule, Poke));
        } else if (number == CMD_CURRENT_SAMPLE) {
            const float v = PinAt(index)->CurrentSample();
            std::int32_t bits;
            // memcpy keeps the exact bits, for example 1.0f is reported as 0x3F800000.
            std::memcpy(&bits, &v, sizeof bits);
            Report(REPORT_CURRENT_SAMPLE, bits, 0);
        } else if (number == CMD_SAMPLE_RATE) {
            Report(REPORT_SAMPLE_RATE, static_cast<int>(CurrentSampleRate()), CurrentBlockSize());
        } else if (number == CMD_PIN_AT) {
            SEPin* pin = PinAt(index);
            pin->SendStatus(0, STATUS_STREAMING);
            Report(REPORT_PIN_AT, pin->Datatype(), pin->ValuePtr() != nullptr);
        }
    }

    // Reports the clock at which it runs, so a test can check the delay given to CMD_POST_CALL.
    void Poke() { Report(REPORT_POKE, SampleClock(), 0); }

    // Writes input plus 1 for each sample in [start, start + count), so 0.25 in gives 1.25 out;
    // pin 0 is In in every table. Returns early if either buffer is null.
    void Process(int start, int count) {
        Report(REPORT_PROCESS, count, start);
        SEPin* in = PinAt(0);
        SEPin* out = PinAt(OutputPin());
        if (in->Buffer() == nullptr || out->Buffer() == nullptr) return;
        for (int i = start; i < start + count; ++i) out->Buffer()[i] = in->Buffer()[i] + 1.0f;
    }

    void ProcessUntilSleep(int start, int count) {
        Process(start, count);
        m_countdown -= count;
        // Once the countdown reaches zero or below, every later call asks the host again.
        if (m_countdown <= 0) InvokeHost(HOST_MAY_SLEEP, 0, 0, nullptr, 0.0f);
    }

private:
    // Host index of "Out": the last audio output of the table.
    int OutputPin() const {
        switch (m_table) {
            case CMD_TABLE_GENERAL: return 7;
            case CMD_TABLE_SKIP: return 2;
            case CMD_TABLE_REPEAT: return 1;
            default: return 3;
        }
    }

    // A report puts the code in index, the value in number and the detail in pointer.
    void Report(int code, int number, std::intptr_t detail) {
        InvokeHost(HOST_PIN_NOTIFY, code, number, reinterpret_cast<void*>(detail), 0.0f);
    }

    int m_table;
    // Eight slots cover the largest table; audio rows use one of these as their storage.
    float* m_slots[8];
    std::int32_t m_words[8];
    int m_countdown;
};

SE_DECLARE_MODULE(TestModule)
