// Fuzz target: KAZMAKE on the test machine, converting one input.
//
// Byte 0 chooses the command line, the rest is the input file:
//   bits 0-1  0: a bitmap IN.TGA, 1: a bitmap IN.BMP, 2 and 3: a list IN.LST
//             whose lines may name the small bitmaps A.BMP .. F.TGA that the
//             machine holds (tiny_bitmaps.h)
//   bit 2  B        bit 3  +        bit 4  -        bit 5  D
//   bit 6  *        bit 7  a frame time of 40 ms
//
// Beyond the sanitizers, every run must end through the converter's own exit
// with 0 or its failure code (a failure with exactly one cause line on
// standard error), and the output file must hold whole version 3.0 records
// only (a write that stops inside a record is cut back).  Whatever it wrote
// must then play in KAZSHOW (F O), every record drawn.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "converter/fail.h"
#include "fuzz/tiny_bitmaps.h"
#include "platform/test_machine.h"
#include "player/player.h"

namespace {

constexpr const char* input_names[] = {"IN.TGA", "IN.BMP", "IN.LST", "IN.LST"};
constexpr const char* output_name = "IN.KAZ";
// A run that makes more calls than this is taken as hung.
constexpr uint64_t fuzz_call_limit = 4'000'000;
// The converter never touches the card; a small one is quicker to set up.
constexpr uint32_t unused_card_bytes = 64 * 1024;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "converter fuzz: %s\n", what);
    std::abort();
}

std::string command_tail(uint8_t choice) {
    std::string tail = std::string(" ") + input_names[choice & 3];
    if (choice & 0x04) tail += " B";
    if (choice & 0x08) tail += " +";
    if (choice & 0x10) tail += " -";
    if (choice & 0x20) tail += " D";
    if (choice & 0x40) tail += " *";
    if (choice & 0x80) tail += " 40";
    return tail;
}

// The converter's stream in the player: every record is a frame it draws.
void check_plays(const std::vector<uint8_t>& stream, std::size_t records) {
    kaz::platform::TestMachineConfig config;
    config.call_limit = fuzz_call_limit;
    config.trace = false;
    kaz::platform::TestMachine machine(config);
    machine.add_file("OUT.KAZ", stream);
    machine.set_command_tail(" OUT.KAZ F O");
    auto player = std::make_unique<kaz::player::Player>(machine);
    kaz::platform::RunResult result;
    try {
        result = machine.run([&](kaz::platform::Machine&) { player->run(); });
    } catch (const kaz::platform::MachineStalled&) {
        finding("the player never ended on the converter's stream");
    }
    if (result.exit_code != 0) finding("the player refused the converter's stream");
    if (player->play.frame_count != static_cast<uint16_t>(records)) {
        finding("the player did not draw every record of the converter's stream");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool list_mode = (data[0] & 2) != 0;
    kaz::platform::TestMachineConfig config;
    config.call_limit = fuzz_call_limit;
    config.trace = false;
    config.card.memory_bytes = unused_card_bytes;
    kaz::platform::TestMachine machine(config);
    machine.set_command_tail(command_tail(data[0]));
    machine.add_file(input_names[data[0] & 3], std::vector<uint8_t>(data + 1, data + size));
    if (list_mode) {
        for (const auto& bitmap : kaz::fuzz::list_bitmaps()) machine.add_file(bitmap.name, bitmap.bytes);
    }

    kaz::platform::RunResult result;
    try {
        result = machine.run(kaz::converter::converter_program);
    } catch (const kaz::platform::MachineStalled&) {
        finding("the converter never ended");
    }
    if (!result.terminated) finding("the converter returned without terminating");
    if (result.exit_code != 0 && result.exit_code != kaz::converter::fail_exit_code) {
        finding("exit code other than 0 or the failure code");
    }
    if (result.wait_left_running) finding("an event wait outlived the program");
    if (result.exit_code != 0) {
        const std::string& errors = result.errors;
        if (errors.rfind("kazmake: ", 0) != 0 || errors.find('\n') != errors.size() - 1) {
            finding("a failure without its one cause line on standard error");
        }
    }
    if (machine.has_file(output_name)) {
        const kaz::fuzz::StreamWalk walk = kaz::fuzz::walk_stream(machine.file(output_name));
        if (!walk.whole) finding("the output holds a broken record");
        if (walk.whole && !walk.starts.empty()) check_plays(machine.file(output_name), walk.starts.size());
    }
    return 0;
}
