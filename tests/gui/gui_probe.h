#pragma once
// What the GUI probe library and its tests share: pin indexes, commands and
// the fixed places and colours of ProbeView's picture (a 200 x 100 view).
#include <cstdint>

#include "plugin_framework/wire/draw_records.h"

namespace guiprobe {

// ProbeGui pins.
enum GuiPin : int32_t { GuiLevel = 0, GuiCommand = 1, GuiFlag = 2, GuiText = 3, GuiBlob = 4, GuiNext = 5, GuiIndexed = 9 };
// ProbeView pins.
enum ViewPin : int32_t { ViewLevel = 0, ViewFrame = 1, ViewCommand = 2, ViewStyleName = 3, ViewQuiet = 4 };

// Values of the command pins.
enum Command : int32_t {
    CmdTransmitLevel = 1,
    CmdTransmitAll = 2,
    CmdUtf8Text = 3,
    CmdBadUtf8Text = 4,
    CmdLevelUp = 5,
    CmdLookupStyle = 6,
    CmdDropBitmap = 7,
};

constexpr float kViewWidth = 200.0f;
constexpr float kViewHeight = 100.0f;
// Linear-light colours; 0.2159 is sRGB 128.
constexpr gmpi_gui::DrawColor kBackground{0.2159f, 0.2159f, 0.2159f, 1.0f};
constexpr gmpi_gui::DrawColor kRed{1, 0, 0, 1};
constexpr gmpi_gui::DrawColor kBlue{0, 0, 1, 1};
constexpr gmpi_gui::DrawColor kGreen{0, 1, 0, 1};
constexpr gmpi_gui::DrawColor kWhite{1, 1, 1, 1};
constexpr gmpi_gui::DrawColor kYellow{1, 1, 0, 1};
constexpr gmpi_gui::DrawRect kRedRect{10, 10, 30, 30};
constexpr gmpi_gui::DrawRect kGradientRect{40, 10, 140, 30};
constexpr gmpi_gui::DrawPoint kLineFrom{10, 40.5f};
constexpr gmpi_gui::DrawPoint kLineTo{140, 40.5f};
constexpr gmpi_gui::DrawPoint kTriangle[3] = {{10, 50}, {50, 50}, {10, 90}};
constexpr gmpi_gui::DrawRect kTextRect{60, 50, 140, 70};
constexpr gmpi_gui::DrawSize kBitmapSize{20, 10};
constexpr gmpi_gui::DrawPoint kBitmapAt{150, 10};
constexpr gmpi_gui::DrawColor kMagenta{1, 0, 1, 1};
constexpr gmpi_gui::DrawRect kFrameMark{170, 70, 190, 90};  // drawn while a frame is held

}  // namespace guiprobe
