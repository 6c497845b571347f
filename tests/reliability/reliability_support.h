// Shared helpers of the reliability tests: whole runs of both programs on the
// test machine, lists of tiny bitmaps, and streams cut into their records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "fuzz/tiny_bitmaps.h"
#include "platform/test_machine.h"
#include "player/player.h"

namespace kaz::reliability {

using fuzz::Bytes;

inline platform::TestMachineConfig quiet_machine() {
    platform::TestMachineConfig config;
    config.trace = false;
    return config;
}

inline platform::RunResult run_kazmake(platform::TestMachine& machine, const std::string& tail) {
    machine.set_command_tail(tail);
    return machine.run(converter::converter_program);
}

struct PlayerRun {
    platform::RunResult result;
    std::unique_ptr<player::Player> player;
};

inline PlayerRun run_kazshow(platform::TestMachine& machine, const std::string& tail) {
    machine.set_command_tail(tail);
    PlayerRun run;
    run.player = std::make_unique<player::Player>(machine);
    run.result = machine.run([&](platform::Machine&) { run.player->run(); });
    return run;
}

// "F0000.BMP" and so on: 8 x 8 BMPs of 24 bits, each a little different.
inline std::string frame_name(unsigned i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04u.BMP", i);
    return name;
}

// Adds bitmaps first..first+count-1 and returns the list text naming them.
inline std::string add_frame_bitmaps(platform::TestMachine& machine, unsigned first, unsigned count) {
    std::string list;
    for (unsigned i = first; i < first + count; ++i) {
        machine.add_file(frame_name(i), fuzz::tiny_bmp(8, 8, 24, i));
        list += frame_name(i) + "\r\n";
    }
    return list;
}

// The records of a stream, each as its own bytes; empty when the stream
// does not walk as whole version 3.0 records.
inline std::vector<Bytes> records_of(const Bytes& stream) {
    const fuzz::StreamWalk walk = fuzz::walk_stream(stream);
    std::vector<Bytes> records;
    if (!walk.whole) return records;
    for (std::size_t i = 0; i < walk.starts.size(); ++i) {
        const std::size_t end = i + 1 < walk.starts.size() ? walk.starts[i + 1] : stream.size();
        records.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(walk.starts[i]),
                             stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return records;
}

inline Bytes join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The bytes of the page the player showed last: what the user saw.  Taken
// from the player's geometry, as the card is back in text mode after a run.
inline Bytes shown_page(const platform::SvgaCard& card, const display::ScreenGeometry& geometry) {
    const auto& memory = card.memory();
    const std::size_t start = std::size_t{geometry.shown_first_line} * geometry.pitch;
    const std::size_t length = std::size_t{geometry.pitch} * geometry.screen_height;
    return Bytes(memory.begin() + static_cast<std::ptrdiff_t>(start),
                 memory.begin() + static_cast<std::ptrdiff_t>(start + length));
}

}  // namespace kaz::reliability
