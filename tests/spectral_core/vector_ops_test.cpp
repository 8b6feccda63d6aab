// The element-wise array operations against their plain loops (same floats,
// every count around the vector width, any alignment), and the denormal
// guard's threshold.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "spectral/core/denormal_guard.h"
#include "spectral/core/vector_ops.h"
#include "tests/common/noise.h"

namespace {

using frame_rig::noise;

// Checks addScaled, addProduct and storeProduct with exact float equality against the plain
// expression, for counts 0 to 13 and start offsets 0 to 3 within 40-float buffers, so both the
// empty call and unaligned starts are covered.
TEST(VectorOps, EqualThePlainLoopsAtEveryCountAndOffset) {
    const std::vector<float> a = noise(40, 1), b = noise(40, 2), d = noise(40, 3);
    for (int32_t offset = 0; offset < 4; ++offset) {
        for (int32_t count = 0; count <= 13; ++count) {
            SCOPED_TRACE(::testing::Message() << "offset " << offset << ", count " << count);
            // The two add operations accumulate into their destination, so they start from a copy
            // of d; storeProduct overwrites, so its buffer starts at 7 to expose any write outside
            // the range.
            std::vector<float> scaled(d), product(d), stored(d.size(), 7.0f);
            addScaled(scaled.data() + offset, a.data() + offset, 0.3f, count);
            addProduct(product.data() + offset, a.data() + offset, b.data() + offset, count);
            storeProduct(stored.data() + offset, a.data() + offset, b.data() + offset, count);
            for (int32_t i = 0; i < 40; ++i) {
                // With offset 2 and count 3, only floats 2, 3 and 4 may change.
                const bool inside = i >= offset && i < offset + count;
                const size_t k = static_cast<size_t>(i);
                // Outside the range nothing is written.
                ASSERT_EQ(scaled[k], inside ? d[k] + a[k] * 0.3f : d[k]) << "addScaled, float " << i;
                ASSERT_EQ(product[k], inside ? d[k] + a[k] * b[k] : d[k]) << "addProduct, float " << i;
                ASSERT_EQ(stored[k], inside ? a[k] * b[k] : 7.0f) << "storeProduct, float " << i;
            }
        }
    }
}

// The zero threshold lies between magnitudes 1e-31 and 1e-29, applies to either sign, and a NaN
// passes through unchanged.
TEST(DenormalGuard, FlushesOnlyValuesFarBelowAudibility) {
    const float denormal = std::numeric_limits<float>::denorm_min();
    EXPECT_EQ(flushTiny(denormal), 0.0f);
    EXPECT_EQ(flushTiny(-1e-31f), 0.0f);
    EXPECT_EQ(flushTiny(1e-29f), 1e-29f);
    EXPECT_EQ(flushTiny(-0.5f), -0.5f);
    EXPECT_TRUE(std::isnan(flushTiny(std::nanf(""))));

    const std::vector<float> tiny = {0.0f, denormal, -1e-31f, 1e-35f};
    EXPECT_TRUE(allTiny(tiny.data(), 4));
    // A count of zero reads nothing and still counts as tiny.
    EXPECT_TRUE(allTiny(tiny.data(), 0));
    std::vector<float> withSignal(tiny);
    withSignal.push_back(1e-29f);
    EXPECT_FALSE(allTiny(withSignal.data(), 5));
    std::vector<float> withNan(tiny);
    withNan[2] = std::nanf("");
    EXPECT_FALSE(allTiny(withNan.data(), 4)) << "a NaN is not silence";
}

}  // namespace
