// kazconvert's command line: every choice of a run, read once from argv.
//
// Today's conventions: long options with short forms for the common ones,
// "--opt value" or "--opt=value", "--" ends the options, "-" alone is an
// input (YUV4MPEG2 on standard input).  A bad command line is reported by
// parse_options, never by exiting: the caller prints it and exits 2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kaz::kazconvert {

// Which encoder codes the frames (--encoder).  `exact` is the converter's own
// (kazmake's stream byte for byte).  A further encoder adds a value here, its
// name in encoder_names (options.cpp), a line in help_text, and a case in
// make_frame_coder (frame_coder.cpp) that returns its FrameCoder.
enum class EncoderKind : uint8_t { exact, rd };

// How a side that is not a multiple of 4 becomes one.
enum class EdgeFit : uint8_t {
    pad,   // black pixels added, split evenly between both edges
    crop,  // pixels cut, split evenly between both edges
};

struct Size {
    unsigned width = 0;
    unsigned height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Quality steps as the converter counts them: +1 .. +3 finer, -1 .. -3 coarser.
inline constexpr int finest_quality = 3;
inline constexpr int coarsest_quality = -3;

struct Options {
    std::vector<std::string> inputs;
    std::string output;
    std::optional<Size> size;  // --size: exactly this, the aspect not kept
    std::optional<Size> fit;   // --fit: as large as fits, the aspect kept
    EdgeFit edge = EdgeFit::pad;
    std::optional<unsigned> frame_time_ms;  // --frame-time
    std::optional<double> fps;              // --fps
    std::optional<int64_t> start_ms;        // --start
    std::optional<int64_t> duration_ms;     // --duration
    unsigned every = 1;                     // --every: keep one frame in N
    int quality = 0;
    bool grey = false;
    bool fit_quality = false;
    unsigned jobs = 0;  // 0: every core
    EncoderKind encoder = EncoderKind::exact;
    // The rd encoder's search effort and rate targets (at most one of the
    // three); the run turns stream_bytes into frame_bytes.
    int effort = 5;
    std::optional<double> bitrate;        // --bitrate: bits per second
    std::optional<uint64_t> stream_bytes; // --size BYTES: the whole stream
    uint32_t frame_bytes = 0;             // bytes per record, from stream_bytes
    std::optional<double> target_psnr;    // --target-psnr: dB
    bool psnr = false;                    // --psnr: PSNR of every frame in the summary
    bool json = false;
    bool quiet = false;
};

enum class ParseOutcome : uint8_t {
    run,           // options filled: convert
    show_help,     // --help: print help_text, exit 0
    show_version,  // --version: print the version line, exit 0
    bad,           // `error` says why: print it with the usage line, exit 2
};

struct ParseResult {
    ParseOutcome outcome = ParseOutcome::run;
    std::string error;
};

ParseResult parse_options(const std::vector<std::string>& args, Options& options);

// Parsers of single values, shared with the tests.  Each returns nothing when
// the text is not a valid value.
std::optional<Size> parse_size(const std::string& text);                // "WxH"
std::optional<double> parse_amount(const std::string& text);            // "1500", "800k", "2.5M", "1G"
std::optional<int64_t> parse_time_ms(const std::string& text);          // "12.5", "1:02", "1:00:02.5"
std::optional<long long> parse_integer(const std::string& text, long long low, long long high);

inline constexpr const char* usage_line = "usage: kazconvert INPUT... -o OUT.kaz [options]";
extern const char* const help_text;
inline constexpr const char* version_line = "kazconvert 1.0 (KAZ streams of format 3.0)";

// Largest side the player shows; --size and --fit may not ask for more.
inline constexpr unsigned max_side = 1024;
// Jobs beyond this are refused as a typing error rather than started.
inline constexpr unsigned max_jobs = 256;

}  // namespace kaz::kazconvert
