// Fuzz target: the encoder's reconstruction of every block against the
// player's decoding of the record the encoder wrote.  They must agree value
// for value, whatever the samples and the quality settings.
//
// Input: byte 0 sets the quality: bits 0-1 that many "+" steps, then bits
// 2-3 that many "-" steps, bit 4 grey, bits 5-7 the frame time / 8.
// Byte 1: blocks per strip - 1 (low 6 bits, so up to 64); byte 2: strips - 1
// (low 4 bits).  The rest are samples, y, u and v of each block in turn,
// repeated from the start when they run out.  The frame is coded twice, so
// that the second coding starts from the luma sum the first one left.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "decoder/frame_decode.h"
#include "encoder/frame_encoder.h"
#include "encoder/quality_settings.h"
#include "round_trip_decoder.h"
#include "stream/code_tables.h"

namespace {

[[noreturn]] void finding(const char* what, std::size_t block) {
    std::fprintf(stderr, "codec round trip fuzz: %s (block %zu)\n", what, block);
    std::abort();
}

struct Collector : kaz::encoder::BlockObserver {
    std::vector<kaz::encoder::BlockPlanes> blocks;
    void block_coded(unsigned, unsigned, const kaz::encoder::BlockPlanes& rebuilt) override {
        blocks.push_back(rebuilt);
    }
};

// Lives for the whole process, as the decoder does: building its tables is
// the slow part, and a frame leaves nothing in it that the next could see but
// the luma sum, which the target means to carry.
kaz::encoder::FrameEncoder& shared_encoder() {
    static kaz::encoder::FrameEncoder encoder;
    return encoder;
}

using kaz::fuzz::shared_decoder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    kaz::encoder::QualitySettings quality{};
    for (unsigned i = 0; i < (data[0] & 3u); ++i) kaz::encoder::step_finer(quality);
    for (unsigned i = 0; i < ((data[0] >> 2) & 3u); ++i) kaz::encoder::step_coarser(quality);
    const bool grey = (data[0] & 0x10) != 0;
    const uint16_t frame_time = static_cast<uint16_t>((data[0] >> 5) * 8);
    const unsigned across = (data[1] & 0x3Fu) + 1;
    const unsigned strips = (data[2] & 0x0Fu) + 1;
    const uint8_t* samples = data + 3;
    const std::size_t sample_count = size - 3;

    kaz::encoder::FrameEncoder& encoder = shared_encoder();
    kaz::decoder::FrameDecoder& decoder = shared_decoder();
    for (int pass = 0; pass < 2; ++pass) {
        Collector collector;
        encoder.set_block_observer(&collector);
        encoder.begin_frame(across * 4, strips * 4, grey, frame_time, quality);
        std::size_t next = 0;
        bool refused = false;
        for (unsigned s = 0; s < strips && !refused; ++s) {
            encoder.begin_strip();
            for (unsigned b = 0; b < across; ++b) {
                kaz::encoder::BlockPlanes block;
                for (auto* plane : {&block.y, &block.u, &block.v}) {
                    for (uint8_t& x : *plane) x = samples[next++ % sample_count];
                }
                encoder.encode_block(block);
            }
            refused = encoder.end_strip() != kaz::encoder::StripCheck::ok;
        }
        encoder.set_block_observer(nullptr);
        if (refused) return 0;  // the converter stops there; nothing is written
        encoder.finish_frame();

        const std::span<const uint8_t> record = encoder.record();
        kaz::decoder::FramePlanes planes;
        const kaz::decoder::FrameStatus status =
            decoder.decode_record(record, &planes, kaz::decoder::OutputVariant::grey, nullptr);
        if (status != kaz::decoder::FrameStatus::decoded) finding("the player does not decode the record", 0);
        if (planes.blocks.size() != collector.blocks.size()) finding("block counts differ", planes.blocks.size());
        for (std::size_t i = 0; i < planes.blocks.size(); ++i) {
            const auto& mine = collector.blocks[i];
            const auto& theirs = planes.blocks[i];
            if (mine.y != theirs.y) finding("luma differs", i);
            if (!grey && (mine.u != theirs.u || mine.v != theirs.v)) finding("chroma differs", i);
        }
    }
    return 0;
}
