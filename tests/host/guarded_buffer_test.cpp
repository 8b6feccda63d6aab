// The host's guarded audio buffers: a write just before the buffer or just
// past the block counts, a write inside the block does not, and the samples
// past the block get back what they held (an input's default for a later,
// longer block).
#include <gtest/gtest.h>

#include "host/core/guarded_buffer.h"

namespace {

TEST(GuardedBuffer, CountsWritesOutsideTheBlockAndRestoresWhatWasThere) {
    struct Case {
        int32_t block;
        int32_t writeAt;  // relative to samples()
        int32_t damaged;
    };
    const Case cases[] = {{64, 0, 0}, {64, 63, 0}, {64, 64, 1}, {64, -1, 1}, {10, 25, 1}, {10, 26, 0}, {128, 128, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.block << " write at " << c.writeAt);
        standin::GuardedBuffer b;
        b.assign(128, 0.25f);
        b.arm(c.block);
        b.samples()[c.writeAt] = 1.0f;
        EXPECT_EQ(b.check(c.block), c.damaged);
        if (c.writeAt >= c.block && c.writeAt < 128 && c.writeAt < c.block + standin::GuardedBuffer::kGuard) {
            EXPECT_EQ(b.samples()[c.writeAt], 0.25f);  // the guard's cover came back
        }
        b.arm(c.block);
        EXPECT_EQ(b.check(c.block), 0);  // a clean block after it
    }
}

}  // namespace
