// One whole run of kazconvert: the inputs read in order, the frames picked
// and timed, coded in parallel, written in order to the stream file, and the
// summary.
#pragma once

#include <cstdio>

#include "tools/kazconvert/options.h"
#include "tools/kazconvert/progress.h"

namespace kaz::kazconvert {

// Exit status: 0 done, 1 bad input or a failed write (message on `errors`).
int run_conversion(const Options& options, std::FILE* errors, RunSummary& summary);

}  // namespace kaz::kazconvert
