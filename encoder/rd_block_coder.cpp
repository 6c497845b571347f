#include "encoder/rd_block_coder.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>

#include "encoder/block_layout.h"

namespace kaz::encoder {

void build_rd_tables(RdTables& t) {
    build_quant_tables(t.quant);
    stream::build_encoder_code_tables(t.codes);
    build_reconstruction_tables(t.quant, t.rebuild);
    for (unsigned s = 0; s < 256; ++s) {
        t.pair_bits[s] = t.codes.code[stream::pair_code_table].length[s];
        t.luma_bits[s] = t.codes.code[stream::luma_code_table].length[s];
        t.mask_bits[s] = t.codes.code[stream::mask_code_table].length[s];
    }
    for (unsigned index = 0; index < luma_level_count; ++index) {
        t.value_symbol[index] = static_cast<uint8_t>(index);
        t.value_bits[index] = t.luma_bits[index];
        for (unsigned spread = 1; spread < spread_level_count; ++spread) {
            const unsigned symbol = spread << 5 | index;
            if (t.luma_bits[symbol] < t.value_bits[index]) {
                t.value_bits[index] = t.luma_bits[symbol];
                t.value_symbol[index] = static_cast<uint8_t>(symbol);
            }
        }
    }
    t.high_nibble_bits.fill(255);
    t.low_nibble_bits.fill(255);
    for (unsigned byte = 0; byte < 256; ++byte) {
        t.high_nibble_bits[byte >> 4] = std::min(t.high_nibble_bits[byte >> 4], t.mask_bits[byte]);
        t.low_nibble_bits[byte & 15] = std::min(t.low_nibble_bits[byte & 15], t.mask_bits[byte]);
    }
    t.min_pair_bits = *std::min_element(t.pair_bits.begin(), t.pair_bits.end());
    t.min_luma_bits = *std::min_element(t.luma_bits.begin(), t.luma_bits.end());
    t.min_value_bits = *std::min_element(t.value_bits.begin(), t.value_bits.end());
    t.min_mask_bits = *std::min_element(t.mask_bits.begin(), t.mask_bits.end());
}

namespace {

constexpr double infinite_cost = std::numeric_limits<double>::infinity();

// Squared error of n samples with sum s and sum of squares q, all rebuilt as r.
inline int64_t flat_error(int64_t q, int64_t s, int64_t n, int r) { return q - 2 * r * s + n * r * r; }

// The most chains of predictors a chroma search carries (chroma_mode_chains).
constexpr unsigned max_chroma_chains = 8;

// What a search may try, by effort.
struct SearchWidth {
    bool neighbour_levels;  // the level indices either side of the nearest
    bool neighbour_spreads; // the spread indices either side of the nearest
    bool every_spread;
    bool every_split;       // every count of marked pixels, not only two
    bool pair_neighbours;   // chroma: the neighbours of both indices
    bool quadrant_neighbours; // the level indices either side of the nearest in luma quadrants
    unsigned chroma_chains;   // chains of predictors carried through a chroma mode's pairs
    unsigned chain_min_pairs; // the fewest pairs a mode needs to be searched in chains
};

SearchWidth search_width(int effort) {
    // Measured on photographs, a fractal zoom and a test card: the level
    // neighbours of luma and chroma are what pays; wider spreads and splits
    // gain next to nothing for their time, so they wait for the top efforts.
    SearchWidth w{};
    w.neighbour_levels = effort >= 2;
    w.pair_neighbours = effort >= 3;
    w.neighbour_spreads = effort >= 6;
    w.every_spread = effort >= 7;
    w.every_split = effort >= 8;
    w.quadrant_neighbours = effort >= 6;
    // Chains through the pairs of the finer chroma modes: measured on the
    // fractal zoom, 4 chains +0.1 dB at the fine qualities for half the speed,
    // 8 chains +0.17 dB for a quarter.
    w.chroma_chains = effort >= 8 ? max_chroma_chains : effort >= 6 ? 4 : 1;
    w.chain_min_pairs = effort >= 8 ? 2 : 4;
    return w;
}

struct Context {
    const RdTables& t;
    double lambda;
    SearchWidth width;
    bool first_block_of_frame;
    bool chroma_modes;
    bool no_step;  // offer index 0 beside the nearest levels
};

// Lambda from which index 0 is offered everywhere.
constexpr double no_step_lambda = 5000;

// ---------------------------------------------------------------- luma ---

// A luma region's samples in ascending order with running sums, for the
// squared error of any two-level split in constant time.  The mask of the n
// smallest samples is in region order, the region's first pixel highest.
struct SortedRegion {
    // Filled by finish_region up to count (no clearing: sorted per block).
    unsigned count = 0;
    std::array<uint8_t, 16> value;
    std::array<uint16_t, 17> mask_prefix;
    std::array<int64_t, 17> sum;
    std::array<int64_t, 17> square_sum;
    uint8_t mean = 0;          // rounded to nearest, halves up
    uint8_t spread = 0;        // spread index of the population variance
    unsigned below_mean = 0;   // samples below the rounded mean
};

// Sort keys: sample << 8 | pixel, so that keys sort as their samples do.
using SortKey = uint16_t;

// Per pixel of a block, its bit in a region's mask (the region's first pixel
// highest); pixels outside the region are never asked for.
template <std::size_t N>
constexpr std::array<uint8_t, 16> mask_bit_of(const std::array<uint8_t, N>& pixels) {
    std::array<uint8_t, 16> bit{};
    for (std::size_t i = 0; i < N; ++i) bit[pixels[i]] = static_cast<uint8_t>(N - 1 - i);
    return bit;
}

constexpr std::array<uint8_t, 16> all_pixels{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void finish_region(const QuantTables& quant, const SortKey* keys, unsigned count, const std::array<uint8_t, 16>& bit_of,
                   SortedRegion& r) {
    r.count = count;
    r.mask_prefix[0] = 0;
    r.sum[0] = 0;
    r.square_sum[0] = 0;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t v = static_cast<uint8_t>(keys[i] >> 8);
        r.value[i] = v;
        r.mask_prefix[i + 1] = static_cast<uint16_t>(r.mask_prefix[i] | (1u << bit_of[keys[i] & 15]));
        r.sum[i + 1] = r.sum[i] + v;
        r.square_sum[i + 1] = r.square_sum[i] + int64_t{v} * v;
    }
    const auto s = static_cast<uint32_t>(r.sum[count]);
    const auto q = static_cast<uint32_t>(r.square_sum[count]);
    const LumaRegion described = describe_region(s, q, count);
    r.mean = described.mean;
    r.spread = spread_index(quant, described.variance);
    // Counted without a branch on the samples: they are sorted, so the count
    // below the mean is where the mean would stand among them.
    unsigned below = 0;
    for (unsigned i = 0; i < count; ++i) below += r.value[i] < r.mean;
    r.below_mean = below;
}

// Every region of every luma mode, sorted once.  Each pixel's rank in a
// region is the number of the region's pixels whose keys are smaller: one
// comparison of every key with every other gives, per pixel, the mask of the
// pixels before it, and a region's rank is that mask's count within the
// region, so no region is sorted by comparisons that branch on the samples.
struct LumaRegions {
    SortedRegion whole, top, bottom, left, right;
    std::array<SortedRegion, 4> quadrant;  // TL, TR, BL, BR
};

template <std::size_t N>
constexpr uint16_t pixel_set(const std::array<uint8_t, N>& pixels) {
    uint16_t set = 0;
    for (uint8_t p : pixels) set = static_cast<uint16_t>(set | 1u << p);
    return set;
}

constexpr std::array<uint8_t, 256> bit_counts = [] {
    std::array<uint8_t, 256> counts{};
    for (unsigned i = 0; i < 256; ++i) counts[i] = static_cast<uint8_t>((i & 1) + counts[i >> 1]);
    return counts;
}();

inline unsigned count_bits(uint16_t x) { return bit_counts[x & 255] + bit_counts[x >> 8]; }

// before[i]: bit j set when pixel j's key is smaller than pixel i's.
void keys_before(const std::array<SortKey, 16>& key, std::array<uint16_t, 16>& before) {
#if defined(__SSE2__)
    // Keys compared as signed 16-bit lanes: bias them by 0x8000 first.
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i low = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key.data())), bias);
    const __m128i high = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key.data() + 8)), bias);
    for (unsigned i = 0; i < 16; ++i) {
        const __m128i k = _mm_set1_epi16(static_cast<short>(key[i] ^ 0x8000));
        const __m128i smaller = _mm_packs_epi16(_mm_cmplt_epi16(low, k), _mm_cmplt_epi16(high, k));
        before[i] = static_cast<uint16_t>(_mm_movemask_epi8(smaller));
    }
#else
    for (unsigned i = 0; i < 16; ++i) {
        unsigned m = 0;
        for (unsigned j = 0; j < 16; ++j) m |= static_cast<unsigned>(key[j] < key[i]) << j;
        before[i] = static_cast<uint16_t>(m);
    }
#endif
}

template <std::size_t N>
void rank_region(const QuantTables& quant, const std::array<SortKey, 16>& key, const std::array<uint16_t, 16>& before,
                 const std::array<uint8_t, N>& pixels, uint16_t set, const std::array<uint8_t, 16>& bit_of,
                 SortedRegion& out) {
    std::array<SortKey, N> sorted;
    for (uint8_t p : pixels) sorted[count_bits(before[p] & set)] = key[p];
    finish_region(quant, sorted.data(), N, bit_of, out);
}

void sort_luma_regions(const QuantTables& quant, const std::array<uint8_t, 16>& y, LumaRegions& r) {
    static constexpr std::array<std::array<uint8_t, 16>, 4> quadrant_bits{
        mask_bit_of(quadrant_pixels[0]), mask_bit_of(quadrant_pixels[1]), mask_bit_of(quadrant_pixels[2]),
        mask_bit_of(quadrant_pixels[3])};
    static constexpr auto top_bits = mask_bit_of(top_pixels);
    static constexpr auto bottom_bits = mask_bit_of(bottom_pixels);
    static constexpr auto left_bits = mask_bit_of(left_pixels);
    static constexpr auto right_bits = mask_bit_of(right_pixels);
    static constexpr auto whole_bits = mask_bit_of(all_pixels);
    std::array<SortKey, 16> key;
    for (unsigned i = 0; i < 16; ++i) key[i] = static_cast<SortKey>(y[i] << 8 | i);
    std::array<uint16_t, 16> before;
    keys_before(key, before);
    static constexpr std::array<uint16_t, 4> quadrant_sets{pixel_set(quadrant_pixels[0]), pixel_set(quadrant_pixels[1]),
                                                           pixel_set(quadrant_pixels[2]), pixel_set(quadrant_pixels[3])};
    for (unsigned i = 0; i < 4; ++i)
        rank_region(quant, key, before, quadrant_pixels[i], quadrant_sets[i], quadrant_bits[i], r.quadrant[i]);
    rank_region(quant, key, before, top_pixels, pixel_set(top_pixels), top_bits, r.top);
    rank_region(quant, key, before, bottom_pixels, pixel_set(bottom_pixels), bottom_bits, r.bottom);
    rank_region(quant, key, before, left_pixels, pixel_set(left_pixels), left_bits, r.left);
    rank_region(quant, key, before, right_pixels, pixel_set(right_pixels), right_bits, r.right);
    rank_region(quant, key, before, all_pixels, 0xffff, whole_bits, r.whole);
}

struct RegionPick {
    double cost = infinite_cost;  // weighted error + lambda x (symbol + mask estimate) + debt
    double least = infinite_cost; // weighted error + lambda x symbol: what the pick costs at least
    int64_t error = 0;
    uint8_t index = 0;
    uint8_t spread = 0;
    uint8_t mean = 0;   // rebuilt
    uint16_t mask = 0;  // region order, first pixel highest; 0 when flat
};

// Nearest index to `target` from `predictor` (the quantiser's own rule), the
// indices either side of it on the circle of steps, and with `no_step`
// index 0 (no step, among the shortest codes), which the coarsest codings
// fall back on.  (Weighed block by block, a step left out now is paid for by
// the blocks after it, so index 0 is only offered where bits are dearest.)
inline unsigned level_candidates(const QuantTables& quant, bool luma, uint8_t predictor, uint8_t target,
                                 bool neighbours, bool no_step, std::array<uint8_t, 4>& out) {
    uint8_t p = predictor;
    const uint8_t nearest = luma ? detail::quantise_value(quant.luma_levels, quant.luma_steps, p, target)
                                 : detail::quantise_value(quant.chroma_levels, quant.chroma_steps, p, target);
    unsigned count = 0;
    out[count++] = nearest;
    if (neighbours) {
        const unsigned mask = luma ? luma_level_count - 1 : chroma_level_count - 1;
        out[count++] = static_cast<uint8_t>((nearest + 1) & mask);
        out[count++] = static_cast<uint8_t>((nearest - 1) & mask);
    }
    if (no_step && out[0] != 0 && (count == 1 || (out[1] != 0 && out[2] != 0))) out[count++] = 0;
    return count;
}

// What a predictor left at `predictor` will cost the value after it, when
// that lies near `target`: weighed block by block, a cheap step that leaves
// the predictor far off is paid for by the next value, so each choice carries
// a share of that debt.
constexpr double debt_share = 1.0;

inline double luma_debt(const Context& c, uint8_t target, uint8_t predictor) {
    const uint8_t index = c.t.quant.luma_index_table[static_cast<uint8_t>(target - predictor)];
    return debt_share * c.lambda * c.t.value_bits[index];
}

// The best (level index, spread index, mask) for one region against
// `predictor`.  `mask_bits(mask)` gives the bits its mask costs (or an
// estimate of them) when the spread is not 0.
template <class MaskBits>
RegionPick search_region(const Context& c, const SortedRegion& r, uint8_t predictor, MaskBits mask_bits) {
    const RdTables& t = c.t;
    const unsigned n_all = r.count;
    const int64_t s_all = r.sum[n_all];
    const int64_t q_all = r.square_sum[n_all];
    const unsigned k_scale = 16 / n_all;

    std::array<uint8_t, 4> indices{};
    const unsigned index_count =
        level_candidates(t.quant, true, predictor, r.mean, c.width.neighbour_levels, c.no_step, indices);

    std::array<uint8_t, spread_level_count> spreads{};
    unsigned spread_count = 0;
    const bool flat = r.value[0] == r.value[n_all - 1];
    if (c.width.every_spread && !flat) {
        for (unsigned s = 1; s < spread_level_count; ++s) spreads[spread_count++] = static_cast<uint8_t>(s);
    } else if (!flat) {
        const int lo = c.width.neighbour_spreads ? r.spread - 1 : r.spread;
        const int hi = c.width.neighbour_spreads ? r.spread + 1 : r.spread;
        for (int s = std::max(lo, 1); s <= std::min(hi, int{spread_level_count} - 1); ++s)
            spreads[spread_count++] = static_cast<uint8_t>(s);
    }

    RegionPick best;
    const double region_mean = static_cast<double>(s_all) / n_all;
    for (unsigned a = 0; a < index_count; ++a) {
        const uint8_t index = indices[a];
        const uint8_t m = static_cast<uint8_t>(predictor + t.quant.luma_levels[index]);
        // Two levels about a mean keep that mean, so a mean off the region's
        // own costs at least its offset on every pixel (saturation aside).
        if (a > 0) {
            const double offset = region_mean - m;
            if (rd_luma_weight * n_all * offset * offset + c.lambda * t.min_luma_bits >= best.cost) continue;
        }
        // Flat at the mean: spread 0, no mask.
        {
            const int64_t error = flat_error(q_all, s_all, n_all, m);
            const double least = rd_luma_weight * static_cast<double>(error) + c.lambda * t.luma_bits[index];
            const double cost = least + luma_debt(c, r.mean, m);
            if (cost < best.cost) best = {cost, least, error, index, 0, m, 0};
        }
        for (unsigned b = 0; b < spread_count; ++b) {
            const uint8_t spread = spreads[b];
            const uint8_t symbol = static_cast<uint8_t>(spread << 5 | index);
            const double symbol_bits_cost = c.lambda * t.luma_bits[symbol];
            const double symbol_cost = symbol_bits_cost + luma_debt(c, r.mean, m);
            if (symbol_cost >= best.cost) continue;
            auto try_split = [&](unsigned n) {
                const ReconstructionTables::Deviation d = t.rebuild.deviation[(16 * spread + n * k_scale) & 127];
                const int low = m > d.below ? m - d.below : 0;
                const int high = m + d.above > 255 ? 255 : m + d.above;
                const int64_t error = flat_error(r.square_sum[n], r.sum[n], n, low) +
                                      flat_error(q_all - r.square_sum[n], s_all - r.sum[n], n_all - n, high);
                const uint16_t mask = r.mask_prefix[n];
                const double cost =
                    rd_luma_weight * static_cast<double>(error) + symbol_cost + c.lambda * mask_bits(mask);
                if (cost < best.cost)
                    best = {cost, rd_luma_weight * static_cast<double>(error) + symbol_bits_cost, error,
                            index, spread, m, mask};
                return std::pair<int, int>{low, high};
            };
            if (c.width.every_split) {
                for (unsigned n = 0; n < n_all; ++n) try_split(n);
            } else {
                // The usual split (below the region's mean), then the split
                // that the two levels it gives would call nearest.
                const auto [low, high] = try_split(r.below_mean);
                const int middle = (low + high + 1) / 2;
                // The first sample at or above the middle, counted from the
                // usual split (the levels lie either side of the mean).
                unsigned n = std::min(r.below_mean, n_all - 1);
                while (n > 0 && r.value[n - 1] >= middle) --n;
                while (n < n_all - 1 && r.value[n] < middle) ++n;
                if (n != r.below_mean) try_split(n);
            }
        }
    }
    return best;
}

using LumaCandidate = RdLumaChoice;

inline uint8_t luma_symbol_of(const RegionPick& p) { return static_cast<uint8_t>(p.spread << 5 | p.index); }

// The luma predictor a mode starts from: in the frame's first block the
// predictor is seeded with the mode's first value, sent exactly in the header.
inline uint8_t luma_start(const Context& c, uint8_t predictor, uint8_t first_value) {
    return c.first_block_of_frame ? first_value : predictor;
}

void finish_candidate(const Context& c, LumaCandidate& k) {
    uint32_t bits = stream::mode_pattern_length_v3[static_cast<uint8_t>(k.coding.mode)];
    const bool values = k.coding.mode == BlockMode::values;
    for (unsigned i = 0; i < k.symbol_count; ++i) bits += c.t.luma_bits[k.symbols[i]];
    for (unsigned i = 0; i < 2; ++i)
        if (!values && k.mask_sent[i]) bits += c.t.mask_bits[k.coding.masks[i]];
    k.bits = bits;
    k.cost = rd_luma_weight * static_cast<double>(k.error) + c.lambda * bits;
}

void luma_flat(const Context& c, const std::array<uint8_t, 16>& y, uint8_t predictor, LumaCandidate& k) {
    int64_t sum = 0, square_sum = 0;
    for (uint8_t x : y) {
        sum += x;
        square_sum += x * x;
    }
    const uint8_t mean = static_cast<uint8_t>((sum + 8) >> 4);
    k.start = luma_start(c, predictor, mean);
    std::array<uint8_t, 4> indices{};
    const unsigned count =
        level_candidates(c.t.quant, true, k.start, mean, c.width.neighbour_levels, c.no_step, indices);
    double best = infinite_cost;
    for (unsigned a = 0; a < count; ++a) {
        const uint8_t m = static_cast<uint8_t>(k.start + c.t.quant.luma_levels[indices[a]]);
        const int64_t error = flat_error(square_sum, sum, 16, m);
        const double cost = rd_luma_weight * static_cast<double>(error) + c.lambda * c.t.luma_bits[indices[a]];
        if (cost < best) {
            best = cost;
            k.error = error;
            k.symbols[0] = indices[a];
            k.coding.means[0] = m;
        }
    }
    k.coding.mode = BlockMode::whole;
    k.coding.spreads[0] = 0;
    k.coding.masks = {0, 0};
    k.mask_sent = {false, false};
    k.symbol_count = 1;
    k.predictor = k.coding.means[0];
    finish_candidate(c, k);
}

void luma_whole(const Context& c, const LumaRegions& regions, uint8_t predictor, LumaCandidate& k) {
    const SortedRegion& r = regions.whole;
    const auto& mb = c.t.mask_bits;
    k.start = luma_start(c, predictor, r.mean);
    const RegionPick p =
        search_region(c, r, k.start, [&](uint16_t mask) { return mb[mask >> 8] + mb[mask & 255]; });
    k.coding.mode = BlockMode::whole;
    k.coding.means[0] = p.mean;
    k.coding.spreads[0] = p.spread;
    k.coding.masks = {static_cast<uint8_t>(p.mask >> 8), static_cast<uint8_t>(p.mask & 255)};
    k.mask_sent = {p.spread != 0, p.spread != 0};
    k.symbols[0] = luma_symbol_of(p);
    k.symbol_count = 1;
    k.error = p.error;
    k.predictor = p.mean;
    finish_candidate(c, k);
}

// Modes of several regions give up (cost infinite) as soon as what they have
// spent, with the rest at its least, reaches `limit`.
void luma_halves(const Context& c, const LumaRegions& regions, uint8_t predictor, BlockMode mode, double limit,
                 LumaCandidate& k) {
    const bool top_bottom = mode == BlockMode::top_bottom;
    const SortedRegion& first = top_bottom ? regions.top : regions.left;
    const SortedRegion& second = top_bottom ? regions.bottom : regions.right;
    const auto& mb = c.t.mask_bits;
    auto mask_bits = [&](uint16_t mask) { return mb[mask]; };
    k.start = luma_start(c, predictor, first.mean);
    const RegionPick a = search_region(c, first, k.start, mask_bits);
    if (a.least + c.lambda * (c.t.min_luma_bits + 3) >= limit) return;
    const RegionPick b = search_region(c, second, a.mean, mask_bits);
    k.coding.mode = mode;
    k.coding.means = {a.mean, b.mean, 0, 0};
    k.coding.spreads = {a.spread, b.spread, 0, 0};
    k.coding.masks = {static_cast<uint8_t>(a.mask), static_cast<uint8_t>(b.mask)};
    k.mask_sent = {a.spread != 0, b.spread != 0};
    k.symbols[0] = luma_symbol_of(a);
    k.symbols[1] = luma_symbol_of(b);
    k.symbol_count = 2;
    k.error = a.error + b.error;
    k.predictor = b.mean;
    finish_candidate(c, k);
}

// The nibble of a flat quadrant whose partner's mask is sent: it rebuilds the
// same whatever it holds (short of marking all four pixels), so it takes the
// value that gives the byte its shortest code.
uint8_t free_nibble(const RdTables& t, uint8_t other, bool free_is_high) {
    uint8_t best = 0;
    unsigned best_bits = 255;
    for (uint8_t nibble = 0; nibble < 15; ++nibble) {
        const unsigned byte = free_is_high ? (nibble << 4 | other) : (other << 4 | nibble);
        if (t.mask_bits[byte] < best_bits) {
            best_bits = t.mask_bits[byte];
            best = nibble;
        }
    }
    return best;
}

void luma_quadrants(const Context& c, const LumaRegions& regions, uint8_t predictor, double limit, LumaCandidate& k) {
    // Send order TL, BL, BR, TR; TL and TR fill the high nibbles of the two
    // mask bytes, BL and BR the low ones.
    std::array<RegionPick, 4> picks;
    uint8_t p = predictor;
    double spent = c.lambda * 3;
    for (unsigned i = 0; i < quadrant_count; ++i) {
        if (i > 0 && spent + c.lambda * (quadrant_count - i) * c.t.min_luma_bits >= limit) return;
        const SortedRegion& r = regions.quadrant[quadrant_send_order[i]];
        const bool high = i == 0 || i == 3;
        const auto& nibble_bits = high ? c.t.high_nibble_bits : c.t.low_nibble_bits;
        if (i == 0) p = k.start = luma_start(c, p, r.mean);
        picks[i] = search_region(c, r, p, [&](uint16_t mask) { return nibble_bits[mask]; });
        p = picks[i].mean;
        spent += picks[i].least;
    }
    const RegionPick& tl = picks[0];
    const RegionPick& bl = picks[1];
    const RegionPick& br = picks[2];
    const RegionPick& tr = picks[3];
    auto byte_of = [&](const RegionPick& hi, const RegionPick& lo) {
        const auto high = static_cast<uint8_t>(hi.mask), low = static_cast<uint8_t>(lo.mask);
        if (hi.spread == 0) return static_cast<uint8_t>(free_nibble(c.t, low, true) << 4 | low);
        if (lo.spread == 0) return static_cast<uint8_t>(high << 4 | free_nibble(c.t, high, false));
        return static_cast<uint8_t>(high << 4 | low);
    };
    k.coding.mode = BlockMode::quadrants;
    k.mask_sent = {(tl.spread | bl.spread) != 0, (tr.spread | br.spread) != 0};
    k.coding.masks = {k.mask_sent[0] ? byte_of(tl, bl) : uint8_t{0}, k.mask_sent[1] ? byte_of(tr, br) : uint8_t{0}};
    for (unsigned i = 0; i < 4; ++i) {
        k.coding.means[i] = picks[i].mean;
        k.coding.spreads[i] = picks[i].spread;
        k.symbols[i] = luma_symbol_of(picks[i]);
    }
    k.symbol_count = 4;
    k.error = tl.error + bl.error + br.error + tr.error;
    k.predictor = tr.mean;
    finish_candidate(c, k);
}

void luma_values(const Context& c, const std::array<uint8_t, 16>& y, uint8_t predictor, LumaCandidate& k) {
    const RdTables& t = c.t;
    uint8_t p = k.start = luma_start(c, predictor, y[0]);
    int64_t error = 0;
    for (unsigned i = 0; i < serpentine_order.size(); ++i) {
        const uint8_t pixel = serpentine_order[i];
        const int x = y[pixel];
        std::array<uint8_t, 4> indices{};
        const unsigned count =
            level_candidates(t.quant, true, p, y[pixel], c.width.neighbour_levels, c.no_step, indices);
        double best_cost = infinite_cost;
        uint8_t best_index = 0;
        int64_t best_error = 0;
        for (unsigned a = 0; a < count; ++a) {
            const int r = static_cast<uint8_t>(p + t.quant.luma_levels[indices[a]]);
            const int64_t e = int64_t{x - r} * (x - r);
            const uint8_t rebuilt = static_cast<uint8_t>(p + t.quant.luma_levels[indices[a]]);
            const double cost = rd_luma_weight * static_cast<double>(e) + c.lambda * t.value_bits[indices[a]] +
                                luma_debt(c, y[pixel], rebuilt);
            if (cost < best_cost) {
                best_cost = cost;
                best_index = indices[a];
                best_error = e;
            }
        }
        p = static_cast<uint8_t>(p + t.quant.luma_levels[best_index]);
        k.coding.values[pixel] = p;
        k.symbols[i] = t.value_symbol[best_index];
        error += best_error;
    }
    k.coding.mode = BlockMode::values;
    k.coding.masks = {0, 0};
    k.mask_sent = {false, false};
    k.symbol_count = 16;
    k.error = error;
    k.predictor = p;
    finish_candidate(c, k);
}

// -------------------------------------------------------------- chroma ---

struct ChromaRegion {
    unsigned count;
    int64_t u_sum, u_square_sum, v_sum, v_square_sum;
};

ChromaRegion chroma_region(const std::array<uint8_t, 16>& u, const std::array<uint8_t, 16>& v, const uint8_t* pixels,
                           unsigned count) {
    // Sums in registers, the region written once.
    int64_t u_sum = 0, u_square_sum = 0, v_sum = 0, v_square_sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        const int a = u[pixels[i]], b = v[pixels[i]];
        u_sum += a;
        u_square_sum += a * a;
        v_sum += b;
        v_square_sum += b * b;
    }
    return ChromaRegion{count, u_sum, u_square_sum, v_sum, v_square_sum};
}

inline uint8_t rounded_mean(int64_t sum, unsigned count) { return static_cast<uint8_t>((sum + count / 2) / count); }

// Error a region keeps whatever pair it gets: its spread about its means.
// (Rounded down: counts are 4, 8 or 16, so the division is a shift.)
inline double chroma_floor(const ChromaRegion& r) {
    const unsigned shift = r.count == 16 ? 4 : r.count == 8 ? 3 : 2;
    const int64_t u = r.u_square_sum - ((r.u_sum * r.u_sum) >> shift);
    const int64_t v = r.v_square_sum - ((r.v_sum * r.v_sum) >> shift);
    return rd_u_weight * static_cast<double>(u - 1) + rd_v_weight * static_cast<double>(v - 1);
}

struct PairPick {
    double cost = infinite_cost;
    double error = 0;
    uint8_t symbol = 0;
    uint8_t u = 0, v = 0;  // rebuilt
};

// The levels one chroma plane of a pair may take from `predictor`: each
// one's index, value, weighted error over the region and the index of the
// step it leaves to the region's mean (what the next pair inherits).
struct ChromaLevels {
    unsigned count = 0;
    std::array<uint8_t, 4> index{};
    std::array<uint8_t, 4> value, debt_index;
    std::array<double, 4> error;
};

void chroma_levels(const Context& c, uint8_t predictor, uint8_t target, int64_t square_sum, int64_t sum,
                   unsigned count, double weight, ChromaLevels& out) {
    const QuantTables& quant = c.t.quant;
    out.count = level_candidates(quant, false, predictor, target, c.width.pair_neighbours, c.no_step, out.index);
    for (unsigned b = 0; b < out.count; ++b) {
        out.value[b] = static_cast<uint8_t>(predictor + quant.chroma_levels[out.index[b]]);
        out.error[b] = weight * static_cast<double>(flat_error(square_sum, sum, count, out.value[b]));
        out.debt_index[b] = quant.chroma_index_table[static_cast<uint8_t>(target - out.value[b])];
    }
}

inline void pair_levels(const Context& c, const ChromaRegion& r, uint8_t u_predictor, uint8_t v_predictor,
                        ChromaLevels& u, ChromaLevels& v) {
    chroma_levels(c, u_predictor, rounded_mean(r.u_sum, r.count), r.u_square_sum, r.u_sum, r.count, rd_u_weight, u);
    chroma_levels(c, v_predictor, rounded_mean(r.v_sum, r.count), r.v_square_sum, r.v_sum, r.count, rd_v_weight, v);
}

PairPick search_pair(const Context& c, const ChromaRegion& r, uint8_t u_predictor, uint8_t v_predictor) {
    const RdTables& t = c.t;
    ChromaLevels u, v;
    pair_levels(c, r, u_predictor, v_predictor, u, v);
    // Each pair also carries what its predictors leave the next pair
    // (luma_debt): its bits and the debt's are weighed together, as one sum
    // of bits.
    static_assert(debt_share == 1.0);
    PairPick best;
    for (unsigned a = 0; a < u.count; ++a) {
        const unsigned u_debt_index = unsigned{u.debt_index[a]} << 4;
        const unsigned u_symbol = unsigned{u.index[a]} << 4;
        for (unsigned b = 0; b < v.count; ++b) {
            const unsigned symbol = u_symbol | v.index[b];
            const double error = u.error[a] + v.error[b];
            const unsigned bits = t.pair_bits[symbol] + t.pair_bits[u_debt_index | v.debt_index[b]];
            const double cost = error + c.lambda * bits;
            if (cost < best.cost) best = {cost, error, static_cast<uint8_t>(symbol), u.value[a], v.value[b]};
        }
    }
    return best;
}

struct ChromaCandidate {
    double cost = infinite_cost;
    double error = 0;
    uint32_t bits = 0;
    ChromaCoding coding{};
    std::array<uint8_t, 16> symbols{};
    uint8_t u_predictor = 0, v_predictor = 0;  // after the block
    uint8_t first_u = 0, first_v = 0;          // seeds of the frame's first block
};

// The regions of each chroma mode, in the order their pairs are sent.
struct ChromaShape {
    unsigned count;
    unsigned size;
    std::array<const uint8_t*, 16> pixels;
};

const ChromaShape& chroma_shape(BlockMode mode) {
    static constexpr std::array<uint8_t, 16> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    static const ChromaShape shapes[5] = {
        {1, 16, {all.data()}},
        {2, 8, {top_pixels.data(), bottom_pixels.data()}},
        {2, 8, {left_pixels.data(), right_pixels.data()}},
        {4, 4,
         {quadrant_pixels[quadrant_tl].data(), quadrant_pixels[quadrant_bl].data(),
          quadrant_pixels[quadrant_br].data(), quadrant_pixels[quadrant_tr].data()}},
        {16, 1, [] {
             std::array<const uint8_t*, 16> p{};
             for (unsigned i = 0; i < 16; ++i) p[i] = &serpentine_order[i];
             return p;
         }()},
    };
    return shapes[static_cast<uint8_t>(mode)];
}

// The mode's shape, with the candidate's mode and pair count set; the first
// block of a frame starts its predictors at its first region's mean.
const ChromaShape& begin_chroma_mode(const Context& c, const std::array<ChromaRegion, 16>& regions, BlockMode mode,
                                     uint8_t& u_predictor, uint8_t& v_predictor, ChromaCandidate& k) {
    const ChromaShape& shape = chroma_shape(mode);
    if (c.first_block_of_frame) {
        k.first_u = u_predictor = rounded_mean(regions[0].u_sum, regions[0].count);
        k.first_v = v_predictor = rounded_mean(regions[0].v_sum, regions[0].count);
    }
    k.coding.mode = mode;
    k.coding.pair_count = static_cast<uint8_t>(shape.count);
    return shape;
}

// Gives up (cost infinite) as soon as what is spent, with the rest at its
// least, reaches `limit`.
void chroma_mode(const Context& c, const std::array<ChromaRegion, 16>& regions, BlockMode mode, uint8_t u_predictor,
                 uint8_t v_predictor, double limit, ChromaCandidate& k) {
    const ChromaShape& shape = begin_chroma_mode(c, regions, mode, u_predictor, v_predictor, k);
    double error = 0;
    uint32_t bits = c.chroma_modes ? stream::mode_pattern_length_v3[static_cast<uint8_t>(mode)] : 0u;
    for (unsigned i = 0; i < shape.count; ++i) {
        const PairPick p = search_pair(c, regions[i], u_predictor, v_predictor);
        u_predictor = p.u;
        v_predictor = p.v;
        k.coding.u[i] = p.u;
        k.coding.v[i] = p.v;
        k.symbols[i] = p.symbol;
        error += p.error;
        bits += c.t.pair_bits[p.symbol];
        if (error + c.lambda * (bits + (shape.count - 1 - i) * c.t.min_pair_bits) >= limit) {
            k.cost = infinite_cost;
            return;
        }
    }
    k.error = error;
    k.bits = bits;
    k.cost = error + c.lambda * bits;
    k.u_predictor = u_predictor;
    k.v_predictor = v_predictor;
}

// The same as chroma_mode, but the pairs of a mode are chosen together: the
// search width's count of cheapest chains of predictors so far are carried
// from one pair to the next (two chains that reach the same pair keep the
// cheaper), so a step that costs more now but leaves the predictors where
// the next pairs are cheap is found.  Each chain is ranked by what it has spent plus the debt
// its predictors leave, as one pair alone is.
void chroma_mode_chains(const Context& c, const std::array<ChromaRegion, 16>& regions, BlockMode mode,
                        uint8_t u_predictor, uint8_t v_predictor, double limit, ChromaCandidate& k) {
    struct Chain {
        double rank;
        double error;
        uint32_t bits;
        uint8_t u, v, symbol, parent;
    };
    const RdTables& t = c.t;
    const unsigned width = c.width.chroma_chains;
    const ChromaShape& shape = begin_chroma_mode(c, regions, mode, u_predictor, v_predictor, k);
    const uint32_t mode_bits = c.chroma_modes ? stream::mode_pattern_length_v3[static_cast<uint8_t>(mode)] : 0u;
    std::array<std::array<Chain, max_chroma_chains>, 16> steps;
    std::array<unsigned, 16> counts{};
    const Chain start{0, 0, mode_bits, u_predictor, v_predictor, 0, 0};
    const double debt_lambda = debt_share * c.lambda;
    for (unsigned i = 0; i < shape.count; ++i) {
        const ChromaRegion& r = regions[i];
        const unsigned from_count = i == 0 ? 1 : counts[i - 1];
        auto& out = steps[i];
        unsigned n = 0;
        double least_spent = infinite_cost;
        for (unsigned j = 0; j < from_count; ++j) {
            const Chain& from = i == 0 ? start : steps[i - 1][j];
            ChromaLevels u, v;
            pair_levels(c, r, from.u, from.v, u, v);
            for (unsigned a = 0; a < u.count; ++a) {
                const unsigned u_debt_index = unsigned{u.debt_index[a]} << 4;
                for (unsigned b = 0; b < v.count; ++b) {
                    const uint8_t symbol = static_cast<uint8_t>(u.index[a] << 4 | v.index[b]);
                    Chain next{0, from.error + u.error[a] + v.error[b], from.bits + t.pair_bits[symbol], u.value[a],
                               v.value[b], symbol, static_cast<uint8_t>(j)};
                    const double spent = next.error + c.lambda * next.bits;
                    next.rank = spent + debt_lambda * t.pair_bits[u_debt_index | v.debt_index[b]];
                    // Same predictors: the cheaper chain stands for both.
                    unsigned slot = n;
                    for (unsigned e = 0; e < n; ++e)
                        if (out[e].u == next.u && out[e].v == next.v) {
                            slot = e;
                            break;
                        }
                    if (slot < n) {
                        if (next.rank < out[slot].rank) out[slot] = next;
                        continue;
                    }
                    if (n < width) {
                        out[n++] = next;
                        continue;
                    }
                    unsigned worst = 0;
                    for (unsigned e = 1; e < n; ++e)
                        if (out[e].rank > out[worst].rank) worst = e;
                    if (next.rank < out[worst].rank) out[worst] = next;
                }
            }
        }
        counts[i] = n;
        for (unsigned e = 0; e < n; ++e) least_spent = std::min(least_spent, out[e].error + c.lambda * out[e].bits);
        if (least_spent + c.lambda * (shape.count - 1 - i) * t.min_pair_bits >= limit) {
            k.cost = infinite_cost;
            return;
        }
    }
    const unsigned last = shape.count - 1;
    unsigned best = 0;
    for (unsigned e = 1; e < counts[last]; ++e)
        if (steps[last][e].rank < steps[last][best].rank) best = e;
    const Chain& end = steps[last][best];
    k.error = end.error;
    k.bits = end.bits;
    k.cost = end.error + c.lambda * end.bits;
    k.u_predictor = end.u;
    k.v_predictor = end.v;
    for (unsigned i = shape.count, e = best; i-- > 0;) {
        const Chain& link = steps[i][e];
        k.coding.u[i] = link.u;
        k.coding.v[i] = link.v;
        k.symbols[i] = link.symbol;
        e = link.parent;
    }
}

// `whole_cost`: what one pair for the block would have cost.
void choose_chroma(const Context& c, const BlockPlanes& block, const PredictorState& s, ChromaCandidate& best,
                   double& whole_cost) {
    static constexpr std::array<BlockMode, 5> order{BlockMode::whole, BlockMode::top_bottom, BlockMode::left_right,
                                                    BlockMode::quadrants, BlockMode::values};
    const uint8_t min_pair_bits = c.t.min_pair_bits;
    best.cost = infinite_cost;
    // The quadrants' sums once; halves and the whole block are their sums.
    std::array<ChromaRegion, 4> quadrant;
    for (unsigned q = 0; q < quadrant_count; ++q)
        quadrant[q] = chroma_region(block.u, block.v, quadrant_pixels[q].data(), 4);
    auto joined = [](const ChromaRegion& a, const ChromaRegion& b) {
        return ChromaRegion{a.count + b.count, a.u_sum + b.u_sum, a.u_square_sum + b.u_square_sum, a.v_sum + b.v_sum,
                            a.v_square_sum + b.v_square_sum};
    };
    std::array<ChromaRegion, 16> regions;
    // The halves and quadrants, searched one pair at a time, try the
    // neighbour levels only as widely as luma's quadrants do.
    Context split = c;
    split.width.pair_neighbours = c.width.quadrant_neighbours;
    for (BlockMode mode : order) {
        if (!c.chroma_modes && mode != BlockMode::whole) break;
        const ChromaShape& shape = chroma_shape(mode);
        const double least_bits_cost =
            c.lambda * (shape.count * min_pair_bits + stream::mode_pattern_length_v3[static_cast<uint8_t>(mode)]);
        // Without its error floor, before any region is summed.
        if (least_bits_cost >= best.cost) continue;
        double floor = 0;
        switch (mode) {
        case BlockMode::whole:
            regions[0] = joined(joined(quadrant[quadrant_tl], quadrant[quadrant_tr]),
                                joined(quadrant[quadrant_bl], quadrant[quadrant_br]));
            break;
        case BlockMode::top_bottom:
            regions[0] = joined(quadrant[quadrant_tl], quadrant[quadrant_tr]);
            regions[1] = joined(quadrant[quadrant_bl], quadrant[quadrant_br]);
            break;
        case BlockMode::left_right:
            regions[0] = joined(quadrant[quadrant_tl], quadrant[quadrant_bl]);
            regions[1] = joined(quadrant[quadrant_tr], quadrant[quadrant_br]);
            break;
        case BlockMode::quadrants:
            for (unsigned i = 0; i < quadrant_count; ++i) regions[i] = quadrant[quadrant_send_order[i]];
            break;
        case BlockMode::values:
            for (unsigned i = 0; i < 16; ++i) {
                const int a = block.u[serpentine_order[i]], b = block.v[serpentine_order[i]];
                regions[i] = {1, a, a * a, b, b * b};
            }
            break;
        }
        if (mode != BlockMode::values)
            for (unsigned i = 0; i < shape.count; ++i) floor += chroma_floor(regions[i]);
        // A mode that cannot win even with every pair exact and shortest.
        if (floor + least_bits_cost >= best.cost) continue;
        ChromaCandidate k;
        if (c.width.chroma_chains > 1 && shape.count >= c.width.chain_min_pairs)
            chroma_mode_chains(c, regions, mode, s.u_predictor, s.v_predictor, best.cost, k);
        else
            chroma_mode(mode != BlockMode::whole && mode != BlockMode::values ? split : c, regions, mode,
                        s.u_predictor, s.v_predictor, best.cost, k);
        if (mode == BlockMode::whole) whole_cost = k.cost;
        if (k.cost < best.cost) best = k;
    }
}

template <class Consider, class BestCost>
void search_luma_modes(const Context& c, const std::array<uint8_t, 16>& y, uint8_t predictor, Consider& consider,
                       BestCost& best_cost) {
    const uint8_t min_luma_bits = c.t.min_luma_bits;
    const uint8_t min_value_bits = c.t.min_value_bits;
    // The block flat at one mean needs no sorting; when it is already
    // cheaper than anything with a mask or a second value could be, the
    // search ends there.
    consider([&](LumaCandidate& k) { luma_flat(c, y, predictor, k); }, min_luma_bits + 1);
    const unsigned min_bits_beyond = std::min(2u * min_luma_bits + 3, min_luma_bits + 1 + 2u * c.t.min_mask_bits);
    if (c.lambda * min_bits_beyond >= best_cost()) return;
    LumaRegions regions;
    sort_luma_regions(c.t.quant, y, regions);
    Context narrow = c;
    narrow.width.neighbour_levels = c.width.quadrant_neighbours;
    consider([&](LumaCandidate& k) { luma_whole(narrow, regions, predictor, k); }, min_luma_bits + 1);
    consider([&](LumaCandidate& k) { luma_halves(narrow, regions, predictor, BlockMode::top_bottom, best_cost(), k); },
             2 * min_luma_bits + 3);
    consider([&](LumaCandidate& k) { luma_halves(narrow, regions, predictor, BlockMode::left_right, best_cost(), k); },
             2 * min_luma_bits + 3);
    consider([&](LumaCandidate& k) { luma_quadrants(narrow, regions, predictor, best_cost(), k); },
             4 * min_luma_bits + 3);
    consider([&](LumaCandidate& k) { luma_values(c, y, predictor, k); }, 16 * min_value_bits + 3);
}

void choose_luma(const Context& c, const std::array<uint8_t, 16>& y, uint8_t predictor, LumaCandidate& chosen) {
    // Two candidates in turn: each mode is coded into the one that is not the
    // best so far, so no candidate is copied until the end.
    std::array<LumaCandidate, 2> slots;
    unsigned best_slot = 0;
    auto best_cost = [&] { return slots[best_slot].cost; };
    auto consider = [&](auto&& code, unsigned min_bits) {
        if (c.lambda * min_bits >= best_cost()) return;
        LumaCandidate& k = slots[best_slot ^ 1];
        k.cost = infinite_cost;
        code(k);
        if (k.cost < best_cost()) best_slot ^= 1;
    };
    search_luma_modes(c, y, predictor, consider, best_cost);
    chosen = slots[best_slot];
}

}  // namespace

void rd_code_block(const RdTables& t, const RdSettings& settings, const BlockPlanes& block, bool grey,
                   PredictorState& s, BitWriter& writer, RdBlockResult& result, const RdLumaChoice* reuse_luma) {
    const Context c{t,
                    settings.lambda,
                    search_width(settings.effort),
                    s.first_block_of_frame,
                    settings.chroma_modes,
                    settings.lambda >= no_step_lambda};
    result.bits = 0;
    result.distortion = 0;

    if (!grey) {
        ChromaCandidate chroma;
        double whole_cost = 0;
        choose_chroma(c, block, s, chroma, whole_cost);
        // One pair without a mode saves the mode's bit.
        result.without_modes_gain = chroma.cost - (whole_cost - (settings.chroma_modes ? settings.lambda : 0.0));
        if (s.first_block_of_frame) {
            // The flag stays up for the luma, which lowers it.
            s.start_u = chroma.first_u;
            s.start_v = chroma.first_v;
        }
        s.u_predictor = chroma.u_predictor;
        s.v_predictor = chroma.v_predictor;
        if (settings.chroma_modes)
            writer.put_symbol_and_mode(stream::pair_code_table, chroma.symbols[0], chroma.coding.mode);
        else
            writer.put_symbol(stream::pair_code_table, chroma.symbols[0]);
        for (unsigned i = 1; i < chroma.coding.pair_count; ++i)
            writer.put_symbol(stream::pair_code_table, chroma.symbols[i]);
        result.chroma = chroma.coding;
        result.bits += chroma.bits;
        result.distortion += chroma.error;
    }

    // Luma runs on its own predictor, untouched by chroma, so a choice made
    // for the same block from the same predictor can be sent again as it is.
    RdLumaChoice& luma = result.luma_choice;
    if (reuse_luma != nullptr)
        luma = *reuse_luma;
    else
        choose_luma(c, block.y, s.luma_predictor, luma);
    const LumaCoding& coding = luma.coding;
    const uint8_t first_value = coding.mode == BlockMode::values ? coding.values[0] : coding.means[0];
    if (s.first_block_of_frame) {
        // The predictor the first value was sent from travels in the header.
        s.start_luma = luma.start;
        s.first_block_of_frame = false;
    }
    if (s.first_block_of_strip) {
        s.strip_start_predictors = {first_value, s.u_predictor, s.v_predictor};
        s.first_block_of_strip = false;
    }
    s.luma_predictor = luma.predictor;
    writer.put_symbol_and_mode(stream::luma_code_table, luma.symbols[0], coding.mode);
    for (unsigned i = 1; i < luma.symbol_count; ++i) writer.put_symbol(stream::luma_code_table, luma.symbols[i]);
    if (coding.mode != BlockMode::values) {
        for (unsigned i = 0; i < 2; ++i)
            if (luma.mask_sent[i]) writer.put_symbol(stream::mask_code_table, coding.masks[i]);
    }
    result.luma = coding;
    result.bits += luma.bits;
    result.distortion += rd_luma_weight * static_cast<double>(luma.error);
    result.cost = result.distortion + settings.lambda * result.bits;
}

}  // namespace kaz::encoder
