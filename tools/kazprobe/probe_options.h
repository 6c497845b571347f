// The command line of kazprobe.
#pragma once

#include <string>
#include <vector>

#include "tools/kazframes/command_line.h"

namespace kaz::tools {

struct ProbeOptions {
    std::string stream;
    bool json = false;
    bool frames = false;
};

// `options.stream` is set only with ParseOutcome::run and `message` only with ParseOutcome::bad;
// the flags may change under any outcome.
ParseOutcome parse_probe_options(const std::vector<std::string>& args, ProbeOptions& options, std::string& message);

extern const char* const probe_usage;
std::string probe_help();

}  // namespace kaz::tools
