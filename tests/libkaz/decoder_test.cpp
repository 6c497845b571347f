// kaz::Decoder against the player's frame decoding: the same planes, the same
// pixels in every variant, the colours the screen shows, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "display/palette.h"
#include "pictures.h"
#include "platform/page_rgb.h"
#include "stream/record.h"

namespace kaz {
namespace {

using testing::make_picture;
using testing::TestPicture;

// Encodes pictures or builds records byte by byte, decodes them with kaz::Decoder and holds the
// results against decoder::FrameDecoder, the display palette and colour conversions, or the
// encoder's own figures. Two helpers supply the input: sample_record gives a well-formed encoded
// record, made_record one whose length, size and header can disagree. The first test casts the
// variants in this table to the player's OutputVariant, so the two enumerations have to keep the
// same values.
constexpr PixelVariant all_variants[] = {PixelVariant::palette_colour,         PixelVariant::grey,
                                         PixelVariant::high_colour,            PixelVariant::palette_colour_doubled,
                                         PixelVariant::grey_doubled,           PixelVariant::high_colour_doubled};

// The check is EXPECT_TRUE because GoogleTest's ASSERT macros return without a value and cannot
// stand in a function that returns one. After a failed encode the test goes on with whatever the
// encoder left in the record.
std::vector<uint8_t> sample_record(int quality = 2, bool grey = false) {
    Encoder encoder;
    std::vector<uint8_t> record;
    EXPECT_TRUE(encoder.encode(make_picture(40, 28, testing::natural).view(), {.quality = quality, .grey = grey},
                               record));
    return record;
}

TEST(Decoder, PlanesAndPixelsAreThePlayersInEveryVariant) {
    for (const bool grey : {false, true}) {
        const std::vector<uint8_t> record = sample_record(2, grey);
        Decoder decoder;
        decoder::FrameDecoder player;
        // The player is told the version before it decodes; kaz::Decoder is handed the record
        // alone and has to report the version itself in info.
        ASSERT_TRUE(player.set_version(format_3_0));

        Planes planes;
        FrameInfo info;
        ASSERT_TRUE(decoder.decode_planes(record, planes, &info));
        decoder::FramePlanes expected;
        // Planes only, with no surface; the loop below asks the same player for a surface and no
        // planes, so both kinds of output are compared separately.
        ASSERT_EQ(player.decode_record(record, &expected, decoder::OutputVariant::palette_colour, nullptr),
                  decoder::FrameStatus::decoded);
        EXPECT_EQ(planes.width, 40u);
        EXPECT_EQ(planes.height, 28u);
        EXPECT_EQ(planes.y, expected.y);
        EXPECT_EQ(planes.u, expected.u);
        EXPECT_EQ(planes.v, expected.v);
        EXPECT_EQ(info.version, format_3_0);
        EXPECT_EQ(info.record_length, record.size());
        EXPECT_EQ(info.header.colour_mode, grey ? 1 : 2);
        // A strip is four rows high, so 28 rows make 7 strips.
        EXPECT_EQ(info.strip_count, 7u);

        for (PixelVariant variant : all_variants) {
            SCOPED_TRACE(int(variant));
            Pixels pixels;
            ASSERT_TRUE(decoder.decode_pixels(record, variant, pixels));
            decoder::Surface surface;
            ASSERT_EQ(player.decode_record(record, nullptr, static_cast<decoder::OutputVariant>(variant), &surface),
                      decoder::FrameStatus::decoded);
            EXPECT_EQ(pixels.width, surface.width);
            EXPECT_EQ(pixels.height, surface.height);
            EXPECT_EQ(pixels.pitch, surface.pitch);
            EXPECT_EQ(pixels.bytes_per_pixel, bytes_per_pixel(variant));
            EXPECT_EQ(pixels.bytes, surface.bytes);
            // Doubled variants are 80 pixels wide, the others 40. This holds the width against the
            // picture itself, not just against the player's surface.
            EXPECT_EQ(pixels.width, 40u * (is_doubled(variant) ? 2 : 1));
        }
    }
}

TEST(Decoder, ImagesShowThePlayersScreenColours) {
    const std::vector<uint8_t> record = sample_record();
    Decoder decoder;
    for (PixelVariant variant : all_variants) {
        SCOPED_TRACE(int(variant));
        Pixels pixels;
        Image image, rgba;
        // One decode call fills pixels and image together, so the indices or 565 values in pixels
        // can be checked against the colours in image. The separate decode_image call below covers
        // the 32-bit layout.
        DecodeTargets targets{.pixels = &pixels, .image = &image, .variant = variant};
        ASSERT_TRUE(decoder.decode(record, targets));
        ASSERT_TRUE(decoder.decode_image(record, variant, RgbLayout::bgra32, rgba));
        // Both images are tightly packed, 3 or 4 bytes a pixel. The sizes are asserted before the
        // pixel loop because it indexes the bytes without further checks.
        ASSERT_EQ(image.bytes.size(), std::size_t{pixels.width} * pixels.height * 3);
        ASSERT_EQ(rgba.bytes.size(), std::size_t{pixels.width} * pixels.height * 4);

        // The DAC as the card holds it, through the card's own conversions.
        display::PaletteTable table;
        display::build_palette(is_grey(variant), table);
        std::array<uint8_t, 768> dac;
        std::copy(table.rgb.begin(), table.rgb.end(), dac.begin());
        const std::array<uint32_t, 256> screen = platform::dac_colours(dac);
        EXPECT_EQ(palette_for(variant).rgb, screen);
        EXPECT_EQ(palette_for(variant).dac, dac);
        for (std::size_t i = 0; i < std::size_t{pixels.width} * pixels.height; ++i) {
            // One-byte variants hold an index into the 256 screen colours. Two-byte variants hold
            // a 565 value with the low byte first: bytes 0x1F, 0xF8 make 0xF81F. The shift binds
            // tighter than the bitwise or, so only the second byte is moved up.
            const uint32_t expected =
                pixels.bytes_per_pixel == 1
                    ? screen[pixels.bytes[i]]
                    : platform::rgb565_to_rgb(static_cast<uint16_t>(pixels.bytes[2 * i] | pixels.bytes[2 * i + 1] << 8));
            // Both images are brought to red << 16 | green << 8 | blue, the form of the expected
            // colour. The first layout stores red at byte 0, bgra32 at byte 2, which is why the
            // indices run in opposite directions.
            const uint32_t got = uint32_t{image.bytes[3 * i]} << 16 | image.bytes[3 * i + 1] << 8 | image.bytes[3 * i + 2];
            const uint32_t got_bgra = uint32_t{rgba.bytes[4 * i + 2]} << 16 | rgba.bytes[4 * i + 1] << 8 | rgba.bytes[4 * i];
            // ASSERT stops at the first wrong pixel; EXPECT would print a message for each one of
            // a wrong image.
            ASSERT_EQ(got, expected) << "pixel " << i;
            ASSERT_EQ(got_bgra, expected) << "pixel " << i;
            ASSERT_EQ(rgba.bytes[4 * i + 3], 255) << "pixel " << i;
        }
    }
    EXPECT_EQ(variant_for_mode(0x101, false, false), PixelVariant::palette_colour);
    EXPECT_EQ(variant_for_mode(0x105, true, true), PixelVariant::grey_doubled);
    // The grey flag is set here and the result is still high_colour: grey selects a variant of its
    // own only in the palette modes.
    EXPECT_EQ(variant_for_mode(0x117, true, false), PixelVariant::high_colour);
    EXPECT_EQ(variant_for_mode(0x111, false, true), PixelVariant::high_colour_doubled);
}

TEST(Decoder, StripSizesAreTheEncodersAndFlagTheHalfRingLimit) {
    Encoder encoder;
    Decoder decoder;
    std::vector<uint8_t> record;
    for (int quality : {-3, 0, 3}) {
        const TestPicture p = make_picture(1024, 12, testing::noise);
        EncodeInfo encoded;
        const Result r = encoder.encode(p.view(), {.quality = quality}, record, &encoded);
        // Noise may take more than a strip is allowed at some quality. That refusal is accepted
        // and the quality passed over, but no other failure is.
        if (!r) {
            ASSERT_EQ(r.status, Status::strip_too_large);
            continue;
        }
        FrameInfo measured;
        ASSERT_TRUE(decoder.measure(record, measured));
        std::vector<uint32_t> strips;
        // Only the strip sizes are requested, with no planes, pixels or image as a target.
        ASSERT_TRUE(decoder.decode(record, {.strip_bytes = &strips}));
        ASSERT_EQ(strips.size(), 3u);
        // largest_strip is an index into the strips, so the list from decode must hold at that
        // place the size that measure reported.
        EXPECT_EQ(strips[measured.largest_strip], measured.largest_strip_bytes);
        EXPECT_EQ(measured.largest_strip_bytes, encoded.largest_strip_bytes) << quality;
        EXPECT_EQ(measured.largest_strip, encoded.largest_strip) << quality;
        EXPECT_EQ(measured.strip_count, 3u);
        EXPECT_TRUE(measured.fits_player_ring());
    }
    // A strip beyond the half ring, made by hand: in version 2.0 zero bits
    // read as escapes of 21 bits each, so a zero bitstream 4096 wide takes
    // some 8,400 bytes a strip.
    std::vector<uint8_t> wide(24000, 0);
    const uint32_t length = static_cast<uint32_t>(wide.size());
    // The record is laid out as magic at 0, length at 4, the 12-byte header at 8, the bitstream
    // from 20, and the length once more in the last 4 bytes. Two strips of some 8,400 bytes need
    // about 16,800, which fits in the 23,976 bytes between header and trailer.
    stream::write_magic(std::span<uint8_t, 4>(wide.data(), 4), format_2_0);
    stream::write_le32(std::span<uint8_t, 4>(wide.data() + 4, 4), length);
    stream::FrameHeader h;
    h.width = 4096;
    h.height = 8;
    stream::serialise_frame_header(h, std::span<uint8_t, 12>(wide.data() + 8, 12));
    stream::write_le32(std::span<uint8_t, 4>(wide.data() + length - 4, 4), length);
    FrameInfo info;
    ASSERT_TRUE(decoder.measure(wide, info));
    EXPECT_EQ(info.strip_count, 2u);
    EXPECT_GT(info.largest_strip_bytes, strip_byte_limit);
    EXPECT_LT(info.largest_strip_bytes, 16384u);
    // measure succeeds on such a record and reports the excess through fits_player_ring, so
    // callers have to ask for it; a true result alone does not mean that the strips fit.
    EXPECT_FALSE(info.fits_player_ring());
}

// A hand-made record: `length` as record_length, the header, `size` bytes in all.
std::vector<uint8_t> made_record(uint8_t version, uint32_t length, std::size_t size, stream::FrameHeader header) {
    std::vector<uint8_t> r(size, 0);
    // Each field is written only if the buffer can hold it, so a size of 8 gives the magic and the
    // length and nothing after them.
    if (size >= 4) stream::write_magic(std::span<uint8_t, 4>(r.data(), 4), version);
    if (size >= 8) stream::write_le32(std::span<uint8_t, 4>(r.data() + 4, 4), length);
    if (size >= 20) stream::serialise_frame_header(header, std::span<uint8_t, 12>(r.data() + 8, 12));
    // The trailer goes where the claimed length ends, not where the buffer ends. A length below 24
    // would put it over the header, and one beyond size would write outside the buffer, so in both
    // cases it is left out.
    if (size >= 24 && length >= 24 && length <= size) {
        stream::write_le32(std::span<uint8_t, 4>(r.data() + length - 4, 4), length);
    }
    return r;
}

TEST(Decoder, ABitstreamThatOverrunsItsRecordReadsOnAsThePlayerDoes) {
    // A 64 x 64 frame in a record of 28 bytes, then a whole record.
    stream::FrameHeader big;
    big.width = big.height = 64;
    std::vector<uint8_t> file = made_record(format_3_0, 28, 28, big);
    // Byte 20 is the first of the bitstream. Only 4 bytes lie between the header and the trailer,
    // far too few for the 16 strips of a 64 x 64 frame, so decoding has to run on into the trailer
    // and the record behind it.
    file[20] = 0x5A;
    const std::vector<uint8_t> next = sample_record();
    file.insert(file.end(), next.begin(), next.end());

    decoder::FrameDecoder player;
    ASSERT_TRUE(player.set_version(format_3_0));
    decoder::Surface surface;
    // The player takes the bytes from after the 8-byte prefix, with the record length given
    // separately. The span reaches to the end of the file, which is what lets it read on past the
    // 28 bytes.
    ASSERT_EQ(player.decode(decoder::RecordBytes{std::span<const uint8_t>(file).subspan(8), 28}, nullptr, nullptr,
                            decoder::OutputVariant::high_colour, &surface),
              decoder::FrameStatus::decoded);
    Decoder decoder;
    Pixels read_on, alone;
    ASSERT_TRUE(decoder.decode_pixels(file, PixelVariant::high_colour, read_on));
    EXPECT_EQ(read_on.bytes, surface.bytes);
    // Cut off at 28 bytes the record still decodes, but to other pixels. This shows that the bytes
    // behind the record do shape the picture and that the comparison above is a real one.
    ASSERT_TRUE(decoder.decode_pixels(std::span<const uint8_t>(file).first(28), PixelVariant::high_colour, alone));
    EXPECT_NE(alone.bytes, surface.bytes);
}

TEST(Decoder, RefusesWhatIsNotARecordAndSkipsWhatThePlayerSkips) {
    stream::FrameHeader small;
    small.width = small.height = 4;
    stream::FrameHeader skipped = small;
    skipped.colour_mode = 3;
    skipped.frame_time = 99;
    stream::FrameHeader huge = small;
    huge.width = 8192;
    std::vector<uint8_t> letters = made_record(format_3_0, 27, 27, small);
    letters[1] = 'B';
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        Status status;
    };
    // Each entry departs from a 4 x 4 record in one respect. A length of 12 is bad in itself,
    // while 40 is a possible length with too few bytes behind it, hence bad_length for one and
    // truncated for the other.
    const Case cases[] = {
        {"empty", {}, Status::truncated},
        {"prefix only", made_record(format_3_0, 27, 8, small), Status::truncated},
        {"not KAZ", letters, Status::bad_magic},
        {"version 2.1", made_record(0x21, 27, 27, small), Status::unknown_version},
        {"length below 24", made_record(format_3_0, 12, 27, small), Status::bad_length},
        {"length beyond the bytes", made_record(format_3_0, 40, 27, small), Status::truncated},
        {"colour mode 3", made_record(format_3_0, 27, 27, skipped), Status::skipped_record},
        {"8192 wide", made_record(format_3_0, 27, 27, huge), Status::too_large},
        {"version 1.1", made_record(format_1_1, 40, 40, small), Status::ok},
        {"version 2.0", made_record(format_2_0, 40, 40, small), Status::ok},
    };
    Decoder decoder;
    for (const Case& c : cases) {
        Pixels pixels;
        FrameInfo info;
        const Result r = decoder.decode_pixels(c.record, PixelVariant::palette_colour, pixels, &info);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.message;
        EXPECT_EQ(r.message.empty(), c.status == Status::ok) << c.what;
        if (c.status == Status::skipped_record) {
            // A skipped record still has its header reported, so a caller can read the frame time
            // of a frame that yields no pixels.
            EXPECT_EQ(info.header.frame_time, 99) << c.what;
        }
    }
    // A wrong trailer plays as the player plays it.
    std::vector<uint8_t> record = sample_record();
    // Flips the lowest bit of the trailer's last byte, so the two lengths in the record no longer
    // agree.
    record.back() ^= 1;
    Planes planes;
    EXPECT_TRUE(decoder.decode_planes(record, planes));
    Pixels pixels;
    // The same record has just decoded to planes, so the variant outside the enumeration is the
    // reason for this refusal.
    EXPECT_EQ(decoder.decode_pixels(record, static_cast<PixelVariant>(6), pixels).status, Status::invalid_argument);
}

}  // namespace
}  // namespace kaz
