// The readers of outside text kazconvert has of its own: the command line,
// YUV4MPEG2 headers and frames, list files, and the natural order of a
// folder's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kazconvert/folder_listing.h"
#include "tools/kazconvert/list_file.h"
#include "tools/kazconvert/options.h"
#include "tools/kazconvert/y4m_reader.h"

namespace kaz::kazconvert {
namespace {

// Puts the argument list first, so the tests below can pass a braced list. It holds only what
// follows the program name.
ParseResult parse(const std::vector<std::string>& args, Options& o) { return parse_options(args, o); }

TEST(CommandLine, LongAndShortFormsAndTheirValues) {
    Options o;
    // One command line covers the ways a value can be given: after "=", as the next argument, or
    // joined to a short option as in -j8. The -2 after -q is taken as its value although it starts
    // with a dash, a lone "-" is an input, and after "--" even -b.mp4 is an input.
    ASSERT_EQ(parse({"a.mp4", "-", "--output=x.kaz", "-q", "-2", "-j8", "--fit", "320x240", "--crop", "--grey",
                     "--start", "1:02.5", "--duration=3", "--every", "2", "--fps", "12.5", "--fit-quality", "--json",
                     "--", "-b.mp4"},
                    o)
                  .outcome,
              ParseOutcome::run);
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.mp4", "-", "-b.mp4"}));
    EXPECT_EQ(o.output, "x.kaz");
    EXPECT_EQ(o.quality, -2);
    EXPECT_EQ(o.jobs, 8u);
    EXPECT_EQ(o.fit, (Size{320, 240}));
    EXPECT_EQ(o.edge, EdgeFit::crop);
    EXPECT_TRUE(o.grey && o.fit_quality && o.json);
    // 1:02.5 is one minute and 2.5 seconds: 60,000 + 2,500 ms.
    EXPECT_EQ(o.start_ms, 62500);
    EXPECT_EQ(o.duration_ms, 3000);
    EXPECT_EQ(o.every, 2u);
    EXPECT_EQ(o.fps, 12.5);
    EXPECT_EQ(o.encoder, EncoderKind::exact);

    // The same Options object is parsed into again, so the checks after this look only at values
    // this line sets. A plus sign is accepted for a quality, and 0 is a valid frame time.
    ASSERT_EQ(parse({"a", "-o", "b", "--quality", "+3", "--frame-time", "0", "--encoder", "exact"}, o).outcome,
              ParseOutcome::run);
    EXPECT_EQ(o.quality, 3);
    EXPECT_EQ(o.frame_time_ms, 0u);
    // Help wins over the unknown option that follows it.
    EXPECT_EQ(parse({"--help", "--bogus"}, o).outcome, ParseOutcome::show_help);
}

TEST(CommandLine, ValuesOutOfRange) {
    struct Case {
        const char* text;
        bool good;
    };
    // Each side must lie between 1 and 1024, so 1024 passes and 1025 and 0 do not. Either case of
    // the x will do, but signs, a missing side or a third number are refused.
    for (const Case& c : {Case{"1x1", true}, Case{"1024x1024", true}, Case{"1025x4", false}, Case{"0x4", false},
                          Case{"4x", false}, Case{"x4", false}, Case{"4x4x4", false}, Case{"+4x4", false},
                          Case{"4X4", true}, Case{"-4x4", false}}) {
        EXPECT_EQ(parse_size(c.text).has_value(), c.good) << c.text;
    }
    // A lone number counts seconds and may pass 59. With colons the fields are hours, minutes and
    // seconds: 1:00:00.25 is 3,600,000 + 250 ms. Less than half a millisecond comes out as 0, not
    // as an error.
    EXPECT_EQ(parse_time_ms("90"), 90000);
    EXPECT_EQ(parse_time_ms("1:00:00.25"), 3600250);
    EXPECT_EQ(parse_time_ms("0.0004"), 0);
    // After a colon the seconds stop at 59, only the last field may have a fraction, and there are
    // at most three fields. Signs, exponents, "nan" and a decimal comma are refused, though common
    // number parsers take some of them.
    for (const char* bad : {"", "1:", ":1", "1:60", "1.5:00", "1:2:3:4", "-1", "1e3", "nan", "1,5"}) {
        EXPECT_FALSE(parse_time_ms(bad).has_value()) << bad;
    }
}

// Fills frame 0 with 'a', frame 1 with 'b' and so on, so a frame read from the wrong offset shows
// in its bytes.
std::string y4m_frames(const std::string& header, int frames, std::size_t frame_bytes) {
    std::string s = header + "\n";
    for (int i = 0; i < frames; ++i) s += "FRAME\n" + std::string(frame_bytes, static_cast<char>('a' + i));
    return s;
}

// What one pass over a stream gave. After a header error the other fields keep their defaults, so
// last then says nothing about the frames.
struct Y4mRead {
    std::string header_error;
    Y4mHeader header;
    std::vector<std::string> frames;
    Y4mReader::Frame last = Y4mReader::Frame::end;
    std::string error;
};

Y4mRead read_y4m(const std::string& bytes) {
    std::size_t at = 0;
    // Hands out at most what is left and returns 0 at the end, which is how the reader learns that
    // the input is over. As at never passes bytes.size(), the subtraction cannot wrap.
    Y4mReader reader([&](uint8_t* to, std::size_t size) {
        const std::size_t n = std::min(size, bytes.size() - at);
        std::memcpy(to, bytes.data() + at, n);
        at += n;
        return n;
    });
    Y4mRead r;
    r.header_error = reader.read_header();
    if (!r.header_error.empty()) return r;
    r.header = reader.header();
    // One buffer serves every frame, so each frame is copied out before the next read. The loop
    // stops at a clean end or at a bad frame; last tells which.
    std::vector<uint8_t> planes;
    while ((r.last = reader.read_frame(planes)) == Y4mReader::Frame::read) r.frames.emplace_back(planes.begin(), planes.end());
    r.error = reader.error();
    return r;
}

TEST(Y4mReader, HeadersFramesAndTheirSizes) {
    // Odd sides round up for 4:2:0 chroma: 5 x 3 luma is 15 bytes, and each chroma plane is 3 x 2,
    // giving 15 + 12 = 27. The interlacing, aspect and XYSCSS tags must not upset the reading.
    const Y4mRead a = read_y4m(y4m_frames("YUV4MPEG2 W5 H3 F30000:1001 Ip A1:1 C420mpeg2 XYSCSS=420MPEG2", 2, 15 + 2 * 3 * 2));
    ASSERT_EQ(a.header_error, "");
    EXPECT_EQ(a.header.width, 5u);
    EXPECT_EQ(a.header.height, 3u);
    EXPECT_EQ(a.header.rate_num, 30000u);
    EXPECT_EQ(a.header.rate_den, 1001u);
    EXPECT_EQ(a.header.chroma, Y4mChroma::c420);
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_EQ(a.frames[1], std::string(27, 'b'));
    EXPECT_EQ(a.last, Y4mReader::Frame::end);

    struct Case {
        const char* header;
        std::size_t frame_bytes;
    };
    // Without a C tag the stream is 4:2:0, so 4 x 2 takes 8 + 2 * 2 bytes. In 4:2:2 only the width
    // is halved, rounding up: 3 x 2 has chroma planes of 2 x 2. The last case puts H before W, as
    // tags may come in any order.
    for (const Case& c : {Case{"YUV4MPEG2 W4 H2", 8 + 2 * 2}, Case{"YUV4MPEG2 W3 H2 C422", 6 + 2 * 4},
                          Case{"YUV4MPEG2 W3 H2 C444 XCOLORRANGE=FULL", 18}, Case{"YUV4MPEG2 H2 W3 Cmono", 6}}) {
        const Y4mRead r = read_y4m(y4m_frames(c.header, 1, c.frame_bytes));
        EXPECT_EQ(r.header_error, "") << c.header;
        EXPECT_EQ(r.header.frame_bytes(), c.frame_bytes) << c.header;
        EXPECT_EQ(r.frames.size(), 1u) << c.header;
    }
    // A header with no frames after it is enough to learn the range.
    EXPECT_TRUE(read_y4m(y4m_frames("YUV4MPEG2 W3 H2 C444 XCOLORRANGE=FULL", 0, 0)).header.full_range);
    // A FRAME line may carry tags of its own.
    const Y4mRead tagged = read_y4m("YUV4MPEG2 W2 H2 Cmono\nFRAME Ixyz\nabcd");
    EXPECT_EQ(tagged.frames, std::vector<std::string>{"abcd"});
}

TEST(Y4mReader, DamagedStreams) {
    struct Case {
        std::string bytes;
        std::string header_error;  // or, when empty, the frame error
        std::string frame_error;
    };
    // A 2 x 2 mono picture is exactly four bytes, so "abcd" is one whole frame and "abc" is one
    // byte short.
    const std::string good = "YUV4MPEG2 W2 H2 Cmono\n";
    for (const Case& c : {
             // A wrong word on a finished line and a line that never ends give different errors:
             // "FRAMES" against "FRAMEabcd". In the last case the first frame is read and the
             // error comes from what follows it.
             Case{"", "empty input, no YUV4MPEG2 header", ""},
             Case{"YUV4MPEG2", "not a YUV4MPEG2 stream", ""},  // no line end
             Case{"YUV4MPEG2X W2 H2\n", "not a YUV4MPEG2 stream", ""},
             Case{"\x89PNG\r\n", "not a YUV4MPEG2 stream", ""},
             Case{"YUV4MPEG2 W2\n", "no width or height in the YUV4MPEG2 header", ""},
             Case{"YUV4MPEG2 W0 H2\n", "bad width", ""},
             Case{"YUV4MPEG2 W16385 H2\n", "bad width", ""},
             Case{"YUV4MPEG2 W2 H99999999999\n", "bad height", ""},
             Case{"YUV4MPEG2 W2 H2 F30:0\n", "bad frame rate", ""},
             Case{"YUV4MPEG2 W2 H2 C420p10\n", "colour space 420p10 is not read (8-bit 420, 422, 444 or mono)", ""},
             Case{"YUV4MPEG2 " + std::string(5000, 'X') + "\n", "not a YUV4MPEG2 stream", ""},
             Case{good + "FRAME\nabc", "", "the stream ends inside a frame"},
             Case{good + "FRAMES\nabcd", "", "expected a FRAME line"},
             Case{good + "FRAMEabcd", "", "the stream ends inside a FRAME line"},
             Case{good + "FRAME", "", "the stream ends inside a FRAME line"},
             Case{good + "FRAME\nabcdJUNK\n", "", "expected a FRAME line"},
         }) {
        const Y4mRead r = read_y4m(c.bytes);
        // Only the start of the bytes is printed, as one case holds a header of 5,000 characters.
        EXPECT_EQ(r.header_error, c.header_error) << c.bytes.substr(0, 40);
        if (c.header_error.empty()) {
            EXPECT_EQ(r.last, Y4mReader::Frame::bad) << c.bytes;
            EXPECT_EQ(r.error, c.frame_error) << c.bytes;
        }
    }
}

TEST(ListFile, LineEndsBlankLinesAndMarks) {
    // Blank lines are skipped and the last name needs no line end, but leading spaces belong to
    // the name.
    EXPECT_EQ(parse_list("a.bmp\nb c.bmp\r\n\r\n\n  d.png\r\ne.png").names,
              (std::vector<std::string>{"a.bmp", "b c.bmp", "  d.png", "e.png"}));
    // A UTF-8 byte order mark is dropped. The literal is split because the "a" would otherwise be
    // read as another digit of \xBF.
    EXPECT_EQ(parse_list("\xEF\xBB\xBF" "a.png\n").names, std::vector<std::string>{"a.png"});
    EXPECT_EQ(parse_list("g.bmp\r\r\n\r").names, std::vector<std::string>{"g.bmp"});
    EXPECT_EQ(parse_list("\r\n\n").error, "the list names no pictures");
    // The length is given because a string built from the bare literal would stop at the zero
    // byte.
    EXPECT_EQ(parse_list(std::string("a\0b\n", 4)).error, "not a list of names (it holds binary data)");
    EXPECT_TRUE(is_list_name("x/FRAMES.LST"));
    EXPECT_TRUE(is_list_name("names.txt"));
    EXPECT_FALSE(is_list_name("lst"));
}

TEST(FolderListing, NaturalOrder) {
    std::vector<std::string> names = {"frame10.png", "Frame2.png", "frame1.png", "frame02.png", "a.png",
                                      "frame1b.png", "frame001.png", "frame.png",  "b10c2.png", "b10c10.png"};
    // Runs of digits compare by value and letters without regard to case, so 2 comes before 10.
    // std::sort does not keep the order of equal names, so natural_less itself must settle frame1
    // against frame001. Zeros decide only when all else is equal: frame001 still comes before
    // frame1b.
    std::sort(names.begin(), names.end(), natural_less);
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b10c2.png", "b10c10.png", "frame.png", "frame1.png",
                                               "frame001.png", "frame1b.png", "Frame2.png", "frame02.png",
                                               "frame10.png"}));
    EXPECT_TRUE(is_picture_name("X.JPEG"));
    EXPECT_FALSE(is_picture_name("notes.md"));
}

}  // namespace
}  // namespace kaz::kazconvert
