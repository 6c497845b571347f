// The limits that steer every mode decision of the block coders, and the
// detail level that shapes the chroma syntax.  Filled with the defaults at
// start-up, stepped by the command line, read-only from the first frame on.
#pragma once

#include <cstdint>

namespace kaz::encoder {

struct QualitySettings {
    // Larger luma half difference (Dlr or Dtb) up to which a block stays whole.
    uint32_t luma_split_limit = 32;
    // Smaller luma half difference from which a block is cut into quadrants.
    uint32_t luma_quad_limit = 64;
    // Larger chroma half difference up to which chroma stays whole.
    uint32_t chroma_split_limit = 64;
    // Smaller chroma half difference from which chroma is cut into quadrants.
    uint32_t chroma_quad_limit = 16;
    // Change of the 16-sample luma sum from the previous block that opens the
    // luma detail test (below detail level 3).
    uint32_t luma_change_limit = 512;
    // 4 * sum of squares - sum^2 of a luma quadrant above which the block is
    // sent as sixteen values.
    uint32_t luma_detail_limit = 22400;
    // The same for a V quadrant (detail level 2 and above): sixteen pairs.
    uint32_t chroma_detail_limit = 2800;
    // 0: one chroma pair per block, no chroma mode; 1: chroma modes 0..3;
    // 2: chroma mode 4 possible; 3 and more: every luma block takes the
    // detail test.
    uint8_t detail_level = 0;

    friend bool operator==(const QualitySettings&, const QualitySettings&) = default;
};

// Detail levels at which the coders change behaviour.
inline constexpr uint8_t chroma_modes_detail_level = 1;
inline constexpr uint8_t chroma_values_detail_level = 2;
inline constexpr uint8_t luma_always_tested_detail_level = 3;

// Bounds of the quality steps: the split limit at which "+" and "-" stop, so
// that at most three steps either way from the defaults take effect.
inline constexpr uint32_t finest_luma_split_limit = 4;
inline constexpr uint32_t coarsest_luma_split_limit = 256;

// "+": halves the seven limits and raises detail_level by 1, unless the
// settings are already at the finest step.  Returns whether it took effect.
bool step_finer(QualitySettings& settings);

// "-": doubles the seven limits and lowers detail_level by 2 (not below 0),
// unless the settings are already at the coarsest step.  Returns whether it
// took effect.
bool step_coarser(QualitySettings& settings);

}  // namespace kaz::encoder
