// What the player puts on the screen: decoded frames on the shown page, page
// flips, frame pacing in virtual time, the keys, and the rate text.
#include <gtest/gtest.h>

#include <span>

#include "decoder/frame_decode.h"
#include "display/screen.h"
#include "encoded_clip.h"
#include "player_fixture.h"
#include "player/rate_text.h"

namespace kaz::player::testing {
namespace {

using platform::Service;
using platform::TestMachine;

// Runs start-up and one play of the stream, and stops there, with the last
// frame on the screen (the normal end would switch to text mode).
PlayerRun play_and_stop(TestMachine& machine, const std::string& tail) {
    machine.set_command_tail(tail);
    PlayerRun run;
    run.player = std::make_unique<Player>(machine);
    run.result = machine.run([&](platform::Machine&) {
        Player& p = *run.player;
        p.start_up();
        display::clear_pages(machine, p.geometry);
        p.play_stream();
    });
    return run;
}

// The page the card shows, as lines of bytes.
struct ShownPage {
    const uint8_t* first = nullptr;
    uint32_t width = 0, height = 0, bytes_per_pixel = 0, pitch = 0;
    const uint8_t* line(uint32_t y) const { return first + y * pitch; }
};

ShownPage shown_page(const TestMachine& machine) {
    const platform::SvgaCard& card = machine.card();
    ShownPage page;
    page.pitch = card.bytes_per_line();
    page.first = card.memory().data() + uint32_t{card.display_start_line()} * page.pitch;
    page.width = card.screen_width();
    page.height = card.screen_height();
    page.bytes_per_pixel = card.bits_per_pixel() / 8;
    return page;
}

// The decoder's own output for a record, in the variant the player uses.
decoder::Surface decode_alone(const Bytes& record, uint16_t mode, bool grey, bool xpand) {
    decoder::FrameDecoder frames;
    EXPECT_TRUE(frames.set_version(record[3]));
    decoder::Surface surface;
    EXPECT_EQ(frames.decode_record(record, nullptr, decoder::choose_variant(mode, grey, xpand), &surface),
              decoder::FrameStatus::decoded);
    return surface;
}

// Counts the bytes of the shown page that differ from the frame placed at
// (left, top) and black elsewhere.
size_t page_mismatches(const ShownPage& page, const decoder::Surface& frame, uint32_t left, uint32_t top) {
    size_t wrong = 0;
    const uint32_t line_bytes = page.width * page.bytes_per_pixel;
    for (uint32_t y = 0; y < page.height; ++y) {
        for (uint32_t b = 0; b < line_bytes; ++b) {
            uint8_t expected = 0;
            const uint32_t fx = b / page.bytes_per_pixel;
            if (y >= top && y < top + frame.height && fx >= left && fx < left + frame.width) {
                expected = frame.bytes[(y - top) * frame.pitch + (b - left * page.bytes_per_pixel)];
            }
            if (page.line(y)[b] != expected) ++wrong;
        }
    }
    return wrong;
}

// Plays `clip` in the mode and checks that the shown page holds `last`, the
// clip's last record, as the decoder draws it alone: centred, rest black.
void expect_last_frame_shown(const Bytes& clip, const Bytes& last, uint16_t mode, bool grey, bool xpand,
                             uint16_t granularity) {
    SCOPED_TRACE(::testing::Message() << std::hex << "mode " << mode << (grey ? " B" : "") << (xpand ? " X" : "")
                                      << std::dec << ", granularity " << granularity << " KB");
    platform::TestMachineConfig config;
    config.card.granularity_kb = granularity;
    TestMachine machine(config);
    machine.add_file("CLIP.KAZ", clip);
    std::string tail = " CLIP.KAZ " + std::to_string(mode / 256) + std::to_string(mode / 16 % 16) +
                       std::to_string(mode % 16) + " F";
    if (grey) tail += " B";
    if (xpand) tail += " X";
    const PlayerRun run = play_and_stop(machine, tail);
    ASSERT_FALSE(run.result.terminated) << run.result.console;

    const decoder::Surface frame = decode_alone(last, mode, grey, xpand);
    const ShownPage page = shown_page(machine);
    ASSERT_EQ(frame.bytes_per_pixel, page.bytes_per_pixel);
    const uint32_t left = (page.width - frame.width) / 2;
    const uint32_t top = ((page.height - frame.height) / 2) & ~7u;
    EXPECT_EQ(page_mismatches(page, frame, left, top), 0u);
}

TEST(Screen, ShownPageHoldsTheDecodedFrameCentred) {
    // Two different frames: the second is the one left on the screen.
    const Bytes first = encoded_record(64, 48, 0, 1);
    const Bytes second = encoded_record(64, 48, 0, 2);
    const Bytes clip = concat({first, second});
    for (uint16_t granularity : {64, 4}) {
        for (uint16_t mode : {0x101, 0x103, 0x105, 0x111, 0x114, 0x117}) {
            for (bool grey : {false, true}) {
                for (bool xpand : {false, true}) expect_last_frame_shown(clip, second, mode, grey, xpand, granularity);
            }
        }
    }
}

TEST(Screen, PagesFlipAfterEveryDrawnFrame) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", concat({encoded_record(32, 32, 0, 1), encoded_record(32, 32, 0, 2),
                                         encoded_record(32, 32, 0, 3)}));
    const PlayerRun run = play_and_stop(machine, " CLIP.KAZ F");
    const uint32_t page_height = run.player->geometry.page_height;
    ASSERT_EQ(page_height, 512u);
    std::vector<uint32_t> starts;
    for (const auto& e : machine.trace_of(Service::vesa_set_display_start)) starts.push_back(e.args[1]);
    // The set-up's test at line 0, the flip before the first frame (page one
    // drawn, page two shown), then one flip after each of the three frames.
    EXPECT_EQ(starts, (std::vector<uint32_t>{0, page_height, 0, page_height, 0}));
}

TEST(Screen, SinglePageDrawsIntoTheShownPage) {
    TestMachine machine;
    const Bytes record = encoded_record(32, 32, 0, 1);
    machine.add_file("CLIP.KAZ", record);
    const PlayerRun run = play_and_stop(machine, " CLIP.KAZ F S");
    EXPECT_FALSE(run.player->geometry.flipping);
    const ShownPage page = shown_page(machine);
    EXPECT_EQ(page_mismatches(page, decode_alone(record, 0x101, false, false), (640 - 32) / 2, 224), 0u);
}

TEST(Pacing, EachFrameShowsWhenThePreviousTimeIsOver) {
    TestMachine machine;
    const uint16_t times[] = {100, 250, 40};
    machine.add_file("CLIP.KAZ", concat({encoded_record(32, 32, times[0], 1), encoded_record(32, 32, times[1], 2),
                                         encoded_record(32, 32, times[2], 3)}));
    const PlayerRun run = run_player(machine, " CLIP.KAZ O");
    EXPECT_EQ(run.result.exit_code, 0);

    const auto waits = machine.trace_of(Service::start_event_wait);
    ASSERT_EQ(waits.size(), 3u);
    const auto flips = machine.trace_of(Service::vesa_set_display_start);
    ASSERT_EQ(flips.size(), 2u + 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(waits[i].args[0], times[i] * 1000u);
        // The frame is drawn inside its own time and shown before the next wait starts.
        EXPECT_GT(flips[2 + i].at_us, waits[i].at_us);
        if (i > 0) {
            EXPECT_GE(waits[i].at_us, waits[i - 1].at_us + times[i - 1] * 1000u);
            EXPECT_LT(waits[i].at_us, waits[i - 1].at_us + times[i - 1] * 1000u + 5'000);
            EXPECT_LT(flips[1 + i].at_us, waits[i].at_us);
        }
    }
    // The last frame stays for its time before the program ends.
    const auto text = machine.trace_of(Service::set_text_mode);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_GE(text[0].at_us, waits[2].at_us + times[2] * 1000u);
    EXPECT_FALSE(run.result.wait_left_running);
}

TEST(Pacing, NoBiosWaitWithoutPacing) {
    for (const char* tail : {" CLIP.KAZ F O", " CLIP.KAZ O"}) {
        SCOPED_TRACE(tail);
        TestMachine machine;
        // F: frames of 500 ms are not waited for; without F, frames of 0 ms.
        const uint16_t time = std::string(tail).find('F') != std::string::npos ? 500 : 0;
        machine.add_file("CLIP.KAZ", concat({encoded_record(32, 32, time, 1), encoded_record(32, 32, time, 2)}));
        const PlayerRun run = run_player(machine, tail);
        EXPECT_EQ(run.player->play.frame_count, 2);
        EXPECT_EQ(machine.count(Service::start_event_wait), 0u);
        EXPECT_LT(machine.now_us(), 400'000u);
    }
}

TEST(Pacing, LongestFrameTimeIsAccepted) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", encoded_record(32, 32, 65535, 1));
    machine.add_key(1'000'000, platform::key_escape);
    const PlayerRun run = run_player(machine, " CLIP.KAZ");
    EXPECT_EQ(run.result.exit_code, 2);
    EXPECT_EQ(run.result.console, banner);
    ASSERT_EQ(machine.count(Service::start_event_wait), 1u);
    EXPECT_EQ(machine.trace_of(Service::start_event_wait)[0].args[0], 65'535'000u);
    EXPECT_LT(machine.now_us(), 1'100'000u);  // Escape does not wait the minute out
    EXPECT_FALSE(run.result.wait_left_running);
}

TEST(Pacing, RefusedBiosWaitEndsByTicks) {
    TestMachine machine;
    machine.set_event_wait_refused(true);
    machine.add_file("CLIP.KAZ", concat({encoded_record(32, 32, 1000, 1), encoded_record(32, 32, 0, 2)}));
    const PlayerRun run = run_player(machine, " CLIP.KAZ O");
    EXPECT_EQ(run.player->play.frame_count, 2);
    // 1,000,000 / 53,763 + 2 = 20 ticks of about 54.9 ms: a little over the second.
    const auto flips = machine.trace_of(Service::vesa_set_display_start);
    ASSERT_EQ(flips.size(), 4u);
    const uint64_t shown_for = flips[3].at_us - flips[2].at_us;
    EXPECT_GE(shown_for, 1'000'000u);
    EXPECT_LT(shown_for, 1'160'000u);
}

TEST(Pacing, TooLongAWaitFails) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", encoded_record(32, 32, 0, 1));
    machine.set_command_tail(" CLIP.KAZ");
    Player player(machine);
    const auto result = machine.run([&](platform::Machine&) {
        player.start_up();
        player.start_wait(1000u * 65536u + 65535u);  // high word 1000: the limit itself
        player.start_wait(1001u * 65536u);
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.console, "Error: wait time longer than 65 seconds.\r\n");
    EXPECT_FALSE(result.wait_left_running);
}

TEST(Keys, ArrowsMoveThePanOffsets) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", encoded_record(32, 32, 50, 1));
    uint64_t at = 10'000;
    for (int i = 0; i < 5; ++i) machine.add_key(at += 10'000, platform::key_up);
    machine.add_key(at += 10'000, platform::key_down);
    machine.add_key(at += 10'000, platform::BiosKey{0x48, '8'});  // keypad 8
    machine.add_key(at += 10'000, platform::key_left);
    machine.add_key(at += 10'000, platform::key_left);
    machine.add_key(at += 10'000, platform::key_right);
    machine.add_key(at += 10'000, platform::key_for('q'));
    const PlayerRun run = run_player(machine, " CLIP.KAZ");
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.player->pan.vertical_pan, 80) << "Left and Right move nothing";
    EXPECT_EQ(run.player->pending, PendingAction::action_quit);
}

TEST(Keys, PanMovesATallFrame) {
    // A 64 x 960 frame on a 640 x 480 screen, held on the screen by a long
    // frame time.  Each Up ends the wait of the frame shown, so the next frame
    // comes at once, 16 lines lower: the third frame is 32 lines down.
    const Bytes tall = encoded_record(64, 960, 3000, 1);
    TestMachine machine;
    machine.add_file("CLIP.KAZ", concat({tall, tall, tall}));
    machine.add_key(100'000, platform::key_up);
    machine.add_key(200'000, platform::key_up);
    const PlayerRun run = play_and_stop(machine, " CLIP.KAZ O");
    EXPECT_EQ(run.player->pan.vertical_pan, 32);
    EXPECT_EQ(run.player->play.frame_count, 3);
    // c = (480 - 960) / 2 = -240; top line -240 + 32 = -208.
    const decoder::Surface frame = decode_alone(tall, 0x101, false, false);
    const ShownPage page = shown_page(machine);
    decoder::Surface visible = frame;
    visible.height = 480;
    visible.bytes.assign(frame.bytes.begin() + 208 * frame.pitch, frame.bytes.begin() + (208 + 480) * frame.pitch);
    EXPECT_EQ(page_mismatches(page, visible, 288, 0), 0u);
    // Only the last frame's time was waited out.
    EXPECT_LT(machine.now_us(), 3'300'000u);
}

TEST(Keys, XClearsThePagesAndShowsTheNextFrameDoubled) {
    const Bytes first = encoded_record(64, 48, 5000, 1);
    const Bytes second = encoded_record(64, 48, 0, 2);
    TestMachine machine;
    machine.add_file("CLIP.KAZ", concat({first, second}));
    machine.add_key(100'000, platform::key_for('x'));
    const PlayerRun run = play_and_stop(machine, " CLIP.KAZ O");
    EXPECT_TRUE(run.player->options.xpand);
    EXPECT_EQ(run.player->play.frame_count, 2);
    EXPECT_LT(machine.now_us(), 1'000'000u);  // the 5 s wait ended at once
    // The second frame at twice the size; nothing of the first remains.
    const ShownPage page = shown_page(machine);
    const decoder::Surface frame = decode_alone(second, 0x101, false, true);
    EXPECT_EQ(page_mismatches(page, frame, (640 - 128) / 2, ((480 - 96) / 2) & ~7u), 0u);
    // Hidden page: cleared by the key, the first frame gone from it too.
    const platform::SvgaCard& card = machine.card();
    const uint32_t hidden = run.player->geometry.shown_first_line == 0 ? run.player->geometry.page_height : 0;
    const uint8_t* hidden_page = card.memory().data() + hidden * card.bytes_per_line();
    EXPECT_TRUE(std::all_of(hidden_page, hidden_page + 480 * card.bytes_per_line(), [](uint8_t b) { return b == 0; }));
}

// The rate text as it should be drawn: 8 x 16 cells, every font row twice.
void expect_text_at(const TestMachine& machine, const ShownPage& page, const std::string& text, uint16_t colour,
                    const platform::FarPointer font) {
    auto& m = const_cast<TestMachine&>(machine);
    for (size_t ch = 0; ch < text.size(); ++ch) {
        const uint8_t c = static_cast<uint8_t>(text[ch]) & 0x7F;
        const uint8_t* glyph = m.far_bytes({static_cast<uint16_t>(font.offset + c * 8), font.segment});
        for (uint32_t y = 0; y < 16; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const bool set = (glyph[y / 2] & (0x80 >> x)) != 0;
                const uint8_t* p = page.line(y) + (ch * 8 + x) * page.bytes_per_pixel;
                const uint16_t value = page.bytes_per_pixel == 2 ? uint16_t(p[0] | p[1] << 8) : p[0];
                const uint16_t expected = set ? (page.bytes_per_pixel == 2 ? colour : colour & 0xFF) : 0;
                ASSERT_EQ(value, expected) << "character " << ch << " row " << y << " column " << x;
            }
        }
    }
}

TEST(RateReport, DrawnOnTheShownPage) {
    struct Case {
        const char* tail;
        uint16_t colour;
        uint16_t granularity;
    } cases[] = {{" CLIP.KAZ", 63, 64},      {" CLIP.KAZ H", 255, 64},    {" CLIP.KAZ 111", 0xFFFF, 64},
                 {" CLIP.KAZ 105 S", 63, 64}, {" CLIP.KAZ 101", 63, 4}, {" CLIP.KAZ 111 H", 0xFFFF, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tail << ", granularity " << c.granularity << " KB");
        platform::TestMachineConfig config;
        config.card.granularity_kb = c.granularity;
        TestMachine machine(config);
        machine.add_file("CLIP.KAZ", encoded_record(32, 32, 0, 1));
        machine.set_command_tail(c.tail);
        Player player(machine);
        const auto result = machine.run([&](platform::Machine&) {
            player.start_up();
            display::flip_pages(machine, player.geometry);  // as before a play's first frame
            player.show_rate(100, 80);
        });
        EXPECT_FALSE(result.terminated);
        const ShownPage page = shown_page(machine);
        EXPECT_EQ(uint32_t{player.geometry.shown_first_line}, machine.card().display_start_line());
        expect_text_at(machine, page, "22.8 frames per second.", c.colour, player.font.font_pointer);
        // The cell row ends after 23 characters.
        EXPECT_EQ(page.line(5)[23 * 8 * page.bytes_per_pixel], 0);
        // It stays about three seconds.
        EXPECT_GE(machine.now_us(), 3'014'656u);
    }
}

TEST(ScreenText, HighCharactersUseTheLowerHalfOfTheFont) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", encoded_record(32, 32, 0, 1));
    machine.set_command_tail(" CLIP.KAZ 114");
    Player player(machine);
    machine.run([&](platform::Machine&) {
        player.start_up();
        const uint8_t text[] = {'A' + 0x80, 'z', 0xBF, text_end};
        player.draw_text_line(text, 0, 0);
    });
    expect_text_at(machine, shown_page(machine), "Az?", 0xFFFF, player.font.font_pointer);
}

TEST(Screen, RateReportAfterAPlayWithOnce) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", encoded_record(32, 32, 0, 1));
    const PlayerRun run = run_player(machine, " CLIP.KAZ O *");
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.console, banner);
    // The report's wait of about three seconds ran once.
    const auto waits = machine.trace_of(Service::start_event_wait);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].args[0], 3'014'656u);
}

}  // namespace
}  // namespace kaz::player::testing

namespace kaz::player::testing {
namespace {

// Packs bits first-highest, as the frame bitstream holds them.
struct BitPacker {
    Bytes bytes;
    unsigned used = 0;  // bits used in the last byte
    void put_bits(uint32_t bits, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            if (used == 0) bytes.push_back(0);
            if ((bits >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> used);
            used = (used + 1) % 8;
        }
    }
};

// A grey frame of any version: every block one luma symbol of spread 0 (a
// varying luma step) in luma mode 0.
Bytes grey_frame_of_version(uint8_t version, uint16_t width, uint16_t height) {
    stream::CodeTable luma_code;
    EXPECT_TRUE(stream::build_code_table(version, stream::luma_code_table, luma_code));
    BitPacker bits;
    for (unsigned block = 0; block < (width / 4u) * (height / 4u); ++block) {
        stream::write_symbol(luma_code, static_cast<uint8_t>((block * 7 + block / 5) % 32), bits);
        if (version != stream::version_1_1) bits.put_bits(1, 1);  // mode 0
    }
    bits.put_bits(0, 24);
    return make_record(version, {.colour_mode = 1, .start_luma = 100, .width = width, .height = height}, bits.bytes);
}

TEST(Screen, EveryVersionIsDecodedWithItsOwnTables) {
    for (uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        SCOPED_TRACE(::testing::Message() << "version " << std::hex << int{version});
        const Bytes record = grey_frame_of_version(version, 96, 64);
        for (uint16_t mode : {0x101, 0x111}) expect_last_frame_shown(record, record, mode, false, false, 64);
        expect_last_frame_shown(record, record, 0x101, true, true, 64);
    }
}

}  // namespace
}  // namespace kaz::player::testing

namespace kaz::player::testing {
namespace {

TEST(Screen, LargeFramesComeThroughTheRingRefills) {
    // Records of several hundred KB pass through the 16 KB ring between strips.
    const Bytes first = encoded_record(1024, 768, 0, 3);
    const Bytes second = encoded_record(1024, 768, 0, 4);
    ASSERT_GT(second.size(), 4u * 16384u);
    expect_last_frame_shown(concat({first, second}), second, 0x105, false, false, 64);
    expect_last_frame_shown(concat({first, second}), second, 0x117, false, false, 4);
}

}  // namespace
}  // namespace kaz::player::testing
