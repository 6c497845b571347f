/*
 * Turns kazprobe's arguments into a ProbeOptions and an outcome: run, help or bad. Arguments are
 * read left to right, so the first help request or unknown option decides, and names are counted
 * only once the loop is through. The reason for a bad command line goes back in `message`;
 * printing it, like the help text, is left to the caller.
 */
#include "tools/kazprobe/probe_options.h"

namespace kaz::tools {

const char* const probe_usage = "usage: kazprobe STREAM [--json] [--frames]\n";

std::string probe_help() {
    return std::string(probe_usage) +
           "\n"
           "Tells what a KAZ stream holds: its versions, records (decoded, skipped as\n"
           "the player skips colour mode 3 and above, damaged), duration, bit rate,\n"
           "frame sizes and colour modes, its largest strip against the player's half\n"
           "ring, the VESA modes that show every frame whole, and a verdict: playable,\n"
           "playable with skipped records, not playable (a strip over the half ring, or\n"
           "records of another version than the first), or damaged at record N, offset X.\n"
           "Damaged stretches are passed over, so the whole file is counted.\n"
           "\n"
           "  --json     the report as JSON (its shape is described in the README)\n"
           "  --frames   one line (or JSON object) per record\n"
           "  --help     show this text\n"
           "\n"
           "Exit status 0 for a whole stream, 1 for a damaged one or one that cannot be\n"
           "read, 2 on a bad command line.\n";
}

ParseOutcome parse_probe_options(const std::vector<std::string>& args, ProbeOptions& o, std::string& message) {
    std::vector<std::string> positional;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") return ParseOutcome::help;
        if (a == "--json") {
            o.json = true;
        } else if (a == "--frames") {
            o.frames = true;
        } else if (a.size() > 1 && a[0] == '-') {
            message = "unknown option '" + a + "'";
            return ParseOutcome::bad;
        } else {
            // A lone `-` or an empty argument is taken as a name; the empty one is refused below.
            positional.push_back(a);
        }
    }
    if (positional.size() != 1) {
        // With several names the second is reported, as the first could have been the stream.
        message = positional.empty() ? "expected a stream" : "too many arguments: '" + positional[1] + "'";
        return ParseOutcome::bad;
    }
    if (positional[0].empty()) {
        message = "an empty name is no stream";
        return ParseOutcome::bad;
    }
    // Set last, so a bad command line leaves the stream name untouched, though flags read before
    // the error may already be set.
    o.stream = positional[0];
    return ParseOutcome::run;
}

}  // namespace kaz::tools
