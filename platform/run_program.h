// Running a program function on a machine: the program ends through
// Machine::terminate (DOS 4Ch), which unwinds as ProgramExit; this turns it into
// the exit code.
#pragma once

#include <functional>

#include "platform/machine.h"

namespace kaz::platform {

using ProgramFunction = std::function<void(Machine&)>;

// Runs `program` on `machine` and returns its exit code.  A program that
// returns without terminating ends with code 0.
int run_program(Machine& machine, const ProgramFunction& program);

}  // namespace kaz::platform
