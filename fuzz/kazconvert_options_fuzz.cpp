// Fuzz target: kazconvert's command line.  The input is split at NUL bytes
// into arguments.  Parsing never throws, and a command line it accepts holds
// only values within their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/kazconvert/options.h"

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "kazconvert options fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kaz::kazconvert;
    // Starts with one empty argument so that back() is valid from the first byte. Each NUL opens
    // another, so "a", NUL, NUL, "b" gives "a", "", "b", and empty input gives one empty argument.
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    Options o;
    // Nothing here catches, so an exception from the parser ends the run as a crash.
    const ParseResult r = parse_options(args, o);
    if (r.outcome == ParseOutcome::bad && r.error.empty()) finding("refused without a cause");
    // The ranges below are promised for an accepted command line only.
    if (r.outcome != ParseOutcome::run) return 0;
    if (o.inputs.empty() || o.output.empty()) finding("no input or output");
    if (o.quality < coarsest_quality || o.quality > finest_quality) finding("quality out of range");
    // Zero jobs passes; only the upper bound is checked.
    if (o.every == 0 || o.jobs > max_jobs) finding("every or jobs out of range");
    for (const auto& s : {o.size, o.fit}) {
        if (s && (s->width == 0 || s->height == 0 || s->width > max_side || s->height > max_side)) {
            finding("a size out of range");
        }
    }
    if (o.frame_time_ms && *o.frame_time_ms > 65535) finding("frame time out of range");
    // Negating the whole range also catches NaN, for which both comparisons are false.
    if (o.fps && !(*o.fps > 0 && *o.fps <= 1000)) finding("rate out of range");
    if ((o.start_ms && *o.start_ms < 0) || (o.duration_ms && *o.duration_ms < 0)) finding("a negative time");
    return 0;
}
