#include "displays/analyzer_dsp.h"
#include "plugin_framework/dsp/module_registration.h"

// SpAnalyzer: the DSP half of the spectrum analyser. It publishes the host's
// sample rate only when a frame arrives, before the frame's size check.
namespace {

class SpAnalyzer final : public AnalyzerDsp {
public:
    SpAnalyzer() : AnalyzerDsp(RatePublishing::WithEachFrame) {}
};

}  // namespace

QSM_REGISTER_DSP_MODULE(SpAnalyzer, W16("SpAnalyzer"));
