// The picture the window shows: the visible page through the DAC or as 5-6-5.
#include "platform/page_rgb.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "platform/sdl_window.h"

#ifdef KAZ_WINDOW
#include <SDL_keycode.h>
#endif

namespace kaz::platform {
namespace {

TEST(PageRgb, DacValuesWidenFromSixBitsToEight) {
    // The pairs fit v * 4 + v / 16: 16 gives 64 + 1 = 65 and 62 gives 248 + 3 = 251. Multiplying
    // by 4 alone would leave full brightness at 252 and white slightly grey.
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {1, 4}, {16, 65}, {32, 130}, {62, 251}, {63, 255}};
    for (auto [six, eight] : cases) EXPECT_EQ(dac_to_8bit(six), eight) << int{six};
}

TEST(PageRgb, FiveSixFiveWidensEachField) {
    // 0x0821 has the lowest bit of each field set: bit 11 for red, bit 5 for green and bit 0 for
    // blue. One step of a five-bit field widens to 8 and one step of the six-bit green to 4, hence
    // 0x080408.
    const std::pair<uint16_t, uint32_t> cases[] = {
        {0x0000, 0x000000}, {0xFFFF, 0xFFFFFF}, {0xF800, 0xFF0000}, {0x07E0, 0x00FF00},
        {0x001F, 0x0000FF}, {0x0821, 0x080408},  // the lowest step of each field
    };
    for (auto [pixel, rgb] : cases) EXPECT_EQ(rgb565_to_rgb(pixel), rgb) << std::hex << pixel;
}

TEST(PageRgb, EightBitPageFromTheDisplayStartThroughTheDac) {
    // A 4 x 2 screen on lines of 8 bytes; the display start at pixel 2 of line 1.
    std::vector<uint8_t> memory(8 * 4, 0);
    // Each byte holds its own address, so a pixel's colour tells which byte it was read from.
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i);
    std::array<uint8_t, 768> dac{};
    for (int i = 0; i < 256; ++i) {
        // The mask keeps the value within the DAC's six bits. It loses nothing here, since the
        // indices on screen go no higher than 21.
        dac[i * 3] = static_cast<uint8_t>(i & 0x3F);  // red carries the index
        dac[i * 3 + 2] = 63;
    }
    VisiblePage page{memory.data(), memory.size(), 8, 2, 1, 4, 2, 8, &dac};
    std::vector<uint32_t> rgb;
    convert_visible_page(page, rgb);
    auto colour = [](uint8_t index) { return uint32_t{dac_to_8bit(index)} << 16 | 0xFF; };
    // The first pixel is at 1 * 8 + 2 = 10. The second line starts 8 bytes further on, at 18, and
    // not right after the 4 visible pixels.
    EXPECT_EQ(rgb, (std::vector<uint32_t>{colour(10), colour(11), colour(12), colour(13),  //
                                          colour(18), colour(19), colour(20), colour(21)}));
}

TEST(PageRgb, SixteenBitPageLittleEndianAndBlackBeyondMemory) {
    // 2 x 2 screen, 4 bytes a line, start at line 1: the second line runs past memory.
    const std::vector<uint8_t> memory = {0, 0, 0, 0, 0x00, 0xF8, 0xE0, 0x07};
    // The first line starts at byte 4: 00 F8 reads as 0xF800, red, and E0 07 as 0x07E0, green. The
    // second would start at byte 8, which is the size of the memory, so its pixels come out black.
    // Pixels of 16 bits carry their own colour, so no DAC is given.
    VisiblePage page{memory.data(), memory.size(), 4, 0, 1, 2, 2, 16, nullptr};
    std::vector<uint32_t> rgb;
    convert_visible_page(page, rgb);
    EXPECT_EQ(rgb, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0, 0}));
}

TEST(PageRgb, ReadsTheCardsVisiblePage) {
    SvgaCard card;
    // The mode has to be set first, as the size and depth checked below come from it.
    ASSERT_EQ(card.set_mode(0x111), vesa_ok);
    uint8_t* window = card.video_window(0xA000);
    ASSERT_NE(window, nullptr);
    window[0] = 0x1F;  // first pixel pure blue
    window[1] = 0x00;
    const VisiblePage page = visible_page_of(card);
    EXPECT_EQ(page.width, 640);
    EXPECT_EQ(page.height, 480);
    EXPECT_EQ(page.bits_per_pixel, 16);
    std::vector<uint32_t> rgb;
    convert_visible_page(page, rgb);
    ASSERT_EQ(rgb.size(), 640u * 480u);
    EXPECT_EQ(rgb[0], 0x0000FFu);
    // The second pixel was not written, so this relies on the mode set leaving the screen memory
    // black.
    EXPECT_EQ(rgb[1], 0u);
}

#ifdef KAZ_WINDOW
TEST(WindowKeys, KeyPressesBecomeBiosKeys) {
    struct Case {
        WindowKey press;
        bool gives;
        BiosKey key;
    };
    const Case cases[] = {
        {{SDLK_ESCAPE}, true, key_escape},
        {{SDLK_q}, true, {0x10, 'q'}},
        {{SDLK_q, true}, true, {0x10, 'Q'}},
        {{SDLK_q, false, true}, true, {0x10, 'Q'}},  // caps lock
        {{SDLK_q, true, true}, true, {0x10, 'q'}},   // shift undoes caps lock
        {{SDLK_p}, true, {0x19, 'p'}},
        {{SDLK_x, true}, true, {0x2D, 'X'}},
        {{SDLK_UP}, true, key_up},
        {{SDLK_KP_8}, true, key_up},
        {{SDLK_KP_2}, true, key_down},
        {{SDLK_KP_4}, true, key_left},
        {{SDLK_RIGHT}, true, key_right},
        {{SDLK_KP_6}, true, key_right},
        {{SDLK_c, false, false, true}, true, {0x2E, 0x03}},  // Ctrl+C
        {{SDLK_LSHIFT}, false, {}},
    };
    for (const Case& c : cases) {
        // The fill value is one that no row expects, so a call that returns true without filling
        // in the key fails the comparisons below.
        BiosKey key{0xEE, 0xEE};
        // The table's flags are shift, caps lock and Ctrl, in that order. Ctrl+C keeps the scan
        // code of C, 0x2E, but its character is 3, the letter's place in the alphabet.
        ASSERT_EQ(bios_key_for(c.press, key), c.gives) << c.press.symbol;
        if (!c.gives) continue;
        EXPECT_EQ(key.scan_code, c.key.scan_code) << c.press.symbol;
        EXPECT_EQ(key.character, c.key.character) << c.press.symbol;
    }
}
#endif

}  // namespace
}  // namespace kaz::platform
