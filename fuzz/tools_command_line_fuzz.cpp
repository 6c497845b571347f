// Fuzz target: the command lines of kazframes and kazprobe.  The input is
// split at NUL bytes into arguments.  Parsing must end in run, help or a
// complaint, and a run must name a stream and an output that fit together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/kazframes/frames_options.h"
#include "tools/kazframes/video_formats.h"
#include "tools/kazprobe/probe_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    using namespace kaz::tools;
    FramesOptions frames;
    std::string message;
    switch (parse_frames_options(args, frames, message)) {
    case ParseOutcome::run:
        if (frames.stream.empty() || frames.out.empty()) std::abort();
        if (frames.to_stdout && (frames.format == nullptr || !frames.format->pipe)) std::abort();
        if (frames.format != nullptr && (frames.planes || frames.raw)) std::abort();
        if (frames.fps_num != 0 && (frames.fps_den <= 0 || frames.fps_num > 1000 * frames.fps_den)) std::abort();
        break;
    case ParseOutcome::bad:
        if (message.empty()) std::abort();
        break;
    case ParseOutcome::help: break;
    }
    for (const std::string& a : args) (void)video_format_for_file(a);

    ProbeOptions probe;
    message.clear();
    const ParseOutcome p = parse_probe_options(args, probe, message);
    if ((p == ParseOutcome::bad && message.empty()) || (p == ParseOutcome::run && probe.stream.empty())) std::abort();
    return 0;
}
