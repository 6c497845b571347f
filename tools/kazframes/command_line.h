// What reading a tool's command line ends in.
#pragma once

namespace kaz::tools {

enum class ParseOutcome { run, help, bad };

}  // namespace kaz::tools
