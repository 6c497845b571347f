/*
 * Builds one frame record at a time in a buffer that is reused from frame to frame. begin_frame
 * writes the header and resets the bit writer and predictors; encode_block then lets the chroma
 * and luma coders append bits through that writer while they advance the shared predictors.
 * begin_strip notes where a strip's bits start, and end_strip measures from there. finish_frame
 * goes back to fill the header fields whose values are known only after coding.
 */
#include "encoder/frame_encoder.h"

#include "stream/record.h"

namespace kaz::encoder {

namespace {

constexpr unsigned block_side = 4;

template <std::size_t Offset, std::size_t Size>
std::span<uint8_t, Size> field(uint8_t* buffer) {
    return std::span<uint8_t, Size>(buffer + Offset, Size);
}

// Every encoder's tables are the same: built once, the first time an
// encoder is made, and copied into each.
struct FixedTables {
    QuantTables quant{};
    stream::EncoderCodeTables codes{};
    ReconstructionTables rebuild{};
    FixedTables() {
        build_quant_tables(quant);
        stream::build_encoder_code_tables(codes);
        // Derived from quant, so it has to follow build_quant_tables.
        build_reconstruction_tables(quant, rebuild);
    }
};

const FixedTables& fixed_tables() {
    static const FixedTables tables;
    return tables;
}

}  // namespace

FrameEncoder::FrameEncoder()
    // Not cleared: every byte of a record is written before it is read, so
    // a run touches only the pages its records reach.
    : buffer_(new uint8_t[frame_buffer_size]),
      quant_(fixed_tables().quant),
      codes_(fixed_tables().codes),
      rebuild_(fixed_tables().rebuild) {
    // The writer is handed the address of this object's own codes_, not of the shared table, so
    // the encoder must stay where it was constructed.
    writer_ = BitWriter(buffer_.get(), &codes_);
    writer_.reset(stream::bitstream_offset);
}

void FrameEncoder::begin_frame(unsigned width, unsigned height, bool grey, uint16_t frame_time,
                               const QualitySettings& quality) {
    if (width > max_frame_side) width = max_frame_side;
    if (height > max_frame_side) height = max_frame_side;
    quality_ = quality;
    // Integer division drops the leftover pixels: a width of 1023 gives 255 blocks, and the header
    // then says 1020.
    blocks_per_strip_ = width / block_side;
    strip_count_ = height / block_side;
    // Grey wins over the detail level, so a grey frame has no chroma modes whatever the quality.
    colour_mode_ = grey                          ? colour_mode_grey
                   : quality.detail_level != 0 ? colour_mode_chroma_modes
                                               : colour_mode_colour;
    strip_ = 0;
    column_ = 0;
    record_length_ = 0;

    stream::write_magic(field<stream::magic_offset, stream::magic_size>(buffer_.get()), stream::version_3_0);
    stream::write_le32(field<stream::record_length_offset, 4>(buffer_.get()), 0);
    stream::FrameHeader header;
    header.colour_mode = colour_mode_;
    header.frame_time = frame_time;
    header.width = static_cast<uint16_t>(blocks_per_strip_ * block_side);
    header.height = static_cast<uint16_t>(strip_count_ * block_side);
    stream::serialise_frame_header(header, field<stream::frame_header_offset, stream::frame_header_size>(buffer_.get()));

    writer_.reset(stream::bitstream_offset);
    begin_frame_predictors(predictors_);
    strip_start_position_ = writer_.position();
}

void FrameEncoder::begin_strip() {
    begin_strip_predictors(predictors_);
    column_ = 0;
    strip_start_position_ = writer_.position();
}

// Both coders are inlined here, so that a block is coded in one piece.
[[gnu::flatten]] void FrameEncoder::encode_block(const BlockPlanes& block) {
    CoderContext context{quant_, quality_, predictors_, writer_};
    const bool grey = colour_mode_ == colour_mode_grey;
    // Chroma has to go first: the luma coder clears the first-block flags, and in a strip's first
    // block it saves the U and V predictors as the next strip's start.
    if (!grey) code_chroma_block(context, block.u, block.v, chroma_coding_);
    code_luma_block(context, block.y, previous_luma_sum_, luma_coding_);

    if (observer_ != nullptr) {
        BlockPlanes rebuilt;
        // Rebuilt from what the coders recorded as sent, not from the source block, so the
        // observer sees the coding loss.
        rebuild_luma(rebuild_, luma_coding_, rebuilt.y);
        if (grey) {
            rebuilt.u.fill(neutral_chroma);
            rebuilt.v.fill(neutral_chroma);
        } else {
            rebuild_chroma(chroma_coding_, rebuilt.u, rebuilt.v);
        }
        observer_->block_coded(strip_, column_, rebuilt);
    }
    ++column_;
}

StripCheck check_strip(uint32_t strip_start_position, uint32_t position) {
    // Position 323,583 passes and 323,584 does not; a strip of exactly 8,188 bytes still passes
    // the next test.
    if (position >= frame_buffer_limit) return StripCheck::frame_buffer_full;
    if (position - strip_start_position > strip_byte_limit) return StripCheck::strip_too_large;
    return StripCheck::ok;
}

StripCheck FrameEncoder::end_strip() {
    ++strip_;
    return check_strip(strip_start_position_, writer_.position());
}

void FrameEncoder::finish_frame() {
    // Zero bits complete the last byte, then zero bytes: always three bytes.
    for (int i = 0; i < 3; ++i) writer_.put_bits(0, 8);
    // With 5 bits used in byte p, the 24 zero bits end 5 bits into byte p + 3; the trailer starts
    // there and overwrites only padding.
    const uint32_t position = writer_.position();
    record_length_ = position + static_cast<uint32_t>(stream::trailer_size);
    stream::write_le32(std::span<uint8_t, 4>(buffer_.get() + position, 4), record_length_);
    stream::write_le32(field<stream::record_length_offset, 4>(buffer_.get()), record_length_);
    // The first block of the frame chose the start values.
    constexpr std::size_t start_offset = stream::frame_header_offset + 5;
    // Two bytes of colour_mode, two of frame_time and one reserved come before these, hence 5:
    // record offsets 13 to 15.
    buffer_[start_offset] = predictors_.start_luma;
    buffer_[start_offset + 1] = predictors_.start_u;
    buffer_[start_offset + 2] = predictors_.start_v;
}

}  // namespace kaz::encoder
