// Peak memory of long runs: KAZSHOW playing N frames in F mode, KAZMAKE
// converting a list of N tiny bitmaps, both on the test machine.  Prints the
// growth of the process's peak resident size over each run, in KB, which
// must not grow with N (nothing is allocated per frame).
// Usage: soak_memory <frames> show|make
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "fuzz/tiny_bitmaps.h"
#include "platform/test_machine.h"
#include "player/player.h"

namespace {

long peak_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string frame_name(unsigned i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04u.BMP", i);
    return name;
}

kaz::platform::TestMachineConfig quiet() {
    kaz::platform::TestMachineConfig config;
    config.trace = false;
    return config;
}

// A list of `count` distinct 8 x 8 bitmaps on `machine`.
void add_list(kaz::platform::TestMachine& machine, unsigned count) {
    std::string list;
    for (unsigned i = 0; i < count; ++i) {
        machine.add_file(frame_name(i), kaz::fuzz::tiny_bmp(8, 8, 24, i));
        list += frame_name(i) + "\r\n";
    }
    machine.add_file("FRAMES.LST", list);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: soak_memory <frames> show|make\n");
        return 1;
    }
    const unsigned frames = static_cast<unsigned>(std::atoi(argv[1]));
    const std::string what = argv[2];

    kaz::platform::TestMachine maker(quiet());
    add_list(maker, frames);
    if (what == "make") {
        const long before = peak_kb();
        maker.set_command_tail(" FRAMES.LST");
        const kaz::platform::RunResult result = maker.run(kaz::converter::converter_program);
        std::printf("kazmake %u frames: exit %d, %zu bytes written, peak grew by %ld KB (peak %ld KB)\n", frames,
                    result.exit_code, maker.file("FRAMES.KAZ").size(), peak_kb() - before, peak_kb());
        return result.exit_code;
    }

    maker.set_command_tail(" FRAMES.LST");
    maker.run(kaz::converter::converter_program);
    kaz::platform::TestMachine machine(quiet());
    machine.add_file("CLIP.KAZ", maker.file("FRAMES.KAZ"));
    machine.set_command_tail(" CLIP.KAZ F O");
    auto player = std::make_unique<kaz::player::Player>(machine);
    const long before = peak_kb();
    const kaz::platform::RunResult result = machine.run([&](kaz::platform::Machine&) { player->run(); });
    std::printf("kazshow %u frames: exit %d, %u drawn, peak grew by %ld KB (peak %ld KB)\n", frames,
                result.exit_code, player->play.frame_count, peak_kb() - before, peak_kb());
    return result.exit_code;
}
