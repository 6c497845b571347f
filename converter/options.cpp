#include "converter/options.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/command_tail.h"
#include "platform/machine.h"

namespace kaz::converter {

namespace {

constexpr char carriage_return = 0x0D;

// The extension is the four bytes just before the name's end in the buffer.
// A name shorter than that takes the tail's first byte into the comparison;
// before the buffer there is nothing to compare, so an end that close to the
// start matches no extension.
bool has_extension(const CommandLine& line, std::size_t end, const char* extension) {
    return end >= 4 && std::memcmp(line.bytes.data() + end - 4, extension, 4) == 0;
}

}  // namespace

CommandLineResult parse_command_line(const uint8_t* psp, CommandLine& line,
                                     ConverterOptions& options, encoder::QualitySettings& quality) {
    // The tail: its bytes and the CR behind them.  A length byte beyond what
    // DOS can hold is taken as the most it can, and the CR is always there.
    line.bytes.fill(0);
    const std::size_t length = std::min<std::size_t>(psp[platform::psp_tail_length],
                                                      platform::max_command_tail);
    std::memcpy(line.bytes.data(), psp + platform::psp_tail, length);
    line.bytes[length] = carriage_return;

    options = ConverterOptions{};
    quality = encoder::QualitySettings{};

    if (line.bytes[0] == carriage_return) return CommandLineResult::no_arguments;

    for (std::size_t i = 0; i < command_line_size; ++i) {
        char& c = line.bytes[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    }

    // The name runs from the second byte to the first blank or the CR.
    std::size_t end = name_start;
    while (line.bytes[end] != ' ' && line.bytes[end] != carriage_return) ++end;
    const std::string_view name(line.bytes.data() + name_start, end - name_start);
    if (name == "/?" || name == "--HELP") return CommandLineResult::help;
    if (has_extension(line, end, ".KAZ")) return CommandLineResult::input_is_stream;
    if (has_extension(line, end, ".DIB") || has_extension(line, end, ".BMP")) {
        options.bmp_layout = true;
    }
    if (has_extension(line, end, ".LST")) options.list_mode = true;
    const bool has_options = line.bytes[end] == ' ';
    line.bytes[end] = 0;
    line.typed_name.fill(0);
    std::memcpy(line.typed_name.data(), psp + platform::psp_tail + name_start, end - name_start);
    if (!has_options) return CommandLineResult::parsed;

    // Options, one byte at a time in the order given; unknown bytes do nothing.
    for (std::size_t i = end + 1; line.bytes[i] != carriage_return; ++i) {
        const char c = line.bytes[i];
        if (c >= '0' && c <= '9') {
            const uint16_t so_far = options.frame_time == frame_time_not_given ? 0 : options.frame_time;
            options.frame_time = static_cast<uint16_t>(so_far * 10 + (c - '0'));
        } else if (c == 'D') {
            options.bmp_layout = true;
        } else if (c == '*') {
            options.rate_report = true;
        } else if (c == '+') {
            encoder::step_finer(quality);
        } else if (c == '-') {
            encoder::step_coarser(quality);
        } else if (c == 'B') {
            options.black_and_white = 1;
        }
    }
    return CommandLineResult::parsed;
}

}  // namespace kaz::converter
