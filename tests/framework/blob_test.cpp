// MpBlob's buffer rules: equal sizes reuse the buffer, changed sizes
// reallocate to exactly the new count, equality compares size and bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_framework/dsp/mp_blob.h"

namespace {

TEST(MpBlob, StoreReusesTheBufferOnlyForAnEqualCount) {
    MpBlob b;
    b.storeBytes(0, nullptr);
    EXPECT_EQ(b.byteCount(), 0);

    uint8_t sixteen[16], eight[8];
    for (int i = 0; i < 16; ++i) sixteen[i] = uint8_t(i);
    for (int i = 0; i < 8; ++i) eight[i] = uint8_t(100 + i);
    b.storeBytes(16, sixteen);
    const uint8_t* first = b.bytes();
    sixteen[3] = 99;
    b.storeBytes(16, sixteen);
    EXPECT_EQ(b.bytes(), first) << "same count, same buffer";
    EXPECT_EQ(b.bytes()[3], 99);
    b.storeBytes(8, eight);
    EXPECT_EQ(b.byteCount(), 8);
    EXPECT_EQ(std::memcmp(b.bytes(), eight, 8), 0);
}

TEST(MpBlob, StoreFromItsOwnBytes) {
    // A module may keep part of its own value: the source is read before the
    // old buffer is freed.
    struct Case { int32_t from, count; };
    for (Case c : {Case{4, 8}, Case{2, 14}, Case{0, 16}}) {
        MpBlob b;
        uint8_t sixteen[16];
        for (int i = 0; i < 16; ++i) sixteen[i] = uint8_t(10 + i);
        b.storeBytes(16, sixteen);
        b.storeBytes(c.count, b.bytes() + c.from);
        ASSERT_EQ(b.byteCount(), c.count);
        EXPECT_EQ(std::memcmp(b.bytes(), sixteen + c.from, size_t(c.count)), 0) << "from " << c.from;
    }
}

TEST(MpBlob, NegativeCountsActAsZero) {
    MpBlob b;
    uint8_t data[4] = {1, 2, 3, 4};
    b.storeBytes(4, data);
    b.storeBytes(-5, data);
    EXPECT_EQ(b.byteCount(), 0);
    b.setByteCount(-1);
    EXPECT_EQ(b.byteCount(), 0);
}

TEST(MpBlob, SetByteCountKeepsTheBufferWhenShrinking) {
    MpBlob b;
    uint8_t data[16];
    for (int i = 0; i < 16; ++i) data[i] = uint8_t(i + 1);
    b.storeBytes(16, data);
    const uint8_t* buffer = b.bytes();
    b.setByteCount(4);
    EXPECT_EQ(b.bytes(), buffer);
    EXPECT_EQ(b.byteCount(), 4);
    EXPECT_EQ(std::memcmp(b.bytes(), data, 4), 0);
    b.setByteCount(32);
    EXPECT_EQ(b.byteCount(), 32);
    std::memset(b.bytes(), 0, 32);  // the fresh buffer holds 32 writable bytes
}

TEST(MpBlob, EqualityComparesSizeAndEveryByte) {
    MpBlob a, b;
    EXPECT_TRUE(a == b);
    uint8_t x[5] = {1, 2, 3, 4, 5}, y[5] = {1, 2, 3, 4, 6};
    a.storeBytes(5, x);
    b.storeBytes(5, y);
    EXPECT_TRUE(a != b);
    b = a;
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.bytes(), b.bytes()) << "two blobs never share a buffer";
    EXPECT_TRUE(a.equalsBytes(x, 5));
    EXPECT_FALSE(a.equalsBytes(x, 4));
    MpBlob c(a);
    EXPECT_TRUE(c == a);
}

}  // namespace
