// Stored weight tables from which both programs build the code tables.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::stream {

inline constexpr unsigned code_weight_table_count = 3;
using WeightTable = std::array<uint8_t, 256>;

// Code tables 0, 1 and 2 of version 2.0 (player only) and version 3.0.
extern const std::array<WeightTable, code_weight_table_count> code_weights_v2;
extern const std::array<WeightTable, code_weight_table_count> code_weights_v3;

}  // namespace kaz::stream
