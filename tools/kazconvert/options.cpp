/*
 * Turns the command line into an Options object, or into a reason to stop. parse_options walks the
 * arguments once, brings each option to its long name and an optional attached value, and checks
 * values with the small parsers, which return an empty optional for text they refuse. Rules that
 * tie several options together are checked after the walk, so the order of options on the line
 * does not matter to them. Nothing is printed here: the outcome and message go back to the caller,
 * which shows them and picks the exit status.
 */
#include "tools/kazconvert/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

namespace kaz::kazconvert {

// Printed after the usage line by --help. Limits and defaults quoted here are plain text, so a
// change to a range or default in the code must be repeated by hand.
const char* const help_text =
    "Turns videos, animated pictures, image sequences, folders of pictures,\n"
    "picture files or list files into one KAZ stream.\n"
    "\n"
    "INPUT  a video or animated picture (mp4, mkv, webm, avi, gif, apng, ...),\n"
    "       a picture (png, bmp, tga, jpg, ...), a sequence pattern (frame%04d.png),\n"
    "       a folder of pictures (taken in natural order: 2 before 10), a list\n"
    "       file (.lst or .txt: one name a line, relative to the list's folder),\n"
    "       or - for YUV4MPEG2 on standard input.  Several inputs follow each other.\n"
    "\n"
    "  -o, --output FILE   the stream to write (required); written under a\n"
    "                      temporary name and renamed when complete\n"
    "  --size WxH          scale every frame to WxH (aspect not kept)\n"
    "  --size BYTES        (--encoder rd) the whole stream in about BYTES (suffix\n"
    "                      k, M or G: thousands, millions, billions), spread evenly\n"
    "                      over the frames\n"
    "  --fit WxH           scale to the largest size within WxH, aspect kept\n"
    "                      (default: the source size, shrunk to fit 1024x1024)\n"
    "  --pad | --crop      sides not a multiple of 4 are padded with black (default)\n"
    "                      or cropped, evenly on both edges\n"
    "  --frame-time MS     every frame shown MS milliseconds (kazmake's msec)\n"
    "  --fps N             frames shown at N per second\n"
    "                      (default: the source's own timestamps; 80 ms a picture,\n"
    "                      5000 ms for a single picture, as kazmake)\n"
    "  --start T           skip the source before T (seconds, or [h:]m:s)\n"
    "  --duration T        stop after T of the source\n"
    "  --every N           keep one frame in N\n"
    "  -q, --quality Q     -3 (coarsest) .. +3 (finest), default 0; each step is\n"
    "                      one of kazmake's - or + options\n"
    "  --grey              luma only (kazmake's B option)\n"
    "  --fit-quality       a frame whose strip would not fit the player's input\n"
    "                      ring is stepped down in quality until it fits\n"
    "  -j, --jobs N        frames coded in parallel (default: every core); the\n"
    "                      stream is the same for every N\n"
    "  --encoder NAME      exact (default): the converter's encoder, kazmake's bytes;\n"
    "                      rd: each block's coding chosen by rate and distortion,\n"
    "                      fewer bytes for the same picture, any player plays it\n"
    "  --effort N          (rd) 0 (fastest) .. 9 (widest search), default 5\n"
    "  --bitrate N         (rd) bits per second (suffix k or M), met frame by frame\n"
    "  --target-psnr DB    (rd) each frame at the fewest bytes that reach DB\n"
    "  --psnr              the PSNR of every frame (R, G, B against the source, as\n"
    "                      shown in 65,536 colours) in the --json summary\n"
    "  --json              print a summary as JSON on standard output (frames,\n"
    "                      bytes, bits per pixel, time; kazmake's * report)\n"
    "  --quiet             no progress line\n"
    "  -h, --help          show this text\n"
    "  --version           show the version\n"
    "\n"
    "kazmake's D option has no counterpart: every picture is read by its content.\n"
    "\n"
    "Exit status 0 on success, 1 on bad input or a failed write (an earlier file\n"
    "of the output's name is then left as it was), 2 on a bad command line.\n";

namespace {

// --encoder NAME: one row per encoder (and a line in help_text).
constexpr std::pair<std::string_view, EncoderKind> encoder_names[] = {{"exact", EncoderKind::exact},
                                                                      {"rd", EncoderKind::rd}};

// Accepts plain decimals alone. The character filter runs first because strtod would also take
// signs, leading blanks, exponents, hexadecimal, inf and nan; the end check then refuses what the
// filter lets through, such as 1.2.3 or a lone dot.
bool parse_double(const std::string& text, double& value) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

}  // namespace

// The suffix is stripped before the number is read, so 1.5k becomes 1.5 times 1000, or 1500. A
// bare k leaves no digits and is refused, as is zero; the caller sets the upper bound.
std::optional<double> parse_amount(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double scale = 1;
    std::string digits = text;
    switch (text.back()) {
        case 'k': case 'K': scale = 1e3; break;
        case 'm': case 'M': scale = 1e6; break;
        case 'g': case 'G': scale = 1e9; break;
        default: break;
    }
    if (scale != 1) digits.pop_back();
    double value = 0;
    if (!parse_double(digits, value) || value <= 0) return std::nullopt;
    return value * scale;
}

// One leading sign is allowed and at least one digit must follow, so "", "+" and "4x" are refused.
// Callers that do not want a sign test for it themselves, since +8 reads as 8 here.
std::optional<long long> parse_integer(const std::string& text, long long low, long long high) {
    std::size_t digits_from = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (text.size() == digits_from || text.find_first_not_of("0123456789", digits_from) != std::string::npos) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // errno catches numbers too long for the type, which strtoll clamps to its limits, so the
    // range test does not have to judge a false value.
    if (errno != 0 || value < low || value > high) return std::nullopt;
    return value;
}

std::optional<Size> parse_size(const std::string& text) {
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    const auto w = parse_integer(text.substr(0, x), 1, max_side);
    const auto h = parse_integer(text.substr(x + 1), 1, max_side);
    // A minus sign already failed the lower bound of 1, so plus signs are what is left to refuse.
    // The parts are tested first: once both have parsed, text[x + 1] is known to exist.
    if (!w || !h || text[0] == '+' || text[x + 1] == '+') return std::nullopt;
    return Size{static_cast<unsigned>(*w), static_cast<unsigned>(*h)};
}

std::optional<int64_t> parse_time_ms(const std::string& text) {
    // Up to three fields split by ":", the last one may hold a fraction.
    double total = 0;
    std::size_t from = 0;
    int fields = 0;
    while (true) {
        const auto colon = text.find(':', from);
        const std::string part = text.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        double value = 0;
        if (!parse_double(part, value)) return std::nullopt;
        // A fraction is allowed in the last field alone, so 1.5:00 is refused.
        if (colon != std::string::npos && part.find('.') != std::string::npos) return std::nullopt;
        // The first field has no limit of 60, so 90:00 is a valid 5400 seconds, while 1:75 is
        // refused.
        if (fields > 0 && value >= 60) return std::nullopt;
        // Each further field makes the total so far 60 times larger: 1:02:03.5 runs 1, 62, 3723.5
        // and returns 3723500 ms.
        total = total * 60 + value;
        if (++fields > 3) return std::nullopt;
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    // A day is more than any source we read; a bound keeps the milliseconds in range.
    if (total > 86400.0 * 365) return std::nullopt;
    return static_cast<int64_t>(std::llround(total * 1000));
}

// Starts from default options, whatever o held, and stops at the first fault; o is then partly
// filled, and main goes on with it only for the outcome run. A repeated option overwrites its
// earlier value, while inputs add up in the order given.
ParseResult parse_options(const std::vector<std::string>& args, Options& o) {
    o = Options{};
    auto bad = [](std::string why) { return ParseResult{ParseOutcome::bad, std::move(why)}; };

    bool options_ended = false;
    bool effort_seen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone dash is standard input and so an input, not an option. After -- even names that
        // begin with a dash are taken as inputs.
        if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
            o.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // "--name=value" or "--name value"; short options take their value
        // from the next argument or glued on ("-j8").
        std::string name = arg;
        std::optional<std::string> glued;
        if (arg.starts_with("--")) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                glued = arg.substr(eq + 1);
            }
        } else if (arg.size() > 2) {
            // The first two characters are the option and the rest its value: -q-2 gives -q and
            // -2.
            name = arg.substr(0, 2);
            glued = arg.substr(2);
        }
        static const std::map<std::string, std::string> short_names = {
            {"-o", "--output"}, {"-j", "--jobs"}, {"-q", "--quality"}, {"-h", "--help"}};
        // From here on a single spelling is compared, and messages use the long name even if -j
        // was typed.
        if (const auto s = short_names.find(name); s != short_names.end()) name = s->second;

        auto flag = [&](bool& target) -> std::optional<ParseResult> {
            if (glued) return bad("option " + name + " takes no value");
            target = true;
            return std::nullopt;
        };
        std::string value;
        // The next argument is taken whatever it looks like, so -q -2 works, and -o --json names a
        // file called --json. Moving i on keeps the main loop from reading the value again.
        auto take_value = [&]() -> bool {
            if (glued) {
                value = *glued;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };

        std::optional<ParseResult> failed;
        // Help and version answer at once: later arguments are not read, and no input or output is
        // required.
        if (name == "--help") {
            return {ParseOutcome::show_help, {}};
        } else if (name == "--version") {
            return {ParseOutcome::show_version, {}};
        } else if (name == "--grey" || name == "--gray") {
            failed = flag(o.grey);
        } else if (name == "--fit-quality") {
            failed = flag(o.fit_quality);
        } else if (name == "--json") {
            failed = flag(o.json);
        } else if (name == "--psnr") {
            failed = flag(o.psnr);
        } else if (name == "--quiet") {
            failed = flag(o.quiet);
        } else if (name == "--pad" || name == "--crop") {
            if (glued) return bad("option " + name + " takes no value");
            o.edge = name == "--pad" ? EdgeFit::pad : EdgeFit::crop;
        } else if (name == "--output" || name == "--size" || name == "--fit" || name == "--frame-time" ||
                   name == "--fps" || name == "--start" || name == "--duration" || name == "--every" ||
                   name == "--quality" || name == "--jobs" || name == "--encoder" || name == "--effort" ||
                   name == "--bitrate" || name == "--target-psnr") {
            if (!take_value()) return bad("option " + name + " needs a value");
            const std::string why = "invalid value for " + name + ": '" + value + "'";
            if (name == "--output") {
                if (value.empty()) return bad(why);
                o.output = value;
            } else if (name == "--size" && value.find_first_of("xX") == std::string::npos) {
                const auto bytes = parse_amount(value);
                if (!bytes || *bytes < 1 || *bytes > 1e15) {
                    return bad(why + " (expected WxH, or a byte count such as 20M)");
                }
                o.stream_bytes = static_cast<uint64_t>(*bytes);
            } else if (name == "--size" || name == "--fit") {
                const auto s = parse_size(value);
                if (!s) return bad(why + " (expected WxH, each side 1 to 1024)");
                (name == "--size" ? o.size : o.fit) = s;
            } else if (name == "--frame-time") {
                const auto ms = parse_integer(value, 0, 65535);
                // The minus test catches -0, which parses to 0 and would pass the range.
                if (!ms || value[0] == '+' || value[0] == '-') return bad(why + " (expected 0 to 65535 milliseconds)");
                o.frame_time_ms = static_cast<unsigned>(*ms);
            } else if (name == "--fps") {
                double fps = 0;
                // The bounds match frame times of 65535 ms and 1 ms: 1000 / (1 / 65.535) is 65535,
                // the largest that --frame-time takes.
                if (!parse_double(value, fps) || fps < 1.0 / 65.535 || fps > 1000) {
                    return bad(why + " (expected a rate from 0.016 to 1000)");
                }
                o.fps = fps;
            } else if (name == "--start" || name == "--duration") {
                const auto ms = parse_time_ms(value);
                if (!ms) return bad(why + " (expected seconds, or [h:]m:s)");
                (name == "--start" ? o.start_ms : o.duration_ms) = *ms;
            } else if (name == "--every") {
                const auto n = parse_integer(value, 1, 1'000'000);
                if (!n || value[0] == '+') return bad(why + " (expected a whole number from 1)");
                o.every = static_cast<unsigned>(*n);
            } else if (name == "--quality") {
                // Signs are wanted here, so +2 and 2 mean the same.
                const auto q = parse_integer(value, coarsest_quality, finest_quality);
                if (!q) return bad(why + " (expected -3 to +3)");
                o.quality = static_cast<int>(*q);
            } else if (name == "--jobs") {
                const auto n = parse_integer(value, 1, max_jobs);
                if (!n || value[0] == '+') return bad(why + " (expected 1 to 256)");
                o.jobs = static_cast<unsigned>(*n);
            } else if (name == "--encoder") {
                const auto known = std::find_if(std::begin(encoder_names), std::end(encoder_names),
                                                [&](const auto& e) { return e.first == value; });
                if (known == std::end(encoder_names)) {
                    std::string names;
                    for (const auto& e : encoder_names) names += (names.empty() ? "" : ", ") + std::string(e.first);
                    return bad(why + " (known: " + names + ")");
                }
                o.encoder = known->second;
            } else if (name == "--effort") {
                const auto n = parse_integer(value, 0, 9);
                if (!n || value[0] == '+') return bad(why + " (expected 0 to 9)");
                o.effort = static_cast<int>(*n);
                // Noted apart from the value, so that --effort without the rd encoder is refused
                // even when its number equals the default.
                effort_seen = true;
            } else if (name == "--bitrate") {
                const auto bits = parse_amount(value);
                if (!bits || *bits < 1000 || *bits > 1e10) return bad(why + " (expected bits per second, such as 4M)");
                o.bitrate = *bits;
            } else if (name == "--target-psnr") {
                double db = 0;
                if (!parse_double(value, db) || db < 10 || db > 60) return bad(why + " (expected 10 to 60 dB)");
                o.target_psnr = db;
            }
        } else {
            return bad("unknown option '" + arg + "'");
        }
        // Set by the plain switches alone, when they were given a value; the options that take one
        // have returned on error already.
        if (failed) return *failed;
    }
    // Options that clash or need each other: --effort 3 --encoder rd passes here just as the
    // reverse order does. An empty --output value was refused above, so an empty name here means
    // none was given.
    if (o.inputs.empty()) return bad("no input given");
    if (o.output.empty()) return bad("no output given (-o OUT.kaz)");
    if (o.size && o.fit) return bad("--size and --fit exclude each other");
    // Each has_value adds 0 or 1, so a sum above 1 means two rate goals at once. --size WxH is not
    // counted, since it sets another field.
    const int targets = o.bitrate.has_value() + o.stream_bytes.has_value() + o.target_psnr.has_value();
    if (targets > 1) return bad("--bitrate, --size BYTES and --target-psnr exclude each other");
    if (o.encoder != EncoderKind::rd && (targets > 0 || effort_seen))
        return bad("--effort, --bitrate, --size BYTES and --target-psnr need --encoder rd");
    if (o.frame_time_ms && o.fps) return bad("--frame-time and --fps exclude each other");
    std::size_t stdin_inputs = 0;
    // The comparison adds 1 for each dash, also for one given after --.
    for (const auto& in : o.inputs) stdin_inputs += in == "-";
    if (stdin_inputs > 1) return bad("standard input (-) can be read only once");
    return {ParseOutcome::run, {}};
}

}  // namespace kaz::kazconvert
