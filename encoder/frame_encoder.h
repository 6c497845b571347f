// The frame encoder: builds one version 3.0 frame record at a time in a frame
// buffer it owns, from the colour-converted 4 by 4 blocks handed in strip by
// strip, block by block.
//
// Record as it is built (offsets in the record, little-endian):
//   0   4  magic "KAZ" 30h
//   4   4  record_length            filled by finish_frame
//   8   2  colour_mode              1 grey; else 2 with chroma modes, else 0
//   10  2  frame_time               milliseconds
//   12  1  reserved                 0
//   13  3  start_luma/u/v           the frame's first values (0 for U, V in grey)
//   16  2  width, 18 2 height       rounded down to multiples of 4
//   20  ..  bitstream
//   L-4 4  trailer                  record_length again
//
// One instance per run; the buffer is allocated once and reused for every
// frame.  Calls per frame:
//   begin_frame; for each strip: begin_strip, encode_block per block,
//   end_strip (refuse the frame unless it says ok); finish_frame; record().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "encoder/bit_writer.h"
#include "stream/block_grammar.h"
#include "encoder/block_planes.h"
#include "encoder/chroma_coder.h"
#include "encoder/luma_coder.h"
#include "encoder/quality_settings.h"
#include "encoder/quantiser.h"
#include "encoder/reconstruction.h"
#include "stream/code_tables.h"

namespace kaz::encoder {

// The whole record of one frame is built here before it is written out.
inline constexpr uint32_t frame_buffer_size = 339968;
// Room kept above the write limit: the largest strip that can follow a passed
// test (256 blocks of at most 422 bits, 13,504 bytes) with the padding, the
// trailer and the bit writer's eight scratch bytes.
inline constexpr uint32_t frame_buffer_headroom = 16384;
inline constexpr uint32_t frame_buffer_limit = frame_buffer_size - frame_buffer_headroom;  // 323,584
// One strip's coded bytes must fit the player's half ring with its
// reader's look-ahead (stream/block_grammar.h).
inline constexpr uint32_t player_ring_half = stream::input_ring_bytes / 2;
inline constexpr uint32_t reader_look_ahead = stream::input_ring_mirror_bytes;
using stream::strip_byte_limit;  // 8,188

// Largest bitmap side the converter accepts.
inline constexpr unsigned max_frame_side = 1024;

inline constexpr uint16_t colour_mode_colour = 0;  // one chroma pair per block
inline constexpr uint16_t colour_mode_grey = 1;    // no chroma at all
inline constexpr uint16_t colour_mode_chroma_modes = 2;

// What end_strip found.  Anything but `ok` means the frame cannot be written;
// the converter stops with "Frame buffer overflow, try lesser quality level.".
enum class StripCheck : uint8_t {
    ok,
    frame_buffer_full,  // the write position reached frame_buffer_limit
    strip_too_large,    // this strip's bytes would not fit the player's half ring
};

// The test end_strip makes, from the write position at the start of the strip
// and the one at its end.  (In both, the byte that holds the next bit.)
StripCheck check_strip(uint32_t strip_start_position, uint32_t position);

// Test hook: told the encoder's own reconstruction of every block (the values
// its predictors walked, rebuilt as the player rebuilds them), in coding order.
class BlockObserver {
public:
    virtual ~BlockObserver() = default;
    virtual void block_coded(unsigned strip, unsigned column, const BlockPlanes& rebuilt) = 0;
};

class FrameEncoder {
public:
    // Copies the quantisation, reconstruction and version 3.0 code tables
    // (built once, for the first encoder) and allocates the frame buffer.
    FrameEncoder();

    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // Starts a record: magic and header (record_length and start values 0),
    // empty bit writer at offset 20, predictors reset.  Width and height are
    // the bitmap's (at most 1024 each); columns and rows beyond the last
    // multiple of 4 are not coded.  A side below 4 gives a frame without
    // blocks.  Larger sides are the caller's to refuse; the encoder never codes
    // more than 1024 of either, so that one strip always fits the headroom.
    void begin_frame(unsigned width, unsigned height, bool grey, uint16_t frame_time,
                     const QualitySettings& quality);

    // Before the first block of every strip.
    void begin_strip();
    // One block, left to right along the strip: chroma (unless grey), then luma.
    void encode_block(const BlockPlanes& block);
    // After the last block of every strip.
    [[nodiscard]] StripCheck end_strip();
    // After the last strip: padding, trailer and record_length.
    void finish_frame();

    // The finished record: the first record_length() bytes of the buffer,
    // valid from finish_frame until the next begin_frame.
    std::span<const uint8_t> record() const { return {buffer_.get(), record_length_}; }
    uint32_t record_length() const { return record_length_; }

    // Block counts of the current frame.
    unsigned blocks_per_strip() const { return blocks_per_strip_; }
    unsigned strip_count() const { return strip_count_; }
    uint16_t colour_mode() const { return colour_mode_; }

    // Kept across blocks, strips and frames (never reset after start-up).
    uint32_t previous_luma_sum() const { return previous_luma_sum_; }
    // For coding frames out of order: the value the frames before would have left.
    void set_previous_luma_sum(uint32_t sum) { previous_luma_sum_ = sum; }

    // Read access for tests and tools.
    const PredictorState& predictors() const { return predictors_; }
    const BitWriter& bit_writer() const { return writer_; }
    const QuantTables& quant_tables() const { return quant_; }
    const stream::EncoderCodeTables& code_tables() const { return codes_; }

    // Optional; nullptr (the default) turns the reconstruction off.
    void set_block_observer(BlockObserver* observer) { observer_ = observer; }

private:
    std::unique_ptr<uint8_t[]> buffer_;
    QuantTables quant_{};
    stream::EncoderCodeTables codes_{};
    ReconstructionTables rebuild_{};
    BitWriter writer_{};
    PredictorState predictors_{};
    QualitySettings quality_{};
    uint32_t previous_luma_sum_ = 0;
    uint16_t colour_mode_ = colour_mode_colour;
    unsigned blocks_per_strip_ = 0;
    unsigned strip_count_ = 0;
    unsigned strip_ = 0;
    unsigned column_ = 0;
    uint32_t strip_start_position_ = 0;
    uint32_t record_length_ = 0;
    BlockObserver* observer_ = nullptr;
    // What the coders sent for the current block.
    ChromaCoding chroma_coding_{};
    LumaCoding luma_coding_{};
};

}  // namespace kaz::encoder
