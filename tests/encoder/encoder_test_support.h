// Helpers shared by the encoder tests: a bit writer over a small buffer with
// its own tables, and the expected bits of symbols and modes spelled out as
// '0'/'1' strings from the stream's code tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/bit_writer.h"
#include "encoder/coder_context.h"
#include "encoder/quality_settings.h"
#include "encoder/quantiser.h"
#include "stream/code_tables.h"

namespace kaz::encoder::test {

inline const QuantTables& quant_tables() {
    static const QuantTables tables = [] {
        QuantTables t;
        build_quant_tables(t);
        return t;
    }();
    return tables;
}

inline const stream::EncoderCodeTables& code_tables() {
    static const stream::EncoderCodeTables tables = [] {
        stream::EncoderCodeTables t;
        stream::build_encoder_code_tables(t);
        return t;
    }();
    return tables;
}

// The bits stored so far plus the pending ones, first bit first.
inline std::string written_bits(const std::vector<uint8_t>& buffer, const BitWriter& writer, uint32_t start = 0) {
    std::string bits;
    for (uint32_t i = start; i < writer.position(); ++i)
        for (int b = 7; b >= 0; --b) bits += (buffer[i] >> b) & 1 ? '1' : '0';
    for (int b = static_cast<int>(writer.pending_bits()) - 1; b >= 0; --b)
        bits += (writer.pending_value() >> b) & 1 ? '1' : '0';
    return bits;
}

inline std::string bit_string(uint32_t value, unsigned count) {
    std::string bits;
    for (int b = static_cast<int>(count) - 1; b >= 0; --b) bits += (value >> b) & 1 ? '1' : '0';
    return bits;
}

inline std::string code_bits(unsigned table, uint8_t symbol) {
    const stream::CodeTable& t = code_tables().code[table];
    return bit_string(t.code_word[symbol], t.length[symbol]);
}
inline std::string pair_bits(uint8_t symbol) { return code_bits(stream::pair_code_table, symbol); }
inline std::string luma_bits(uint8_t symbol) { return code_bits(stream::luma_code_table, symbol); }
inline std::string mask_bits(uint8_t symbol) { return code_bits(stream::mask_code_table, symbol); }
inline std::string mode_bits(unsigned mode) { return mode == 0 ? "1" : bit_string(mode - 1, 3); }

// One coder run on its own: fresh predictors (first block of frame and strip
// unless told otherwise), an empty writer at offset 0.
struct CoderBench {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(4096);
    BitWriter writer{buffer.data(), &code_tables()};
    PredictorState predictors{};
    QualitySettings quality{};
    CoderContext context{quant_tables(), quality, predictors, writer};

    CoderBench() {
        writer.reset(0);
        begin_frame_predictors(predictors);
        begin_strip_predictors(predictors);
    }
    // As if an earlier block had been coded: no seeding, no strip start.
    void mid_strip(uint8_t luma, uint8_t u, uint8_t v) {
        predictors.first_block_of_frame = false;
        predictors.first_block_of_strip = false;
        predictors.luma_predictor = luma;
        predictors.u_predictor = u;
        predictors.v_predictor = v;
    }
    std::string bits() const { return written_bits(buffer, writer); }
};

inline std::array<uint8_t, 16> flat(uint8_t value) {
    std::array<uint8_t, 16> a;
    a.fill(value);
    return a;
}

// A block from its four rows, top first.
inline std::array<uint8_t, 16> rows(std::array<std::array<uint8_t, 4>, 4> r) {
    std::array<uint8_t, 16> a{};
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned col = 0; col < 4; ++col) a[4 * row + col] = r[row][col];
    return a;
}

}  // namespace kaz::encoder::test

#include <cmath>
#include <cstddef>
#include <random>

#include "encoder/frame_encoder.h"

namespace kaz::encoder::test {

// A picture as three planes, row by row.
struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> y, u, v;

    Picture(unsigned w, unsigned h, uint8_t fy = 0, uint8_t fu = 128, uint8_t fv = 128)
        : width(w), height(h), y(w * h, fy), u(w * h, fu), v(w * h, fv) {}

    BlockPlanes block(unsigned strip, unsigned column) const {
        BlockPlanes b;
        for (unsigned row = 0; row < 4; ++row)
            for (unsigned col = 0; col < 4; ++col) {
                const std::size_t at = (4 * strip + row) * width + 4 * column + col;
                b.y[4 * row + col] = y[at];
                b.u[4 * row + col] = u[at];
                b.v[4 * row + col] = v[at];
            }
        return b;
    }
};

// Runs one whole frame through the encoder as the converter does; stops at
// the first strip the encoder refuses and returns what it said.
inline StripCheck encode_picture(FrameEncoder& encoder, const Picture& picture, bool grey,
                                 const QualitySettings& quality, uint16_t frame_time = 80) {
    encoder.begin_frame(picture.width, picture.height, grey, frame_time, quality);
    for (unsigned strip = 0; strip < encoder.strip_count(); ++strip) {
        encoder.begin_strip();
        for (unsigned column = 0; column < encoder.blocks_per_strip(); ++column)
            encoder.encode_block(picture.block(strip, column));
        const StripCheck check = encoder.end_strip();
        if (check != StripCheck::ok) return check;
    }
    encoder.finish_frame();
    return StripCheck::ok;
}

inline std::vector<uint8_t> record_bytes(const FrameEncoder& encoder) {
    return {encoder.record().begin(), encoder.record().end()};
}

inline uint8_t clamp_byte(double x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); }

// Smooth shading, a hard-edged disc (chroma `disc_u`, `disc_v`) and fine
// texture from a random source started at `seed`.
inline Picture natural_picture(unsigned w, unsigned h, uint32_t seed, uint8_t disc_u, uint8_t disc_v) {
    Picture p(w, h);
    std::mt19937 random(seed);
    for (unsigned row = 0; row < h; ++row)
        for (unsigned col = 0; col < w; ++col) {
            const std::size_t at = row * w + col;
            const double dx = col - 0.6 * w, dy = row - 0.4 * h;
            const bool disc = dx * dx + dy * dy < 0.04 * w * w;
            const double shade = 40 + 150.0 * col / w + 30 * std::sin(row * 0.2);
            p.y[at] = clamp_byte((disc ? 230 : shade) + static_cast<int>(random() % 9) - 4);
            p.u[at] = clamp_byte(disc ? disc_u : 110 + 40.0 * row / h);
            p.v[at] = clamp_byte(disc ? disc_v : 140 - 30.0 * col / w + (col / 8 % 2) * 6);
        }
    return p;
}

// Every sample random.
inline Picture noise(unsigned w, unsigned h, uint32_t seed) {
    Picture p(w, h);
    std::mt19937 random(seed);
    for (auto* plane : {&p.y, &p.u, &p.v})
        for (auto& x : *plane) x = static_cast<uint8_t>(random());
    return p;
}

}  // namespace kaz::encoder::test
