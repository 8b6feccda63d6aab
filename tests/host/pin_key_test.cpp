// Pins named by name on the stand-in's DspInstance, Patch and GuiInstance: a
// name finds the index the module's description gives it, and a name the
// module does not have fails at once, naming the module and the pin.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/core/built_libraries.h"
#include "host/factory/dsp_instance.h"
#include "host/factory/patch.h"
#include "host/factory_gui/gui_instance.h"

namespace {

standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

// The message of the std::invalid_argument that `call` throws (empty: none).
template <class Call>
std::string failureOf(Call call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return {};
}

TEST(PinKey, ANameIsTheIndexTheDescriptionGivesIt) {
    standin::DspInstance mixer(pack(), "Mixer");
    EXPECT_EQ(mixer.pin("Spectrum In A"), 0);
    EXPECT_EQ(mixer.pin("Gain Law"), 4);
    EXPECT_EQ(mixer.pin(5), 5);  // an index stays an index
    EXPECT_EQ(mixer.audio("Gain A"), mixer.audio(2));
}

TEST(PinKey, AnUnknownNameFailsNamingTheModuleAndThePin) {
    standin::DspInstance amp(pack(), "Amp");
    for (const std::string& message :
         {failureOf([&] { amp.setInt("Gain Lawe", 1); }), failureOf([&] { amp.audio("gain"); }),
          failureOf([&] { amp.records(standin::HostRecord::Output, "Spectrum  Out"); })}) {
        EXPECT_NE(message.find("Amp"), std::string::npos) << message;
        EXPECT_NE(message.find("has no pin"), std::string::npos) << message;
    }
    EXPECT_NE(failureOf([&] { amp.setInt("Gain Lawe", 1); }).find("\"Gain Lawe\""), std::string::npos);
}

TEST(PinKey, APatchWiresByName) {
    standin::Patch patch(pack());
    const int32_t a = patch.add("Audio2FFT"), b = patch.add("FFT2Audio");
    patch.connect(a, "Spectrum Out", b, "Spectrum In");
    EXPECT_EQ(patch.pin(b, "Audio Out"), 1);
    const std::string message = failureOf([&] { patch.connect(a, "Spectrum Out", b, "Spectrum"); });
    EXPECT_NE(message.find("module \"FFT2Audio\" has no pin \"Spectrum\""), std::string::npos) << message;
    // A name that exists but points the wrong way is refused as before.
    EXPECT_FALSE(failureOf([&] { patch.connect(a, "Audio In", b, "Spectrum In"); }).empty());
}

TEST(PinKey, AGuiNamesItsPinsByItsOwnDescription) {
    standin::GuiInstance display(pack(), "SpAnalyzer", gmpi::REG_GUI_GFX);
    EXPECT_EQ(display.pin("Marker"), 15);  // the display's pins, not the DSP class's
    standin::GuiInstance conv(pack(), "ScalePos2Freq", gmpi::REG_GUI);
    conv.sendFloat("Position", 1.0f);
    ASSERT_NE(conv.host().lastFromGui(conv.pin("Frequency")), nullptr);
    const std::string message = failureOf([&] { conv.sendFloat("Rate", 1.0f); });
    EXPECT_NE(message.find("module \"ScalePos2Freq\" has no pin \"Rate\""), std::string::npos) << message;
}

}  // namespace
