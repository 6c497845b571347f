// Fuzz target: the rd encoder's reconstruction of every block against the
// player's decoding of the record it wrote.  They must agree value for value,
// whatever the samples, the lambda and the effort, and every strip must fit
// the player's half ring (the player's decoding of a larger strip would
// differ, so the comparison catches that too).
//
// Input: byte 0: effort (low 4 bits, taken modulo 10), bit 4 grey; byte 1:
// lambda = 2 ^ (byte / 8) / 16, so from 1/16 to about 2 ^ 28; byte 2: blocks
// per strip - 1 (low 6 bits); byte 3: strips - 1 (low 4 bits).  The rest are
// samples, y, u and v of each block in turn, repeated from the start when
// they run out.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "decoder/frame_decode.h"
#include "encoder/rd_frame_encoder.h"
#include "round_trip_decoder.h"
#include "stream/code_tables.h"

namespace {

[[noreturn]] void finding(const char* what, std::size_t block) {
    std::fprintf(stderr, "rd round trip fuzz: %s (block %zu)\n", what, block);
    std::abort();
}

// Lives for the whole process, as the decoder does: building its tables is
// the slow part, and a frame leaves nothing in it that the next could see.
kaz::encoder::RdFrameEncoder& shared_encoder() {
    static kaz::encoder::RdFrameEncoder encoder;
    encoder.set_keep_reconstruction(true);
    return encoder;
}

using kaz::fuzz::shared_decoder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    kaz::encoder::RdSettings settings;
    settings.effort = (data[0] & 15) % 10;
    const bool grey = (data[0] & 0x10) != 0;
    settings.lambda = std::exp2(data[1] / 8.0) / 16;
    const unsigned across = (data[2] & 0x3Fu) + 1;
    const unsigned strips = (data[3] & 0x0Fu) + 1;
    const uint8_t* samples = data + 4;
    const std::size_t sample_count = size - 4;

    kaz::encoder::RdPicture picture;
    picture.resize(across * 4, strips * 4);
    std::size_t next = 0;
    for (auto& block : picture.blocks)
        for (auto* plane : {&block.y, &block.u, &block.v})
            for (uint8_t& x : *plane) x = samples[next++ % sample_count];

    kaz::encoder::RdFrameEncoder& encoder = shared_encoder();
    encoder.encode(picture, grey, 40, settings);
    kaz::decoder::FramePlanes planes;
    if (shared_decoder().decode_record(encoder.record(), &planes, kaz::decoder::OutputVariant::grey, nullptr) !=
        kaz::decoder::FrameStatus::decoded)
        finding("the player does not decode the record", 0);
    const auto& mine = encoder.rebuilt();
    if (planes.blocks.size() != mine.size()) finding("block counts differ", planes.blocks.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i].y != planes.blocks[i].y) finding("luma differs", i);
        if (!grey && (mine[i].u != planes.blocks[i].u || mine[i].v != planes.blocks[i].v))
            finding("chroma differs", i);
    }
    return 0;
}
