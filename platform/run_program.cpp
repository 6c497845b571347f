/*
 * Calls the program and catches only ProgramExit; any other exception reaches the caller.
 */
#include "platform/run_program.h"

namespace kaz::platform {

int run_program(Machine& machine, const ProgramFunction& program) {
    try {
        program(machine);
    } catch (const ProgramExit& exit) {
        return exit.exit_code;
    }
    return 0;
}

}  // namespace kaz::platform
