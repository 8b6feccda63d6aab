// The choice-list iterator and the image-metadata parser run inside the
// probe library, so the win32.* run checks the Windows build of them (no
// module of the pack calls either) against the same expectations as the
// Linux one. The cases are a few of each reader's own suite
// (choice_list_test.cpp, image_metadata_test.cpp): wide blanks, wraps and
// saturation of numbers, ranges, and a refused text.
#include <string>

#include "tests/gui/gui_fixture.h"

namespace guiprobe {
namespace {

class TextReaders : public GuiProbeTest {
protected:
    std::string choiceList(const std::u16string& text, int32_t limit = 8) const {
        using Fn = const char* (*)(const WChar16*, int32_t);
        return reinterpret_cast<Fn>(library().symbol("probe_choice_list"))(
            reinterpret_cast<const WChar16*>(text.c_str()), limit);
    }
    std::string imageMetadata(const std::string& text) const {
        using Fn = const char* (*)(const char*, int32_t);
        return reinterpret_cast<Fn>(library().symbol("probe_image_metadata"))(text.data(), int32_t(text.size()));
    }
};

TEST_F(TextReaders, ChoiceListsInTheLibrarysOwnBuild) {
    const struct {
        std::u16string text;
        std::string walk;
    } cases[] = {
        {u"a=5,b,c=1,d", "0:5:a;1:6:b;2:1:c;3:2:d;count 4"},
        {u" Low = 2 , High ", "0:2:Low;1:3:High;count 2"},
        {u"a\u3000,b", "0:0:a;1:1:b;count 2"},  // a wide blank is trimmed
        {u"a=2147483647,b", "0:2147483647:a;1:-2147483648:b;count 2"},
        {u"a=99999999999", "0:2147483647:a;count 1"},
        {u"a,,b", "0:0:a;1:1:;2:2:b;count 3"},
        {u"range:-2,-1", "0:-2:-2;1:-1:-1;count 2"},
        {u"range 5,2", "count 4"},
        {u"range 0,2147483647", "0:0:0;1:1:1;2:2:2;3:3:3;4:4:4;5:5:5;6:6:6;7:7:7;count 2147483647"},
        {u"range", "out_of_range"},
    };
    for (const auto& c : cases) EXPECT_EQ(choiceList(c.text), c.walk) << std::string(c.text.begin(), c.text.end());
}

TEST_F(TextReaders, ImageMetadataInTheLibrarysOwnBuild) {
    const struct {
        const char* text;
        const char* fields;
    } cases[] = {
        {"", "type 1 frame 10 10 padding 0 0 0 0 range 0 50 orientation -1 segment 5 transparent -1 -1 handle 0 0 10 10"},
        {"type bargraph\r\nframe_size 32, 48\npadding 1 2 3 4\nhandle_rect 1 2 30 40\nsegment -3 9\n"
         "line_end_length 7\ntransparent_pixel 5 6\n  orientation    'reverse' \n",
         "type 3 frame 32 48 padding 3 4 1 2 range -3 9 orientation 5 segment 7 transparent 5 6 handle 1 2 30 40"},
        {"frame_size 99999999999 8\nhandle_range -99999999999 99999999999",
         "type 1 frame 2147483648 8 padding 0 0 0 0 range -2147483648 2147483647 orientation -1 segment 5 "
         "transparent -1 -1 handle 0 0 10 10"},
        {"frame_size 16777217 8\nhandle_range 16777217 2147483647\norientation rotary\ntype button",
         "type 2 frame 16777216 8 padding 0 0 0 0 range 16777216 2147483647 orientation 3 segment 5 "
         "transparent -1 -1 handle 0 0 10 10"},
    };
    for (const auto& c : cases) EXPECT_EQ(imageMetadata(c.text), c.fields) << c.text;
}

}  // namespace
}  // namespace guiprobe
