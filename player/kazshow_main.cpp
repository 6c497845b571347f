// KAZSHOW on the host: the command tail from the arguments, the emulated card
// shown in a window (in builds that have one), and the player's exit code out.
#include <memory>

#include "platform/host_machine.h"
#include "player/player.h"

int main(int argc, char** argv) {
    kaz::platform::HostOptions host;
    host.program_name = "KAZSHOW";
#ifdef KAZ_WINDOW
    host.window = true;
#endif
    return kaz::platform::run_host_program(
        argc, argv,
        [](kaz::platform::Machine& machine) {
            // The player's tables are large; they live on the heap for the run.
            auto player = std::make_unique<kaz::player::Player>(machine);
            player->run();
        },
        host);
}
