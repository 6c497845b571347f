// Fuzz target: the command lines of both programs, as DOS leaves them in the
// program segment prefix, damaged ones included.
//
// Byte 0: bit 0 picks KAZSHOW (1) or KAZMAKE (0).  Byte 1 is the tail length
// byte at 80h, taken as it stands (DOS never writes more than 126 there, a
// damaged prefix may hold anything); the bytes after it fill the prefix from
// 81h on.  The machine holds small inputs under the names a tail may give:
// A.KAZ, A.BMP, A.TGA, A.LST (naming both bitmaps), and the same in lower case
// through the machine's case-blind names.
//
// Every run must end through the program's own exit, never a stall or an
// exception of the machine.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "converter/converter.h"
#include "fuzz/tiny_bitmaps.h"
#include "platform/keys.h"
#include "platform/test_machine.h"
#include "player/player.h"

namespace {

constexpr uint64_t fuzz_call_limit = 2'000'000;
// Keys that end the player's loop: Q, then Escape.
constexpr uint64_t quit_at_us = 200'000;
constexpr uint64_t escape_at_us = 600'000;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "command line fuzz: %s\n", what);
    std::abort();
}

// One grey 8 x 8 version 3.0 frame, as the converter writes it.
std::vector<uint8_t> small_stream() {
    kaz::platform::TestMachineConfig config;
    config.trace = false;
    kaz::platform::TestMachine machine(config);
    machine.add_file("S.TGA", kaz::fuzz::tiny_tga(8, 8, 8, true, 1));
    machine.set_command_tail(" S.TGA 40");
    machine.run(kaz::converter::converter_program);
    return machine.file("S.KAZ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const std::vector<uint8_t> stream = small_stream();  // built once, never changed

    kaz::platform::TestMachineConfig config;
    config.call_limit = fuzz_call_limit;
    config.trace = false;
    kaz::platform::TestMachine machine(config);
    machine.add_file("A.KAZ", stream);
    machine.add_file("A.BMP", kaz::fuzz::tiny_bmp(8, 8, 24, 2));
    machine.add_file("A.TGA", kaz::fuzz::tiny_tga(8, 8, 16, false, 3));
    machine.add_file("A.LST", "A.BMP\r\nA.TGA\r\n");

    kaz::platform::ProgramSegmentPrefix& psp = machine.psp();
    std::fill(psp.begin() + kaz::platform::psp_tail_length, psp.end(), 0);
    psp[kaz::platform::psp_tail_length] = data[1];
    const std::size_t tail_bytes = std::min<std::size_t>(size - 2, psp.size() - kaz::platform::psp_tail);
    std::copy_n(data + 2, tail_bytes, psp.begin() + kaz::platform::psp_tail);

    const bool player = (data[0] & 1) != 0;
    kaz::platform::RunResult result;
    try {
        if (player) {
            machine.add_key(quit_at_us, 'Q');
            machine.add_key(escape_at_us, kaz::platform::key_escape);
            auto program = std::make_unique<kaz::player::Player>(machine);
            result = machine.run([&](kaz::platform::Machine&) { program->run(); });
        } else {
            result = machine.run(kaz::converter::converter_program);
        }
    } catch (const kaz::platform::MachineStalled&) {
        finding("the program never ended");
    }
    if (!result.terminated) finding("the program returned without terminating");
    if (result.wait_left_running) finding("an event wait outlived the program");
    return 0;
}
