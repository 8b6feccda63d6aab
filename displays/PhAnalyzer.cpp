#include "displays/analyzer_dsp.h"
#include "plugin_framework/dsp/module_registration.h"

// PhAnalyzer: the DSP half of the phase analyser. It publishes the host's
// sample rate on every call, whichever pin changed.
namespace {

class PhAnalyzer final : public AnalyzerDsp {
public:
    PhAnalyzer() : AnalyzerDsp(RatePublishing::EveryCall) {}
};

}  // namespace

QSM_REGISTER_DSP_MODULE(PhAnalyzer, W16("PhAnalyzer"));
