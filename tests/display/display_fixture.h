// A test machine with a card of a chosen size and granularity, and a fail
// handler that records what the display asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "display/screen.h"
#include "platform/test_machine.h"

namespace kaz::display::testing {

inline constexpr uint32_t mb = 1024u * 1024;

struct RecordedFailure {
    std::string message;
    uint8_t exit_code = 0;
};

class RecordingFail final : public FailHandler {
public:
    void fail(const char* message, uint8_t exit_code) override { failure = RecordedFailure{message, exit_code}; }
    std::optional<RecordedFailure> failure;
};

inline platform::TestMachineConfig machine_config(uint32_t memory_bytes, uint16_t granularity_kb) {
    platform::TestMachineConfig config;
    config.card.memory_bytes = memory_bytes;
    config.card.granularity_kb = granularity_kb;
    return config;
}

// A palette whose bytes are distinct 6-bit values, to see the DAC load.
inline PaletteTable patterned_palette() {
    PaletteTable palette;
    for (size_t i = 0; i < palette.rgb.size(); ++i) palette.rgb[i] = static_cast<uint8_t>((i * 7) & 0x3F);
    return palette;
}

// Sets up `mode` on the machine (`ok` says whether it worked).  A non-zero
// `reported_line_pixels` is what the line-length call answers instead of the card.
struct SetUpScreen {
    explicit SetUpScreen(uint16_t mode, uint32_t memory_bytes = 4 * mb, uint16_t granularity_kb = 64,
                         bool single_page = false, uint16_t reported_line_pixels = 0)
        : machine(machine_config(memory_bytes, granularity_kb)), single(single_page) {
        if (reported_line_pixels != 0) machine.set_line_length_result(reported_line_pixels);
        ok = set_up_display(machine, fail, mode, single, text_colour, patterned_palette(), geometry);
    }
    platform::TestMachine machine;
    RecordingFail fail;
    ScreenGeometry geometry;
    bool single = false;
    uint16_t text_colour = 63;
    bool ok = false;
};

}  // namespace kaz::display::testing
