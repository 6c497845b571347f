// One whole run of kazconvert: the inputs read in order, the frames picked
// and timed, coded in parallel, written in order to the stream file, and the
// summary.
#pragma once

#include <cstdio>
#include <functional>

#include "tools/kazconvert/options.h"
#include "tools/kazconvert/progress.h"

namespace kaz::kazconvert {

// What a program does with a finished run's summary, called once the stream
// has its name and before the run's threads and buffers are let go; it may
// end the process there (the program's own exit need not wait for them).
using RunDone = std::function<void(const RunSummary& summary)>;

// Exit status: 0 done, 1 bad input or a failed write (message on `errors`).
// `done`, when given, is called on success before the run is taken down.
int run_conversion(const Options& options, std::FILE* errors, RunSummary& summary, const RunDone& done = {});

}  // namespace kaz::kazconvert
