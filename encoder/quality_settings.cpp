/*
 * Moves the limits one power of two finer or coarser; the luma split limit alone decides whether a
 * step is still allowed.
 */
#include "encoder/quality_settings.h"

namespace kaz::encoder {

bool step_finer(QualitySettings& s) {
    if (s.luma_split_limit == finest_luma_split_limit) return false;
    s.luma_split_limit >>= 1;
    s.luma_quad_limit >>= 1;
    s.chroma_split_limit >>= 1;
    s.chroma_quad_limit >>= 1;
    s.luma_change_limit >>= 1;
    s.luma_detail_limit >>= 1;
    s.chroma_detail_limit >>= 1;
    s.detail_level = static_cast<uint8_t>(s.detail_level + 1);
    return true;
}

bool step_coarser(QualitySettings& s) {
    if (s.luma_split_limit == coarsest_luma_split_limit) return false;
    s.luma_split_limit <<= 1;
    s.luma_quad_limit <<= 1;
    s.chroma_split_limit <<= 1;
    s.chroma_quad_limit <<= 1;
    s.luma_change_limit <<= 1;
    s.luma_detail_limit <<= 1;
    s.chroma_detail_limit <<= 1;
    // Down by 2 but up by 1, so steps do not cancel: from the defaults, two finer and one coarser
    // give level 0 with limits halved once.
    s.detail_level = s.detail_level >= 2 ? static_cast<uint8_t>(s.detail_level - 2) : uint8_t{0};
    return true;
}

}  // namespace kaz::encoder
