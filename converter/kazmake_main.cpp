// KAZMAKE on the host: the command tail from the arguments, real files and the
// terminal, and the converter's exit code out.
#include "converter/converter.h"
#include "platform/host_machine.h"

int main(int argc, char** argv) {
    kaz::platform::HostOptions host;
    host.program_name = "KAZMAKE";
    return kaz::platform::run_host_program(argc, argv, kaz::converter::converter_program, host);
}
