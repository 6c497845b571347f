// kazprobe: what a KAZ stream holds and whether the player can show it.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tools/kazprobe/probe_options.h"
#include "tools/kazprobe/probe_report.h"

int main(int argc, char** argv) {
    using namespace kaz::tools;
    ProbeOptions options;
    std::string message;
    // argv[0] is the program's own name and is left out.
    switch (parse_probe_options(std::vector<std::string>(argv + 1, argv + argc), options, message)) {
    case ParseOutcome::help: std::fputs(probe_help().c_str(), stdout); return 0;
    case ParseOutcome::bad: std::fprintf(stderr, "kazprobe: %s\n%s", message.c_str(), probe_usage); return 2;
    case ParseOutcome::run: break;
    }
    StreamFile file;
    std::string error;
    if (!file.open(options.stream, error)) {
        std::fprintf(stderr, "kazprobe: %s: %s\n", options.stream.c_str(), error.c_str());
        return 1;
    }
    ProbeReport report;
    // hardware_concurrency may return 0 when the number is not known, so one thread is the floor.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    if (!probe_stream(file, options.stream, threads, options.frames, report, error)) {
        std::fprintf(stderr, "kazprobe: %s: %s\n", options.stream.c_str(), error.c_str());
        return 1;
    }
    const std::string text = options.json ? probe_json(report, options.frames) : probe_text(report, options.frames);
    // fputs may do no more than fill the buffer, so the flush is what brings a full disk or a
    // closed pipe to light.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kazprobe: cannot write the report\n");
        return 1;
    }
    // A damaged stream still gets its full report first; the exit status then tells a script that
    // it is not whole.
    return report.whole() ? 0 : 1;
}
