// The rate-distortion frame encoder: one version 3.0 frame record at a time,
// every block chosen by rd_code_block at one lambda, in a buffer it owns.
//
// Frames are coded on their own: nothing passes from one frame to the next
// (the rd choices never read the previous frame's luma sum), so frames can
// be coded in any order, on any number of threads, with the same bytes.
//
// Every strip fits the player's half ring: a strip whose bytes would not fit
// is coded again from the strip's start with twice the lambda, until it fits
// (at a large enough lambda every block is one pair and one flat mean, far
// below the limit).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "encoder/block_planes.h"
#include "encoder/rd_block_coder.h"

namespace kaz::encoder {

// A picture as the encoder takes it: its 4 by 4 blocks, converted to planes,
// strip by strip from the top, left to right.
struct RdPicture {
    unsigned blocks_across = 0;
    unsigned strips = 0;
    std::vector<BlockPlanes> blocks;

    // Room for a picture of width x height pixels; columns and rows beyond the
    // last multiple of 4 are not coded, and sides beyond 1024 are cut there.
    void resize(unsigned width, unsigned height);
    BlockPlanes& block(unsigned strip, unsigned column) { return blocks[strip * blocks_across + column]; }
    const BlockPlanes& block(unsigned strip, unsigned column) const { return blocks[strip * blocks_across + column]; }
};

// Where a frame's bits and error went, for measuring the coder.
struct RdFrameStats {
    std::array<uint32_t, 5> chroma_mode_blocks{};  // by chroma mode (all whole without chroma modes)
    std::array<uint32_t, 5> luma_mode_blocks{};    // by luma mode
    uint64_t mode_bits = 0;       // chroma and luma mode codes
    uint64_t pair_bits = 0;       // pair symbols
    uint64_t luma_code_bits = 0;  // luma symbols
    uint64_t mask_bits = 0;       // mask symbols
    double luma_error = 0;        // weighted squared error of luma
    double chroma_error = 0;      // of U and V

    void add(const RdFrameStats& other);
};

struct RdFrameResult {
    uint32_t record_length = 0;
    double lambda = 0;             // the frame's own; strips coded again used more
    unsigned strips_coded_again = 0;
    // Squared error of the rebuilt planes against the picture, luma and
    // colour weighted as their errors show in R, G and B (rd_block_coder.h):
    // about the squared error over R, G and B divided by three.
    double distortion = 0;
    uint32_t pixels = 0;
    double cost = 0;                  // distortion + lambda x bits, the rd coder's own measure
    uint32_t chroma_split_blocks = 0; // blocks whose chroma is more than one pair
    double without_modes_gain = 0;    // the blocks' estimate of what colour mode 0 would save
    RdFrameStats stats{};

    // Estimate of the PSNR over R, G and B that the frame is shown with
    // (before the display's own rounding to its pixel format), from the
    // distortion.
    double psnr() const;
};

class RdFrameEncoder {
public:
    RdFrameEncoder();
    RdFrameEncoder(const RdFrameEncoder&) = delete;
    RdFrameEncoder& operator=(const RdFrameEncoder&) = delete;

    // Codes one frame.  A grey frame carries no chroma (colour mode 1); a
    // colour frame carries chroma modes (colour mode 2), or none when the
    // frame is cheaper that way (colour mode 0: one pair per block).
    const RdFrameResult& encode(const RdPicture& picture, bool grey, uint16_t frame_time, const RdSettings& settings);

    // The finished record, valid until the next encode.
    std::span<const uint8_t> record() const { return {buffer_.data(), result_.record_length}; }
    const RdFrameResult& result() const { return result_; }
    // The encoder's own reconstruction of every block, in the picture's order,
    // as the player will rebuild it; kept only when asked for (tests, tools).
    void set_keep_reconstruction(bool keep) { keep_rebuilt_ = keep; }
    const std::vector<BlockPlanes>& rebuilt() const { return rebuilt_; }
    // Each block's bits, in the same order, kept with the reconstruction.
    const std::vector<uint16_t>& block_bits() const { return block_bits_; }

private:
    void encode_once(const RdPicture& picture, bool grey, uint16_t frame_time, const RdSettings& settings,
                     bool reuse_luma);
    void code_strip(const RdPicture& picture, unsigned strip, bool grey, const RdSettings& settings, bool reuse_luma);

    RdTables tables_{};
    std::vector<uint8_t> buffer_;
    BitWriter writer_{};
    PredictorState predictors_{};
    std::vector<BlockPlanes> rebuilt_;
    std::vector<uint16_t> block_bits_;
    bool keep_rebuilt_ = false;
    RdFrameResult result_{};
    // The first try's record and reconstruction while a second is made.
    std::vector<uint8_t> saved_record_;
    std::vector<BlockPlanes> saved_rebuilt_;
    std::vector<uint16_t> saved_block_bits_;
    // Each block's last luma choice, for a second coding that changes only
    // the chroma.
    std::vector<RdLumaChoice> luma_choices_;
};

}  // namespace kaz::encoder
