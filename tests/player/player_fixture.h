// Shared helpers of the player tests: small streams built in code, and a run
// of the whole program on the test machine with the player kept for looking at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/test_machine.h"
#include "player/player.h"
#include "stream/code_tables.h"
#include "stream/record.h"

namespace kaz::player::testing {

using Bytes = std::vector<uint8_t>;

struct FrameShape {
    uint16_t colour_mode = 1;  // grey
    uint16_t frame_time = 0;
    uint8_t start_luma = 0;
    uint8_t start_u = 0;
    uint8_t start_v = 0;
    uint16_t width = 8;
    uint16_t height = 8;
};

// One record around a given bitstream: magic, length, header, bits, trailer.
inline Bytes make_record(uint8_t version, const FrameShape& shape, const Bytes& bitstream) {
    const uint32_t length = static_cast<uint32_t>(stream::record_overhead + bitstream.size());
    Bytes record(length);
    stream::write_magic(std::span<uint8_t, 4>(record.data(), 4), version);
    stream::write_le32(std::span<uint8_t, 4>(record.data() + 4, 4), length);
    stream::FrameHeader header;
    header.colour_mode = shape.colour_mode;
    header.frame_time = shape.frame_time;
    header.start_luma = shape.start_luma;
    header.start_u = shape.start_u;
    header.start_v = shape.start_v;
    header.width = shape.width;
    header.height = shape.height;
    stream::serialise_frame_header(header, std::span<uint8_t, 12>(record.data() + 8, 12));
    std::copy(bitstream.begin(), bitstream.end(), record.begin() + stream::bitstream_offset);
    stream::write_le32(std::span<uint8_t, 4>(record.data() + length - 4, 4), length);
    return record;
}

// A version 1.1 grey frame: every block is one plain luma symbol (spread 0,
// luma index `luma_index`), so a frame of B blocks holds B bitstream bytes
// (and three bytes of padding behind them).
inline Bytes grey_v11_record(const FrameShape& shape, uint8_t luma_index = 0) {
    const size_t blocks = size_t{shape.width / 4u} * (shape.height / 4u);
    Bytes bits(blocks, static_cast<uint8_t>(luma_index & 0x1F));
    bits.insert(bits.end(), 3, 0);
    return make_record(stream::version_1_1, shape, bits);
}

inline Bytes concat(const std::vector<Bytes>& records) {
    Bytes out;
    for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// A whole run of KAZSHOW on the test machine.  The player outlives the run so
// that a test can look at its state.
struct PlayerRun {
    platform::RunResult result;
    std::unique_ptr<Player> player;
};

inline PlayerRun run_player(platform::TestMachine& machine) {
    PlayerRun run;
    run.player = std::make_unique<Player>(machine);
    run.result = machine.run([&](platform::Machine&) { run.player->run(); });
    return run;
}

inline PlayerRun run_player(platform::TestMachine& machine, const std::string& tail) {
    machine.set_command_tail(tail);
    return run_player(machine);
}

inline const std::string banner =
    "KAZ player for VESA mode 101, 103, 105, 111, 114 or 117, version 3.0\r\n"
    "\r\n"
    "usage: KAZSHOW filename [mode] [B&w] [Free] [Once] [Xpand] [Single]\r\n";

// The Nth read of the run fails.
inline platform::FileFault read_error(uint32_t nth) {
    platform::FileFault fault;
    fault.service = platform::Service::read_file;
    fault.nth = nth;
    return fault;
}
// The byte counts the program asked for in its file reads, in order.
inline std::vector<uint32_t> read_counts(const platform::TestMachine& machine) {
    std::vector<uint32_t> counts;
    for (const auto& e : machine.trace_of(platform::Service::read_file)) counts.push_back(e.args[1]);
    return counts;
}

}  // namespace kaz::player::testing
