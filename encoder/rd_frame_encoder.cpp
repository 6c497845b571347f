/*
 * Codes a picture into one frame record in a fixed buffer: magic and header, the bit stream strip
 * by strip, then padding and the record length. encode runs encode_once, which passes each strip
 * to code_strip, and for suitable colour frames runs it again without chroma modes and keeps the
 * cheaper record. code_strip repeats a strip at a higher lambda when it outgrows its byte limit.
 * The passes share buffer_, writer_, predictors_ and result_, so strips must be coded in order and
 * a dropped try must have its state put back.
 */
#include "encoder/rd_frame_encoder.h"

#include <algorithm>
#include <cmath>

#include "encoder/frame_encoder.h"
#include "stream/record.h"

namespace kaz::encoder {

namespace {

constexpr unsigned block_side = 4;
constexpr unsigned max_blocks_across = max_frame_side / block_side;

// Every strip but the one being coded stays within the half ring; the one
// being coded may run past it before it is coded again, by at most the
// largest strip (256 blocks of 422 bits) and the writer's scratch bytes.
constexpr uint32_t largest_strip_bytes = max_blocks_across * 422 / 8 + 16;
// max_blocks_across also serves as the number of strips, since resize cuts both sides at the same
// limit. The overrun term is 256 * 422 / 8 + 16 = 13520 bytes.
constexpr uint32_t rd_buffer_size = static_cast<uint32_t>(stream::bitstream_offset) +
                                    max_blocks_across * strip_byte_limit + largest_strip_bytes +
                                    static_cast<uint32_t>(stream::trailer_size) + 16;

// Doublings of lambda after which a strip has long since reached the
// cheapest coding of every block.
constexpr unsigned max_strip_attempts = 48;

// A colour frame is also tried without chroma modes from this effort on,
// when at most one block in this many splits its chroma.
constexpr int without_modes_effort = 1;
constexpr std::size_t without_modes_share = 8;

// Splits the bit total by subtraction: block.bits covers chroma and luma, luma.bits covers mode,
// masks and symbols. With 60 bits in all, 40 of them luma, a 3-bit luma mode and 16 mask bits, the
// luma symbols get 21 and, without chroma modes, the pairs get 20.
void add_block_stats(const RdTables& t, const RdBlockResult& block, bool grey, bool chroma_modes,
                     RdFrameStats& stats) {
    const RdLumaChoice& luma = block.luma_choice;
    const auto luma_mode = static_cast<uint8_t>(luma.coding.mode);
    const uint32_t luma_mode_bits = stream::mode_pattern_length_v3[luma_mode];
    uint32_t mask_bits = 0;
    for (unsigned i = 0; i < 2; ++i)
        if (luma.coding.mode != BlockMode::values && luma.mask_sent[i]) mask_bits += t.mask_bits[luma.coding.masks[i]];
    ++stats.luma_mode_blocks[luma_mode];
    stats.mask_bits += mask_bits;
    stats.luma_code_bits += luma.bits - luma_mode_bits - mask_bits;
    stats.mode_bits += luma_mode_bits;
    const double luma_error = rd_luma_weight * static_cast<double>(luma.error);
    stats.luma_error += luma_error;
    stats.chroma_error += block.distortion - luma_error;
    if (grey) return;
    const auto chroma_mode = static_cast<uint8_t>(block.chroma.mode);
    const uint32_t chroma_mode_bits = chroma_modes ? stream::mode_pattern_length_v3[chroma_mode] : 0u;
    ++stats.chroma_mode_blocks[chroma_mode];
    stats.mode_bits += chroma_mode_bits;
    stats.pair_bits += block.bits - luma.bits - chroma_mode_bits;
}

}  // namespace

// Integer division drops partial blocks: a width of 322 gives 80 blocks, or 320 pixels, and a side
// below 4 gives none.
void RdPicture::resize(unsigned width, unsigned height) {
    blocks_across = std::min(width, max_frame_side) / block_side;
    strips = std::min(height, max_frame_side) / block_side;
    blocks.assign(std::size_t{blocks_across} * strips, BlockPlanes{});
}

void RdFrameStats::add(const RdFrameStats& o) {
    for (std::size_t i = 0; i < chroma_mode_blocks.size(); ++i) {
        chroma_mode_blocks[i] += o.chroma_mode_blocks[i];
        luma_mode_blocks[i] += o.luma_mode_blocks[i];
    }
    mode_bits += o.mode_bits;
    pair_bits += o.pair_bits;
    luma_code_bits += o.luma_code_bits;
    mask_bits += o.mask_bits;
    luma_error += o.luma_error;
    chroma_error += o.chroma_error;
}

// An empty picture gives 0 instead of a division by zero, and no error gives 99 where the
// logarithm would be infinite. A mean error of 65.025 gives 10 * log10(1000) = 30.
double RdFrameResult::psnr() const {
    if (pixels == 0) return 0;
    const double mse = distortion / pixels;
    if (mse <= 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// writer_ keeps the addresses of buffer_'s storage and of tables_.codes, so buffer_ gets its full
// size here and must not be resized or swapped later.
RdFrameEncoder::RdFrameEncoder() : buffer_(rd_buffer_size) {
    build_rd_tables(tables_);
    writer_ = BitWriter(buffer_.data(), &tables_.codes);
}

void RdFrameEncoder::code_strip(const RdPicture& picture, unsigned strip, bool grey, const RdSettings& settings,
                                bool reuse_luma) {
    // Going back to these copies makes a retry overwrite the failed attempt's bytes, and also
    // undoes the frame's start values when the strip holds the first block.
    const BitWriter writer_at_start = writer_;
    const PredictorState predictors_at_start = predictors_;
    RdSettings strip_settings = settings;
    for (unsigned attempt = 0;; ++attempt) {
        begin_strip_predictors(predictors_);
        double cost = 0, distortion = 0, gain = 0;
        unsigned split = 0;
        // Totals reach result_ only from the accepted attempt, so the bits and errors of rejected
        // ones are not counted.
        RdFrameStats stats;
        for (unsigned column = 0; column < picture.blocks_across; ++column) {
            RdBlockResult block;
            RdLumaChoice& cached = luma_choices_[strip * picture.blocks_across + column];
            // A stored luma choice is reused on the first attempt only: a retry must search again
            // at its raised lambda to get smaller.
            rd_code_block(tables_, strip_settings, picture.block(strip, column), grey, predictors_, writer_, block,
                          reuse_luma && attempt == 0 ? &cached : nullptr);
            cached = block.luma_choice;
            cost += block.cost;
            distortion += block.distortion;
            gain += block.without_modes_gain;
            split += block.chroma.mode != BlockMode::whole;
            add_block_stats(tables_, block, grey, strip_settings.chroma_modes, stats);
            if (!keep_rebuilt_) continue;
            BlockPlanes& rebuilt = rebuilt_[strip * picture.blocks_across + column];
            block_bits_[strip * picture.blocks_across + column] = static_cast<uint16_t>(block.bits);
            rebuild_luma(tables_.rebuild, block.luma, rebuilt.y);
            if (grey) {
                rebuilt.u.fill(neutral_chroma);
                rebuilt.v.fill(neutral_chroma);
            } else {
                rebuild_chroma(block.chroma, rebuilt.u, rebuilt.v);
            }
        }
        // The last permitted attempt is taken whatever its size, which ends the loop.
        if (writer_.position() - writer_at_start.position() <= strip_byte_limit || attempt + 1 >= max_strip_attempts) {
            result_.cost += cost;
            result_.distortion += distortion;
            result_.without_modes_gain += gain;
            result_.chroma_split_blocks += split;
            result_.stats.add(stats);
            return;
        }
        writer_ = writer_at_start;
        predictors_ = predictors_at_start;
        // The added 1 lets a lambda of 0 rise too: 0, 1, 3, 7, while 64 goes to 129 and then 259.
        // The next strip starts again from the frame's lambda.
        strip_settings.lambda = strip_settings.lambda * 2 + 1;
        ++result_.strips_coded_again;
    }
}

const RdFrameResult& RdFrameEncoder::encode(const RdPicture& picture, bool grey, uint16_t frame_time,
                                            const RdSettings& settings) {
    RdSettings with_modes = settings;
    with_modes.chroma_modes = true;
    encode_once(picture, grey, frame_time, with_modes, false);
    // When nearly every block keeps one pair anyway, the frame may do better
    // without the chroma mode of every block (colour mode 0).  Tried when the
    // effort allows and the blocks' own estimate promises a gain; the cheaper
    // of the two is kept.
    const bool try_without = !grey && settings.effort >= without_modes_effort &&
                             result_.chroma_split_blocks * without_modes_share <= picture.blocks.size() &&
                             result_.without_modes_gain > 0;
    // In a picture of 4800 blocks, at most 600 may have split chroma for the second coding to be
    // tried, as 600 * 8 = 4800.
    if (!try_without) return result_;
    saved_record_.assign(buffer_.begin(), buffer_.begin() + result_.record_length);
    if (keep_rebuilt_) {
        saved_rebuilt_ = rebuilt_;
        saved_block_bits_ = block_bits_;
    }
    const RdFrameResult saved_result = result_;
    RdSettings without_modes = settings;
    without_modes.chroma_modes = false;
    // The luma of every block is chosen as before: only the chroma changes.
    encode_once(picture, grey, frame_time, without_modes, true);
    if (result_.cost < saved_result.cost) return result_;
    // A tie also ends here and keeps the first coding. The bytes are copied back, not swapped like
    // the vectors below, because writer_ points into buffer_'s storage.
    std::copy(saved_record_.begin(), saved_record_.end(), buffer_.begin());
    rebuilt_.swap(saved_rebuilt_);
    block_bits_.swap(saved_block_bits_);
    result_ = saved_result;
    return result_;
}

void RdFrameEncoder::encode_once(const RdPicture& picture, bool grey, uint16_t frame_time, const RdSettings& settings,
                                 bool reuse_luma) {
    result_ = RdFrameResult{};
    result_.lambda = settings.lambda;
    result_.pixels = picture.blocks_across * picture.strips * block_pixels;
    const uint16_t colour_mode = grey                   ? colour_mode_grey
                                 : settings.chroma_modes ? colour_mode_chroma_modes
                                                         : colour_mode_colour;

    stream::write_magic(
        std::span<uint8_t, stream::magic_size>(buffer_.data() + stream::magic_offset, stream::magic_size),
        stream::version_3_0);
    stream::FrameHeader header;
    header.colour_mode = colour_mode;
    header.frame_time = frame_time;
    header.width = static_cast<uint16_t>(picture.blocks_across * block_side);
    header.height = static_cast<uint16_t>(picture.strips * block_side);
    auto header_bytes = [&] {
        return std::span<uint8_t, stream::frame_header_size>(buffer_.data() + stream::frame_header_offset,
                                                             stream::frame_header_size);
    };
    // The start values are not known yet; the header is serialised again once the strips are
    // coded.
    stream::serialise_frame_header(header, header_bytes());

    if (keep_rebuilt_) {
        rebuilt_.resize(picture.blocks.size());
        block_bits_.resize(picture.blocks.size());
    }
    writer_.reset(stream::bitstream_offset);
    begin_frame_predictors(predictors_);
    // On the second coding the size is unchanged, so resize leaves the first coding's choices in
    // place for reuse.
    luma_choices_.resize(picture.blocks.size());
    for (unsigned strip = 0; strip < picture.strips; ++strip) code_strip(picture, strip, grey, settings, reuse_luma);

    // Zero bits complete the last byte, then zero bytes: always three bytes.
    for (int i = 0; i < 3; ++i) writer_.put_bits(0, 8);
    const uint32_t position = writer_.position();
    // position is an offset from the start of the buffer, so the length covers the whole record,
    // header and trailer included. The same value goes into the trailer and the header's length
    // field.
    result_.record_length = position + static_cast<uint32_t>(stream::trailer_size);
    stream::write_le32(std::span<uint8_t, 4>(buffer_.data() + position, 4), result_.record_length);
    stream::write_le32(std::span<uint8_t, 4>(buffer_.data() + stream::record_length_offset, 4), result_.record_length);
    header.start_luma = predictors_.start_luma;
    header.start_u = predictors_.start_u;
    header.start_v = predictors_.start_v;
    stream::serialise_frame_header(header, header_bytes());
}

}  // namespace kaz::encoder
