// BlobSwitch2In, BlobSwitch2Out and BlobTool: selection, the drop rules and
// BlobTool's change-only reports. None of them looks inside a blob.
#include <gtest/gtest.h>



#include "tests/common/frame_rig.h"

using namespace frame_rig;
using standin::DspInstance;
using standin::HostRecord;

namespace {

const std::vector<uint8_t> kBlobA{1, 2, 3};
const std::vector<uint8_t> kBlobB{9, 8, 7, 6, 5};

TEST(Routers, Switch2InPassesOnlyTheSelectedInputAndDropsTheOther) {
    DspInstance sw(pack(), "BlobSwitch2In");
    settle(sw);  // defaults: both inputs empty, selector false: nothing sent
    EXPECT_TRUE(sw.records(HostRecord::Output).empty());

    auto sent = sendFrame(sw, "Blob In A", kBlobA, 5);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pinIndex, sw.pin("Blob Out"));
    EXPECT_EQ(sent[0].bytes, kBlobA);
    EXPECT_EQ(sent[0].blockPosition, 5);

    EXPECT_TRUE(sendFrame(sw, "Blob In B", kBlobB).empty()) << "B is not selected";

    // Turning the selector sends nothing, and B's earlier blob was not kept.
    sw.setBool("Select B", true, 3);
    EXPECT_TRUE(runBlock(sw).empty());
    EXPECT_TRUE(sendFrame(sw, "Blob In A", kBlobA).empty()) << "A is no longer selected";

    sent = sendFrame(sw, "Blob In B", kBlobB, 40);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, kBlobB);
    EXPECT_EQ(sent[0].blockPosition, 40);

    // An empty blob on the selected input is not forwarded.
    EXPECT_TRUE(sendFrame(sw, "Blob In B", {}).empty());
}

TEST(Routers, Switch2InSameTimeStampSendsOnlyTheSelectedBlobOnce) {
    for (bool selectB : {false, true}) {
        SCOPED_TRACE(selectB ? "select B" : "select A");
        DspInstance sw(pack(), "BlobSwitch2In");
        settle(sw);
        // The selector arriving with the blobs is taken first.
        sw.setBool("Select B", selectB, 7);
        sw.setValue("Blob In A", kBlobA, 7);
        sw.setValue("Blob In B", kBlobB, 7);
        const auto sent = runBlock(sw);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes, selectB ? kBlobB : kBlobA);
        EXPECT_EQ(sent[0].blockPosition, 7);
    }
}

TEST(Routers, Switch2OutRoutesByTheSelectorAndNeverResends) {
    DspInstance sw(pack(), "BlobSwitch2Out");
    settle(sw);
    EXPECT_TRUE(sw.records(HostRecord::Output).empty()) << "the empty default is not forwarded";

    auto sent = sendFrame(sw, "Blob In", kBlobA, 2);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pinIndex, sw.pin("Blob Out A"));
    EXPECT_EQ(sent[0].bytes, kBlobA);
    EXPECT_EQ(sent[0].blockPosition, 2);

    sw.setBool("Select B", true);
    EXPECT_TRUE(runBlock(sw).empty()) << "turning the selector does not re-send";

    sent = sendFrame(sw, "Blob In", kBlobB, 9);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pinIndex, sw.pin("Blob Out B"));
    EXPECT_EQ(sent[0].bytes, kBlobB);

    EXPECT_TRUE(sendFrame(sw, "Blob In", {}).empty()) << "empty blobs go nowhere";

    sw.setBool("Select B", false);
    sent = sendFrame(sw, "Blob In", kBlobB);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pinIndex, sw.pin("Blob Out A"));
}

TEST(Routers, BlobToolReportsCountAlwaysAndStorageAndSizeOnlyOnChange) {
    DspInstance tool(pack(), "BlobTool");
    // The empty default blob counts as the first update; its size (0) equals
    // the output's initial value, so it is not sent.
    auto sent = runBlock(tool, 16);
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(sent[0].pinIndex, tool.pin("Update Count"));
    EXPECT_EQ(sent[0].asInt(), 1);
    for (auto& r : sent) EXPECT_NE(r.pinIndex, tool.pin("Byte Size"));

    // A blob of a new size: count, storage (the pin reallocated), size, in that order.
    sent = sendFrame(tool, "Blob In", std::vector<uint8_t>(100, 1), 4);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].pinIndex, tool.pin("Update Count"));
    EXPECT_EQ(sent[0].asInt(), 2);
    EXPECT_EQ(sent[1].pinIndex, tool.pin("Storage Id"));
    EXPECT_EQ(sent[2].pinIndex, tool.pin("Byte Size"));
    EXPECT_EQ(sent[2].asInt(), 100);
    for (auto& r : sent) EXPECT_EQ(r.blockPosition, 4);

    // Same size again: the storage is reused, only the count is sent.
    sent = sendFrame(tool, "Blob In", std::vector<uint8_t>(100, 2));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pinIndex, tool.pin("Update Count"));
    EXPECT_EQ(sent[0].asInt(), 3);

    // Another size: storage re-sent (the new buffer exists before the old one
    // is freed, so its address differs) and the new size.
    sent = sendFrame(tool, "Blob In", std::vector<uint8_t>(4000, 3));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].asInt(), 4);
    EXPECT_EQ(sent[1].pinIndex, tool.pin("Storage Id"));
    EXPECT_EQ(sent[2].asInt(), 4000);

    // Two updates at two times within one block: each is counted.
    tool.setValue("Blob In", std::vector<uint8_t>(4000, 4), 1);
    tool.setValue("Blob In", std::vector<uint8_t>(4000, 5), 30);
    sent = runBlock(tool);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].asInt(), 5);
    EXPECT_EQ(sent[1].asInt(), 6);
    EXPECT_EQ(sent[1].blockPosition, 30);
}

// Routers never look inside a blob: any size, any bytes, forwarded as they are.
TEST(RoutersBadInput, ForwardAnyNonEmptyBlobByteForByte) {
    DspInstance in2(pack(), "BlobSwitch2In"), out2(pack(), "BlobSwitch2Out"), tool(pack(), "BlobTool");
    for (DspInstance* d : {&in2, &out2, &tool}) settle(*d);
    uint32_t seed = 300;
    for (int32_t size : {0, 1, 8, 1024, 1031, 1032, 1033, 1039, 1040, 4111, 65551, 65552, 70000}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const auto bytes = randomBytes(static_cast<size_t>(size), seed++);
        const auto a = sendFrame(in2, "Blob In A", bytes);
        const auto b = sendFrame(out2, 0, bytes);
        if (size == 0) {
            EXPECT_TRUE(a.empty());
            EXPECT_TRUE(b.empty());
        } else {
            ASSERT_EQ(a.size(), 1u);
            ASSERT_EQ(b.size(), 1u);
            EXPECT_EQ(a[0].bytes, bytes);
            EXPECT_EQ(b[0].bytes, bytes);
        }
        sendFrame(tool, "Blob In", bytes);
        const auto sizes = tool.records(HostRecord::Output, "Byte Size");
        const int32_t lastSize = sizes.empty() ? 0 : sizes.back().asInt();
        EXPECT_EQ(lastSize, size);
    }
}

}  // namespace
