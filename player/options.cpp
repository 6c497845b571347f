#include "player/options.h"

#include <algorithm>
#include <string_view>

#include "platform/machine.h"

namespace kaz::player {

namespace {

// The tail's own carriage return has to fit behind its bytes.
constexpr int longest_tail = command_line_size - 2;

void upper_case(CommandLine& line) {
    for (uint8_t& byte : line.buffer) {
        if (byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 0x20);
    }
}

void apply_option(uint8_t byte, PlayerOptions& options) {
    if (byte >= '0' && byte <= '9') {
        // Digits read as hexadecimal nibbles ("101" is 101h), joined across
        // whatever stands between them, in 16-bit arithmetic.
        const uint16_t so_far = options.mode_number == mode_not_given ? 0 : options.mode_number;
        options.mode_number = static_cast<uint16_t>(so_far * 16 + (byte - '0'));
        return;
    }
    switch (byte) {
        case 'B':
            options.black_and_white = true;
            options.text_colour = default_text_colour;
            break;
        case 'F': options.wait_scale = 0; break;
        case 'O': options.play_once = true; break;
        case '*': options.rate_report = true; break;
        case 'X': options.xpand = true; break;
        case 'H': options.text_colour = bright_text_colour; break;
        case 'S': options.single_page = true; break;
        default: break;  // "C" and everything else: no effect
    }
}

}  // namespace

void copy_command_tail(const uint8_t* program_segment_prefix, CommandLine& line) {
    line.buffer.fill(0);
    const int length = std::min<int>(program_segment_prefix[platform::psp_tail_length], longest_tail);
    std::copy_n(program_segment_prefix + platform::psp_tail, length, line.buffer.begin());
    line.buffer[length] = carriage_return;
}

bool asks_for_help(const CommandLine& line) {
    // The tail is not upper-cased yet; its name runs from index 1 to a blank.
    std::string_view name(reinterpret_cast<const char*>(line.buffer.data()) + 1, line.buffer.size() - 1);
    name = name.substr(0, name.find_first_of(" \r"));
    if (name == "/?") return true;
    constexpr std::string_view help = "--help";
    if (name.size() != help.size()) return false;
    for (std::size_t i = 0; i < help.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 0x20) : name[i];
        if (c != help[i]) return false;
    }
    return true;
}

PlayerOptions parse_command_line(CommandLine& line) {
    PlayerOptions options;
    options.mode_number = mode_not_given;

    // The name runs from index 1 to the first space or carriage return.
    int at = 1;
    while (line.buffer[at] != ' ' && line.buffer[at] != carriage_return) ++at;
    line.typed_name.fill(0);
    std::copy(line.buffer.begin() + 1, line.buffer.begin() + at, line.typed_name.begin());
    upper_case(line);
    const bool has_options = line.buffer[at] != carriage_return;
    line.buffer[at] = 0;

    if (has_options) {
        for (++at; line.buffer[at] != carriage_return; ++at) apply_option(line.buffer[at], options);
    }
    if (options.mode_number == mode_not_given) options.mode_number = default_mode;
    return options;
}

}  // namespace kaz::player
