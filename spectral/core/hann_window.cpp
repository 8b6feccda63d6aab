#include "spectral/core/hann_window.h"

#include <cmath>

namespace {

// Fills both halves of an n-point symmetric window with shape(c), c as in
// the header, computed for the first half only.
template <class Shape>
void fillSymmetric(std::vector<float>& window, int n, Shape shape) {
    window.resize(static_cast<size_t>(n));
    const float step = 1.0f / static_cast<float>(n - 1);
    for (int i = 0; i < n / 2; ++i) {
        const float c = std::cos(static_cast<float>(i) * step * 6.2831855f - 3.1415927f);
        const float w = shape(c);
        window[static_cast<size_t>(i)] = w;
        window[static_cast<size_t>(n - 1 - i)] = w;
    }
}

}  // namespace

void buildAnalysisWindow(std::vector<float>& window, int n) {
    fillSymmetric(window, n, [](float c) { return 1.0f + c; });
}

void buildSynthesisWindow(std::vector<float>& window, int n, int overlap) {
    const float inverseOverlap = 1.0f / static_cast<float>(overlap);
    fillSymmetric(window, n, [inverseOverlap](float c) { return (c + 1.0f) * inverseOverlap / (c * c + 1.0f); });
}
