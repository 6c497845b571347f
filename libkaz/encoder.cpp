// kaz::Encoder: the converter's frame path (colour conversion, frame encoder)
// over a picture in memory instead of a bitmap file.
#include <algorithm>
#include <array>
#include <memory>
#include <cstring>
#include <string>

#include "converter/colour_conversion.h"
#include "encoder/frame_encoder.h"
#include "encoder/luma_coder.h"
#include "encoder/quality_settings.h"
#include "libkaz/library_internal.h"

namespace kaz {

using library::check_picture;
using library::failure;
using library::convert_blocks;
using library::load_strip;

namespace {

// Blocks are 4 x 4 pixels, and a strip is one row of blocks, so four pixel rows.
constexpr unsigned block_side = 4;

bool known_layout(RgbLayout layout) { return static_cast<unsigned>(layout) <= static_cast<unsigned>(RgbLayout::bgra32); }

// A stride of 0 means rows without padding: a bgr24 picture 320 wide then has rows 960 bytes
// apart. The width is widened before the multiplication.
std::size_t row_stride(const PictureView& p) {
    return p.stride != 0 ? p.stride : std::size_t{p.width} * bytes_per_pixel(p.layout);
}

}  // namespace

// The layout is checked first because row_stride and bytes_per_pixel need a known one. The
// functions below that read pixels make no checks of their own, so a picture must pass here before
// it reaches them.
Result library::check_picture(const PictureView& p) {
    if (!known_layout(p.layout)) return failure(Status::invalid_argument, "unknown pixel layout");
    if (p.width % block_side != 0 || p.height % block_side != 0) {
        return failure(Status::invalid_argument, "picture of " + std::to_string(p.width) + " x " +
                                                     std::to_string(p.height) +
                                                     ": width and height must be multiples of 4");
    }
    if (p.width > max_encode_side || p.height > max_encode_side) {
        return failure(Status::invalid_argument, "picture of " + std::to_string(p.width) + " x " +
                                                     std::to_string(p.height) + " is larger than 1024 x 1024");
    }
    // An empty picture has nothing to read, so it passes with a null pointer and any stride.
    if (p.width != 0 && p.height != 0) {
        if (p.pixels == nullptr) return failure(Status::invalid_argument, "no pixels");
        // A longer stride is fine: the bytes after each row are skipped. A stride of 0 has already
        // become the exact row length here.
        if (row_stride(p) < std::size_t{p.width} * bytes_per_pixel(p.layout)) {
            return failure(Status::invalid_argument, "row stride shorter than a row");
        }
    }
    return {};
}

namespace {

// kazmake's quality steps from its defaults: "+" q times, or "-" -q times.
encoder::QualitySettings quality_for(int steps) {
    encoder::QualitySettings q;
    // At most one of the two loops runs: 2 steps finer for 2, 3 steps coarser for -3, and the
    // defaults unchanged for 0.
    for (int i = 0; i < steps; ++i) encoder::step_finer(q);
    for (int i = 0; i > steps; --i) encoder::step_coarser(q);
    return q;
}

}  // namespace

void library::load_strip(const PictureView& p, unsigned strip, converter::StripRows& rows) {
    const std::size_t stride = row_stride(p);
    const unsigned in_bpp = bytes_per_pixel(p.layout);
    const bool red_first = p.layout == RgbLayout::rgb24 || p.layout == RgbLayout::rgba32;
    for (unsigned r = 0; r < block_side; ++r) {
        // Strip 2 with r = 1 is pixel row 9. The product is formed in size_t, and the strip must
        // lie within the picture.
        const uint8_t* in = p.pixels + (std::size_t{strip} * block_side + r) * stride;
        uint8_t* out = rows.rows[r].data();
        if (p.layout == RgbLayout::bgr24) {
            std::memcpy(out, in, std::size_t{p.width} * 3);  // the bitmap reader's order already
            continue;
        }
        // The input advances by 3 or 4 bytes and the output by 3, so the fourth byte of a 32-bit
        // pixel is dropped.
        for (uint32_t x = 0; x < p.width; ++x, in += in_bpp, out += 3) {
            out[0] = red_first ? in[2] : in[0];
            out[1] = in[1];
            out[2] = red_first ? in[0] : in[2];
        }
    }
}

void library::convert_bgr24_blocks(const PictureView& p, unsigned strip, unsigned first, unsigned count,
                                   encoder::BlockPlanes* planes) {
    constexpr std::size_t block_bytes = block_side * 3;
    const std::size_t stride = row_stride(p);
    // Each block is 12 bytes wide, so strip 3, block 5 starts at pixel row 12, byte 60 of the row.
    const uint8_t* at = p.pixels + std::size_t{strip} * block_side * stride + first * block_bytes;
    // The rows are handed over as four pointers because the stride may leave gaps between them.
    const uint8_t* const rows[converter::strip_rows] = {at, at + stride, at + 2 * stride, at + 3 * stride};
    converter::convert_bgr24_rows(rows, count * block_bytes, static_cast<uint16_t>(count), planes);
}

// Blocks `first` to `first + count - 1` of strip `strip` into planes[0] to
// planes[count - 1].  Pixels in the bitmap reader's order are converted
// straight from the caller's rows; the other orders are brought into it in
// `scratch` first.
void library::convert_blocks(const converter::ColourTables& colours, const PictureView& p, unsigned strip, unsigned first,
                    unsigned count, converter::StripRows& scratch, encoder::BlockPlanes* planes) {
    if (p.layout == RgbLayout::bgr24) {
        convert_bgr24_blocks(p, strip, first, count, planes);
        return;
    }
    // The whole strip is rearranged even when a single block is wanted, so the blocks below are
    // indexed from the strip's left edge.
    load_strip(p, strip, scratch);
    // convert_strip is given no starting block, so it serves only runs from block 0. Other runs go
    // block by block, reading block first + i but writing planes[i].
    if (first == 0) {
        converter::convert_strip(colours, scratch, static_cast<uint16_t>(count), converter::PixelFormat::bgr24, planes);
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        converter::convert_block(colours, scratch, static_cast<uint16_t>(first + i), converter::PixelFormat::bgr24,
                                 planes[i]);
    }
}

namespace {

// quality_for takes one step per unit of quality without a limit of its own, so the range is
// enforced before it is called.
Result check_settings(const EncodeSettings& settings) {
    if (settings.quality < -3 || settings.quality > 3) {
        return failure(Status::invalid_argument, "quality " + std::to_string(settings.quality) + " is outside -3 to +3");
    }
    return {};
}

// What a frame is coded with: the converter's tables, the frame encoder, and
// room for one strip's blocks.
struct FrameTools {
    converter::ColourTables colours;
    encoder::FrameEncoder frames;
    converter::StripRows rows;  // pixels in another order, rearranged
    // The array is sized for the widest picture, 1024 / 4 = 256 blocks. check_picture's limit on
    // the width is what keeps encode_frame inside it.
    std::array<encoder::BlockPlanes, max_encode_side / block_side> planes;  // one strip's blocks
    FrameTools() { converter::build_colour_tables(colours); }
};

// The frame loop of both encode() calls.  `strip_at(strip, view, view_strip)`
// gives the view holding strip `strip` and which strip of that view it is.
template <class StripAt>
Result encode_frame(FrameTools& s, uint32_t width, uint32_t height, const EncodeSettings& settings,
                    std::vector<uint8_t>& record, EncodeInfo* info, StripAt&& strip_at) {
    encoder::FrameEncoder& e = s.frames;
    // The luma sum links frames that are encoded by separate calls: the next_previous_luma_sum
    // reported for one frame is meant as previous_luma_sum for the next.
    e.set_previous_luma_sum(settings.previous_luma_sum);
    e.begin_frame(width, height, settings.grey, settings.frame_time, quality_for(settings.quality));
    // Set before the loop so that the count is there even if a strip fails.
    if (info != nullptr) info->strip_count = e.strip_count();
    uint32_t largest = 0, largest_strip = 0;
    for (unsigned strip = 0; strip < e.strip_count(); ++strip) {
        PictureView view;
        unsigned view_strip = 0;
        // Leaving here, or on a failed strip check below, never touches record, which both
        // encode() calls have already cleared.
        if (Result got = strip_at(strip, view, view_strip); !got) return got;
        // view_strip locates the pixels while strip counts through the frame. They differ when the
        // source hands over one strip at a time.
        convert_blocks(s.colours, view, view_strip, 0, e.blocks_per_strip(), s.rows, s.planes.data());
        e.begin_strip();
        // Measured between begin_strip and end_strip, so anything those two calls write is not
        // part of the strip's byte count.
        const uint32_t start = e.bit_writer().position();
        for (unsigned block = 0; block < e.blocks_per_strip(); ++block) e.encode_block(s.planes[block]);
        const uint32_t bytes = e.bit_writer().position() - start;
        // The strict comparison keeps the earlier of two equally large strips.
        if (bytes > largest) {
            largest = bytes;
            largest_strip = strip;
        }
        // Updated before the strip is checked, so after a failure the figures include the strip
        // that failed.
        if (info != nullptr) {
            info->largest_strip_bytes = largest;
            info->largest_strip = largest_strip;
        }
        const encoder::StripCheck check = e.end_strip();
        if (check != encoder::StripCheck::ok) {
            if (info != nullptr) info->failed_strip = strip;
            // Strip 5 is reported as pixel rows 20 to 23.
            const std::string where = "strip " + std::to_string(strip) + " (pixel rows " +
                                      std::to_string(strip * block_side) + " to " +
                                      std::to_string(strip * block_side + 3) + ")";
            if (check == encoder::StripCheck::strip_too_large) {
                return failure(Status::strip_too_large,
                               where + " takes " + std::to_string(bytes) + " bytes, more than the " +
                                   std::to_string(strip_byte_limit) +
                                   " that fit half the player's input ring; try a coarser quality");
            }
            return failure(Status::frame_buffer_full,
                           where + ": the record outgrows the encoder's frame buffer; try a coarser quality");
        }
    }
    // The record is finished first and copied out after, and only when every strip has passed its
    // check.
    e.finish_frame();
    record.assign(e.record().begin(), e.record().end());
    if (info != nullptr) {
        info->record_length = e.record_length();
        info->strip_count = e.strip_count();
        info->next_previous_luma_sum = e.previous_luma_sum();
    }
    return Result{};
}

}  // namespace

// encode_frame takes the base FrameTools, so a function local to this file can work on the state
// without naming the nested type.
struct Encoder::State : FrameTools {};

Encoder::Encoder() : state_(library::make_state<State>()) {}
Encoder::~Encoder() = default;
Encoder::Encoder(Encoder&&) noexcept = default;
Encoder& Encoder::operator=(Encoder&&) noexcept = default;

Result Encoder::encode(const PictureView& picture, const EncodeSettings& settings, std::vector<uint8_t>& record,
                       EncodeInfo* info) {
    return library::guarded([&]() -> Result {
        // The outputs are reset before anything can fail, so no caller finds the previous frame's
        // record after an error.
        record.clear();
        if (info != nullptr) *info = EncodeInfo{};
        if (!state_) return library::no_state();
        if (Result checked = check_picture(picture); !checked) return checked;
        if (Result checked = check_settings(settings); !checked) return checked;
        return encode_frame(*state_, picture.width, picture.height, settings, record, info,
                            [&](unsigned strip, PictureView& view, unsigned& view_strip) {
                                // Each strip gets the whole picture as its view, so the strip
                                // number is the same in both.
                                view = picture;
                                view_strip = strip;
                                return Result{};
                            });
    });
}

// Asks the source for strips from the top down, once each, stopping at the first failure, so the
// full picture need never be in memory.
Result Encoder::encode(uint32_t width, uint32_t height, StripSource& strips, const EncodeSettings& settings,
                       std::vector<uint8_t>& record, EncodeInfo* info) {
    return library::guarded([&]() -> Result {
        record.clear();
        if (info != nullptr) *info = EncodeInfo{};
        if (!state_) return library::no_state();
        // The sizes are checked as a picture's, with pixels yet to come.
        static const uint8_t none = 0;
        // The address of none only satisfies the test for missing pixels; check_picture compares
        // the pointer and reads nothing through it. Stride 0 and bgr24 pass the remaining tests.
        if (Result checked = check_picture({&none, width, height, 0, RgbLayout::bgr24}); !checked) return checked;
        if (Result checked = check_settings(settings); !checked) return checked;
        return encode_frame(*state_, width, height, settings, record, info,
                            [&](unsigned strip, PictureView& view, unsigned& view_strip) -> Result {
                                // The view starts at the strip itself, so its own strip number is
                                // 0 whatever the frame's is.
                                view_strip = 0;
                                if (!strips.fill(strip, view)) {
                                    return failure(Status::invalid_argument,
                                                   "strip " + std::to_string(strip) + " could not be made");
                                }
                                // The number of blocks read per strip comes from the frame's
                                // width, so a narrower view would be read past its rows, and fewer
                                // than four rows would not fill a strip.
                                if (view.width != width || view.height < block_side) {
                                    return failure(Status::invalid_argument,
                                                   "strip " + std::to_string(strip) + " has the wrong size");
                                }
                                // The view need not be a whole number of strips high.
                                PictureView rows = view;
                                // Cut to the four rows in use, so that a view of, say, 6 rows is
                                // not refused as no multiple of 4. The layout, pointer and stride
                                // are still checked.
                                rows.height = block_side;
                                return check_picture(rows);
                            });
    });
}

// Finds the sum from the last block's pixels alone, without encoding the frame. A result of 0 does
// not prove failure, since a settings value of 0 can be passed through unchanged.
uint32_t next_previous_luma_sum(const PictureView& picture, const EncodeSettings& settings) try {
    if (!check_picture(picture) || settings.quality < -3 || settings.quality > 3) return 0;
    // The luma coder keeps the sum of every block below this detail level.
    if (quality_for(settings.quality).detail_level >= encoder::luma_always_tested_detail_level) {
        return settings.previous_luma_sum;
    }
    // Must come before the subtractions below: with a side of 0 they would wrap round to a huge
    // block number.
    if (picture.width == 0 || picture.height == 0) return settings.previous_luma_sum;
    encoder::BlockPlanes planes;
    // encode_frame goes down the strips and left to right within each, so the bottom right block
    // is coded last. In a 640 x 480 picture that is strip 119, block 159.
    const unsigned last_strip = picture.height / block_side - 1;
    const unsigned last_block = picture.width / block_side - 1;
    if (picture.layout == RgbLayout::bgr24) {
        // Straight from the caller's rows: no tables, nothing allocated.
        library::convert_bgr24_blocks(picture, last_strip, last_block, 1, &planes);
    } else {
        converter::ColourTables colours;
        converter::build_colour_tables(colours);
        // The strip buffer goes on the heap rather than the stack; running out of memory here ends
        // in the handler below, which returns 0.
        auto rows = std::make_unique<converter::StripRows>();
        convert_blocks(colours, picture, last_strip, last_block, 1, *rows, &planes);
    }
    uint32_t sum = 0;
    for (uint8_t y : planes.y) sum += y;
    return sum;
} catch (...) {
    return 0;  // only out of memory for a message
}

}  // namespace kaz
