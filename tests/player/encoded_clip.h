// Real version 3.0 records for the screen tests, made by the encoder from
// synthetic luma and chroma planes.
#pragma once

#include <gtest/gtest.h>

#include "encoder/frame_encoder.h"
#include "player_fixture.h"

namespace kaz::player::testing {

// A frame with smooth gradients, some edges and colour in both differences,
// so that the encoder uses several block modes; `seed` makes frames differ.
inline Bytes encoded_record(unsigned width, unsigned height, uint16_t frame_time, unsigned seed, bool grey = false) {
    encoder::FrameEncoder enc;
    enc.begin_frame(width, height, grey, frame_time, encoder::QualitySettings{});
    for (unsigned strip = 0; strip < height / 4; ++strip) {
        enc.begin_strip();
        for (unsigned column = 0; column < width / 4; ++column) {
            encoder::BlockPlanes block;
            for (unsigned i = 0; i < 16; ++i) {
                const unsigned x = column * 4 + i % 4;
                const unsigned y = strip * 4 + i / 4;
                const bool edge = ((x / 8 + y / 8 + seed) % 3) == 0;
                block.y[i] = static_cast<uint8_t>((x * 3 + y * 2 + seed * 40) % 256 / (edge ? 2 : 1));
                block.u[i] = static_cast<uint8_t>(128 + static_cast<int>((x + seed * 7) % 64) - 32);
                block.v[i] = static_cast<uint8_t>(128 + static_cast<int>((y * 2 + seed * 5) % 80) - 40);
            }
            enc.encode_block(block);
        }
        EXPECT_EQ(enc.end_strip(), encoder::StripCheck::ok);
    }
    enc.finish_frame();
    const auto record = enc.record();
    return Bytes(record.begin(), record.end());
}

}  // namespace kaz::player::testing
