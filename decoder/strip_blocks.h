// What the parse stage of a strip leaves for its output stages: every block
// rebuilt into the shape the output stages draw from.
//
// A strip is parsed and rebuilt block by block into a StripBlocks (the
// serial work: every symbol's start waits for the one before), then drawn
// from it block by block (independent work per block).  A strip wider than
// strip_chunk_blocks blocks goes through in chunks of that many.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/block_planes.h"
#include "decoder/block_reconstruct.h"

namespace kaz::decoder {

// Blocks parsed before they are drawn: a line of 1,024 pixels.
inline constexpr unsigned strip_chunk_blocks = 256;

// How a block is drawn: 0 to 3, two-level luma regions laid out as that
// luma mode with one pair; 4 to 7, the same with a pair per chroma region
// (shape.chroma_layout); kind_general, from its planes (sixteen luma values
// or sixteen pairs).
inline constexpr uint8_t kind_chroma_regions = 4;
inline constexpr uint8_t kind_general = 8;

// The one dispatch on a block's kind: two_level.template operator()<layout,
// chroma_regions>() for kinds 0 to 7, general() for the rest, so that every
// output stage draws each kind with its layout known at compile time.
template <typename TwoLevel, typename General>
[[gnu::always_inline]] inline decltype(auto) visit_block_kind(uint8_t kind, TwoLevel&& two_level, General&& general) {
    switch (kind) {
    case mode_whole: return two_level.template operator()<mode_whole, false>();
    case mode_halves_tb: return two_level.template operator()<mode_halves_tb, false>();
    case mode_halves_lr: return two_level.template operator()<mode_halves_lr, false>();
    case mode_quadrants: return two_level.template operator()<mode_quadrants, false>();
    case kind_chroma_regions + mode_whole: return two_level.template operator()<mode_whole, true>();
    case kind_chroma_regions + mode_halves_tb: return two_level.template operator()<mode_halves_tb, true>();
    case kind_chroma_regions + mode_halves_lr: return two_level.template operator()<mode_halves_lr, true>();
    case kind_chroma_regions + mode_quadrants: return two_level.template operator()<mode_quadrants, true>();
    default: return general();
    }
}

// A block drawn from its planes, with the syntax counts its colour needs.
struct GeneralBlock {
    BlockPlanes planes;
    uint8_t pair_count = 0;
    uint8_t chroma_mode = 0;
};

struct StripBlocks {
    std::array<uint8_t, strip_chunk_blocks> kind{};
    // Two-level blocks: levels, marks and pairs (two_level and layout unset).
    std::array<BlockShape, strip_chunk_blocks> shape{};
    // General blocks, at the block's own index; the planes of every block
    // when the parse stage was asked for them.
    std::array<GeneralBlock, strip_chunk_blocks> general{};
};

}  // namespace kaz::decoder
