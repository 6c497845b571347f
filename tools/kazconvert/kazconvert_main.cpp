// kazconvert: videos, animated pictures, image sequences, folders, picture
// files, list files or YUV4MPEG2 on standard input into one KAZ stream, on
// every core, byte for byte what kazmake writes for the same pictures.
//
//   kazconvert INPUT... -o OUT.kaz [options]     (--help for the options)
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/kazconvert/convert_run.h"
#include "tools/kazconvert/options.h"

#if defined(__SANITIZE_ADDRESS__)
#define KAZ_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KAZ_LEAK_CHECKED 1
#endif
#endif

namespace {

// The stream is whole and has its name: the summary is printed and, in a
// plain build, the process ends at once.  Taking the run down first (its
// threads joined, its coders and buffers freed) would only delay the exit,
// which lets go of all of it anyway.  A sanitizer's build goes the long way,
// so that its leak check still sees the run's memory returned.
void finish(bool json, const kaz::kazconvert::RunSummary& summary) {
    if (json) std::fputs(kaz::kazconvert::summary_json(summary).c_str(), stdout);
#if !defined(KAZ_LEAK_CHECKED)
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kaz::kazconvert;
    const std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    const ParseResult parsed = parse_options(args, options);
    switch (parsed.outcome) {
        case ParseOutcome::show_help:
            std::printf("%s\n\n%s", usage_line, help_text);
            return 0;
        case ParseOutcome::show_version:
            std::printf("%s\n", version_line);
            return 0;
        case ParseOutcome::bad:
            std::fprintf(stderr, "kazconvert: %s\n%s\nTry 'kazconvert --help' for more.\n", parsed.error.c_str(),
                         usage_line);
            return 2;
        case ParseOutcome::run: break;
    }
    // Our own messages name the file and the cause; the libraries' own
    // chatter would only repeat it.
    av_log_set_level(AV_LOG_QUIET);
#ifdef M_MMAP_THRESHOLD
    // A run's big buffers (source frames, the encoders' frame buffers) are
    // made once and filled frame after frame.  Kept in the heap, which grows
    // in large steps, rather than mapped one by one, they cost few changes
    // of the address space while the workers run (each change holds up
    // every thread that touches a new page until it is done) and none frame
    // by frame when a source or the run ends.
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    RunSummary summary;
    return run_conversion(options, stderr, summary, [&](const RunSummary& done) { finish(options.json, done); });
}
