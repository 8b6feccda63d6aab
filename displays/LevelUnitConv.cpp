#include <cmath>
#include <cstring>

#include "plugin_framework/gui/gui_registration.h"
#include "spectral/core/level_tables.h"

// LevelUnitConv (GUI side): one level shown in volts (10 V = full scale),
// dB relative to full scale and the level tables' display position, in two
// triplets of pins (A: 0-2, B: 3-5). A new value on any pin is converted
// and written to the five others: first its mirror in the other triplet,
// then the two other units, each to B and then to A from B's new value. A
// pin is written (and sent) only when the value differs from its own.
//
// Re-entry: triplet A callbacks do nothing while a conversion is writing;
// triplet B callbacks convert any update, except the echo of a value this
// converter has just written to that pin (a host that sends each value
// straight back would otherwise ping-pong float round trips, such as dB to
// volts to dB, that need not settle).
class LevelUnitConv final : public MpGuiBase {
public:
    LevelUnitConv() {
        registerNextGuiPin(&voltsA, &LevelUnitConv::onVoltsAChanged);
        registerNextGuiPin(&decibelsA, &LevelUnitConv::onDecibelsAChanged);
        registerNextGuiPin(&positionA, &LevelUnitConv::onPositionAChanged);
        registerNextGuiPin(&voltsB, &LevelUnitConv::onVoltsBChanged);
        registerNextGuiPin(&decibelsB, &LevelUnitConv::onDecibelsBChanged);
        registerNextGuiPin(&positionB, &LevelUnitConv::onPositionBChanged);
    }

    void onVoltsAChanged() { convertA(Unit::Volts, voltsA.value); }
    void onDecibelsAChanged() { convertA(Unit::Decibels, decibelsA.value); }
    void onPositionAChanged() { convertA(Unit::Position, positionA.value); }
    void onVoltsBChanged() { convertB(Unit::Volts, voltsB); }
    void onDecibelsBChanged() { convertB(Unit::Decibels, decibelsB); }
    void onPositionBChanged() { convertB(Unit::Position, positionB); }

private:
    enum class Unit { Volts, Decibels, Position };

    // Volts below 0, and a NaN, count as 0 V.
    static float nonNegative(float volts) { return volts > 0.0f ? volts : 0.0f; }

    static float amplitudeOf(Unit unit, float value) {
        switch (unit) {
        case Unit::Volts: return nonNegative(value) * 0.1f;
        case Unit::Decibels: return std::pow(10.0f, value * 0.05f);
        default: return positionToLevel(value);
        }
    }
    static float mirrorValue(Unit unit, float value) { return unit == Unit::Volts ? nonNegative(value) : value; }

    FloatGuiPin& pinA(Unit unit) { return unit == Unit::Volts ? voltsA : unit == Unit::Decibels ? decibelsA : positionA; }
    FloatGuiPin& pinB(Unit unit) { return unit == Unit::Volts ? voltsB : unit == Unit::Decibels ? decibelsB : positionB; }

    // pin := x: stores and sends only a value that differs (NaN always does).
    void put(FloatGuiPin& pin, float x) {
        if (x == pin.value) return;
        pin.value = x;
        std::memcpy(&lastWritten[pin.pinIndex], &x, sizeof x);
        wasWritten[pin.pinIndex] = true;
        pin.transmit();
    }

    void writeOtherUnits(Unit source, float amplitude) {
        for (Unit unit : {Unit::Volts, Unit::Decibels, Unit::Position}) {
            if (unit == source) continue;
            const float value = unit == Unit::Volts      ? amplitude * 10.0f
                                : unit == Unit::Decibels ? 20.0f * std::log10(amplitude)
                                                         : levelToPosition(amplitude);
            put(pinB(unit), value);
            put(pinA(unit), pinB(unit).value);
        }
    }

    void convertA(Unit unit, float value) {
        if (updating) return;
        const float amplitude = amplitudeOf(unit, value);
        put(pinB(unit), mirrorValue(unit, value));
        updating = true;
        writeOtherUnits(unit, amplitude);
        updating = false;
    }

    void convertB(Unit unit, const FloatGuiPin& source) {
        if (updating && isOwnEcho(source)) return;
        const float value = source.value;
        const float amplitude = amplitudeOf(unit, value);
        const bool outer = !updating;
        updating = true;
        put(pinA(unit), mirrorValue(unit, value));
        writeOtherUnits(unit, amplitude);
        if (outer) updating = false;
    }

    bool isOwnEcho(const FloatGuiPin& pin) const {
        const int32_t k = pin.pinIndex;
        return wasWritten[k] && std::memcmp(&lastWritten[k], &pin.value, sizeof(float)) == 0;
    }

    FloatGuiPin voltsA, decibelsA, positionA, voltsB, decibelsB, positionB;
    bool updating = false;
    float lastWritten[6] = {0, 0, 0, 0, 0, 0};
    bool wasWritten[6] = {false, false, false, false, false, false};
};

QSM_REGISTER_GUI_MODULE(LevelUnitConv, W16("LevelUnitConv"));
