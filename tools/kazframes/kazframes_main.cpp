// kazframes: every frame of a KAZ stream as PNG pictures, a video file or a
// video on standard output, in the colours the player shows.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/kazframes/frames_options.h"
#include "tools/kazframes/frames_run.h"

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv) {
    // A closed pipe is a write error to report, not a reason to die silently.
    std::signal(SIGPIPE, SIG_IGN);
    // The encoders' own chatter stays out of the output; their errors are reported.
    av_log_set_level(AV_LOG_ERROR);
    // Pictures of a megabyte come and go on every thread; mapped directly,
    // they go back to the system when freed instead of staying in each
    // thread's heap (which otherwise grows the peak with the thread count).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::vector<std::string> args(argv + 1, argv + argc);
    kaz::tools::FramesOptions options;
    std::string message;
    switch (kaz::tools::parse_frames_options(args, options, message)) {
    case kaz::tools::ParseOutcome::help: std::fputs(kaz::tools::frames_help().c_str(), stdout); return 0;
    case kaz::tools::ParseOutcome::bad:
        std::fprintf(stderr, "kazframes: %s\n%s", message.c_str(), kaz::tools::frames_usage);
        return 2;
    case kaz::tools::ParseOutcome::run: break;
    }
    return kaz::tools::run_frames(options);
}
