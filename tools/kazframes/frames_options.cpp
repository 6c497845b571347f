/*
 * Reads the command line of kazframes into FramesOptions and holds its help text.
 * parse_frames_options first goes through the arguments once, checking each value as it meets it
 * and collecting the names that are not options. Only then does it settle the output format and
 * test the combinations, since these depend on options that may stand in any order. A null format
 * after that means PNG files in a folder. The first complaint ends the parse, and the options may
 * then be partly filled.
 */
#include "tools/kazframes/frames_options.h"

#include <cerrno>
#include <cstdlib>

namespace kaz::tools {

const char* const frames_usage =
    "usage: kazframes STREAM OUT [--mode HEX] [--grey] [--xpand] [--planes] [--raw]\n"
    "                 [--format NAME] [--fps N] [--keep-going] [-j N]\n";

// The leading std::string makes each + a string concatenation, and the list of video kinds is
// spliced in from video_format_help.
std::string frames_help() {
    return std::string(frames_usage) +
           "\n"
           "Writes every decoded frame of a KAZ stream in the colours the player shows:\n"
           "as OUT/frameNNNN.png when OUT is a folder, or as a video when OUT ends in\n"
           "one of the extensions below (or --format names the kind), or onto standard\n"
           "output when OUT is - (with --format).\n"
           "\n"
           "  --mode HEX      VESA mode whose colours to show: 101 (default), 103, 105\n"
           "                  (256 colours) or 111, 114, 117 (65,536 colours)\n"
           "  --grey          64 greys, as the player's B option (no effect in 65,536\n"
           "                  colours)\n"
           "  --xpand         doubled, as the player's X option\n"
           "  --planes        also write frameNNNN.y, .u and .v (width x height bytes\n"
           "                  each; folder output only)\n"
           "  --raw           also write frameNNNN.pix, the pixels as the player writes\n"
           "                  them into video memory (two bytes per pixel, low first, in\n"
           "                  65,536 colours; folder output only)\n"
           "  --format NAME   the kind of video, whatever OUT's extension\n"
           "  --fps N         constant frame rate (N, N.NNN or N/M): each frame is\n"
           "                  repeated for as many ticks as its time covers.  Default\n"
           "                  for the kinds that need one: 1000 / the first frame's time\n"
           "                  (25 when that is 0); the others keep each frame's time\n"
           "  --keep-going    pass over damaged records instead of stopping at the first\n"
           "  -j N            decode on N threads (default: every core)\n"
           "  --help          show this text\n"
           "\n"
           "Video kinds (by OUT's extension, or --format on standard output):\n" +
           video_format_help() +
           "\n"
           "A video's picture has the first frame's size; a frame of another size is\n"
           "centred on it, as the player centres it on the screen.  Files are written\n"
           "under a temporary name and renamed when complete.\n"
           "\n"
           "With a folder it prints one line per frame; records of colour mode 3 or\n"
           "above are skipped as the player skips them.  On damage, every whole frame\n"
           "before it is written and the damage is reported with its record and byte\n"
           "offset.  Exit status 0 on success, 1 on bad input, damage (also with\n"
           "--keep-going) or a failed write, 2 on a bad command line.\n";
}

namespace {

// The modes are compared as hexadecimal values, so the option's text has to be read in base 16:
// "101" is 0x101, not one hundred and one.
bool known_mode(unsigned long mode) {
    for (unsigned long m : {0x101ul, 0x103ul, 0x105ul, 0x111ul, 0x114ul, 0x117ul}) {
        if (m == mode) return true;
    }
    return false;
}

bool parse_unsigned(const std::string& text, unsigned long limit, unsigned long& value) {
    // Nine digits are at most 999,999,999, which fits even a 32-bit unsigned long, so strtoul
    // cannot overflow. Checking the digits first also keeps out the signs and leading spaces that
    // strtoul would accept.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    value = std::strtoul(text.c_str(), nullptr, 10);
    // value is set even when it is over the limit, so callers may use it only after a true return.
    return value <= limit;
}

// "25", "29.97", "30000/1001": a rate above 0 and at most 1000 frames a second.
bool parse_rate(const std::string& text, int& num, int& den) {
    // A whole number leaves the denominator at 1. The slash is looked for before the dot, so
    // "29.97/1" fails: its numerator is not all digits.
    unsigned long a = 0, b = 1;
    const std::size_t slash = text.find('/');
    const std::size_t dot = text.find('.');
    if (slash != std::string::npos) {
        if (!parse_unsigned(text.substr(0, slash), 1000000, a) || !parse_unsigned(text.substr(slash + 1), 1000000, b)) {
            return false;
        }
    } else if (dot != std::string::npos) {
        const std::string whole = text.substr(0, dot), part = text.substr(dot + 1);
        unsigned long w = 0, p = 0;
        // ".5" is taken as 0.5, but "25." is refused, as is a fourth decimal.
        if (part.empty() || part.size() > 3 || !parse_unsigned(whole.empty() ? "0" : whole, 1000, w) ||
            !parse_unsigned(part, 999, p)) {
            return false;
        }
        b = 1;
        for (std::size_t i = 0; i < part.size(); ++i) b *= 10;
        // The decimals become an exact fraction: "29.97" has w 29, p 97 and b 100, which makes
        // 2997/100.
        a = w * b + p;
    } else if (!parse_unsigned(text, 1000, a)) {
        return false;
    }
    // A zero denominator is refused here, and a > 1000 * b tests the limit without dividing. The
    // largest product, 1000 x 1,000,000, still fits 32 bits, and both terms fit an int. The
    // outputs are set only after this, so a refused rate leaves them alone.
    if (a == 0 || b == 0 || a > 1000 * b) return false;
    num = static_cast<int>(a);
    den = static_cast<int>(b);
    return true;
}

}  // namespace

ParseOutcome parse_frames_options(const std::vector<std::string>& args, FramesOptions& o, std::string& message) {
    std::vector<std::string> positional;
    std::string format_name;
    bool fps_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // "--name=value" and "--name value" alike.
        auto value_of = [&](const std::string& name, std::string& value) -> int {
            // Returns 1 with the value, 0 when the argument is not this option, and -1 with
            // message set when the value is missing. The next argument is taken whatever it looks
            // like, even when it starts with a dash.
            if (a == name) {
                if (i + 1 >= args.size()) {
                    message = name + " needs a value";
                    return -1;
                }
                value = args[++i];
                return 1;
            }
            // The character after the name must be '=', so "--fps=25" matches and "--fpsx=25" does
            // not. "--mode=" matches with an empty value, which the option's own check has to
            // refuse.
            if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
                value = a.substr(name.size() + 1);
                return 1;
            }
            return 0;
        };
        std::string value;
        int got = 0;
        // Help wins over whatever follows it, but a bad argument before it has already ended the
        // parse.
        if (a == "--help" || a == "-h") {
            return ParseOutcome::help;
        } else if (a == "--grey") {
            o.view.grey = true;
        } else if (a == "--xpand") {
            o.view.xpand = true;
        } else if (a == "--planes") {
            o.planes = true;
        } else if (a == "--raw") {
            o.raw = true;
        } else if (a == "--keep-going") {
            o.keep_going = true;
        } else if ((got = value_of("--mode", value)) != 0) {
            if (got < 0) return ParseOutcome::bad;
            char* end = nullptr;
            errno = 0;
            const unsigned long mode = std::strtoul(value.c_str(), &end, 16);
            // strtoul by itself would skip leading spaces and accept a sign, so these are tested
            // apart. *end catches trailing characters, and errno a value too large for the type. A
            // "0x" prefix is accepted in base 16.
            if (value.empty() || *end != '\0' || errno != 0 || !known_mode(mode) || value[0] == '-' ||
                value[0] == '+' || value[0] == ' ') {
                message = "unknown mode '" + value + "' (use 101, 103, 105, 111, 114 or 117)";
                return ParseOutcome::bad;
            }
            o.view.mode = static_cast<uint16_t>(mode);
        } else if ((got = value_of("--format", value)) != 0) {
            if (got < 0) return ParseOutcome::bad;
            format_name = value;
            o.format = video_format_named(value);
            if (o.format == nullptr) {
                message = "unknown format '" + value + "' (see --help)";
                return ParseOutcome::bad;
            }
        } else if ((got = value_of("--fps", value)) != 0) {
            if (got < 0) return ParseOutcome::bad;
            if (!parse_rate(value, o.fps_num, o.fps_den)) {
                message = "--fps takes a rate above 0 and at most 1000, such as 25, 29.97 or 30000/1001, not '" +
                          value + "'";
                return ParseOutcome::bad;
            }
            fps_given = true;
        } else if (a == "-j" || a.rfind("-j", 0) == 0 || (got = value_of("--jobs", value)) != 0) {
            if (got < 0) return ParseOutcome::bad;
            if (got == 0) {
                if (a == "-j") {
                    if (i + 1 >= args.size()) {
                        message = "-j needs a value";
                        return ParseOutcome::bad;
                    }
                    value = args[++i];
                } else {
                    // "-j8" leaves "8".
                    value = a.substr(2);
                }
            }
            unsigned long n = 0;
            // Zero is refused because in FramesOptions it stands for every core.
            if (!parse_unsigned(value, 1024, n) || n == 0) {
                message = "-j takes a number of threads from 1 to 1024, not '" + value + "'";
                return ParseOutcome::bad;
            }
            o.threads = static_cast<unsigned>(n);
        } else if (a.size() > 1 && a[0] == '-') {
            message = "unknown option '" + a + "'";
            return ParseOutcome::bad;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        message = positional.size() < 2 ? "expected a stream and an output (a folder, a video file or -)"
                                         : "too many arguments: '" + positional[2] + "'";
        return ParseOutcome::bad;
    }
    if (positional[0].empty() || positional[1].empty()) {
        message = "an empty name is neither a stream nor an output";
        return ParseOutcome::bad;
    }
    o.stream = positional[0];
    o.out = positional[1];
    o.to_stdout = o.out == "-";
    // The extension is consulted only when --format gave no kind, so --format wins.
    if (o.format == nullptr) o.format = video_format_for_file(o.out);
    // Without a format there would be PNG files, which need a folder, and not every kind of video
    // can be written to a pipe.
    if (o.to_stdout && (o.format == nullptr || !o.format->pipe)) {
        message = "writing to standard output needs --format " + pipe_format_names();
        return ParseOutcome::bad;
    }
    if (o.format != nullptr && (o.planes || o.raw)) {
        // When both options are given, the message names --planes.
        message = std::string(o.planes ? "--planes" : "--raw") + " goes with PNG files in a folder, not a video";
        return ParseOutcome::bad;
    }
    if (o.format == nullptr && fps_given) {
        message = "--fps goes with a video, not PNG files in a folder";
        return ParseOutcome::bad;
    }
    return ParseOutcome::run;
}

}  // namespace kaz::tools
