#pragma once
// Result codes of every interface operation of the pack (addRef and release
// return a count instead), registration subtypes, and the pin datatype and
// direction ids.
#include <cstdint>

namespace gmpi {

constexpr int32_t RC_OK = 0;
constexpr int32_t RC_FAILED = -1;
constexpr int32_t RC_UNSUPPORTED = -2;

// Second half of a registry key: which base the registered class derives from.
constexpr int32_t REG_DSP = 0;      // MpBase
constexpr int32_t REG_GUI = 1;      // MpGuiBase
constexpr int32_t REG_GUI_GFX = 2;  // graphics GUI

constexpr int32_t DT_CHOICE = 0;
constexpr int32_t DT_STRING = 1;
constexpr int32_t DT_BYTE = 4;     // bool
constexpr int32_t DT_FSAMPLE = 5;  // audio
constexpr int32_t DT_REAL32 = 6;   // float
constexpr int32_t DT_WORD32 = 8;   // int
constexpr int32_t DT_RAWDATA = 10; // blob

constexpr int32_t DR_INPUT = 0;
constexpr int32_t DR_OUT = 1;

}  // namespace gmpi
