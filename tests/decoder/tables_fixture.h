// Test helper: the decoder's tables for one output form and one version.
#pragma once

#include <memory>

#include "decoder/decoder_tables.h"
#include "display/output_tables.h"

namespace kaz::decoder::testing {

struct DecoderTables {
    explicit DecoderTables(uint8_t version, uint16_t mode_number = 0x101) {
        display::build_output_tables(mode_number, *output);
        build_fixed_tables(*output, *fixed);
        build_version_tables(version, *fixed, *values);
    }
    std::unique_ptr<display::OutputTables> output = std::make_unique<display::OutputTables>();
    std::unique_ptr<FixedTables> fixed = std::make_unique<FixedTables>();
    std::unique_ptr<VersionTables> values = std::make_unique<VersionTables>();
};

}  // namespace kaz::decoder::testing
