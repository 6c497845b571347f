// kazprobe's two outputs: lines for people, JSON for scripts.
#include <cstdio>

#include "tools/kazprobe/probe_report.h"

namespace kaz::tools {

namespace {

// Upper-case hex without a prefix, the form kazframes takes for --mode: 0x101 gives `101`. Four
// digits at most, so the buffer is ample.
std::string hex_mode(uint16_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", unsigned{mode});
    return text;
}

std::string mode_list(const std::vector<uint16_t>& modes) {
    std::string text;
    for (uint16_t m : modes) text += (text.empty() ? "" : ", ") + hex_mode(m);
    return text.empty() ? "none" : text;
}

std::string fixed(double value, int places) {
    char text[64];
    // `places` is passed through the asterisk. snprintf cuts a text longer than the buffer rather
    // than running past it.
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

double bits_per_pixel(const ProbeFrame& f) {
    // A frame of 320 x 200 in 8,000 bytes gives 64,000 bits over 64,000 pixels, so 1.0. A frame
    // without pixels gives 0 instead of a division by zero.
    const double pixels = double(f.header.width) * f.header.height;
    return pixels > 0 ? f.record_bytes * 8.0 / pixels : 0.0;
}

// A JSON string: quotes, backslashes and control bytes escaped; other bytes
// pass as they are (file names are bytes; valid UTF-8 stays valid).
std::string json_string(const std::string& s) {
    std::string out = "\"";
    // Taken as unsigned, since with a signed char the bytes from 0x80 up would be negative, pass
    // the `< 0x20` test and be escaped as control bytes.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned{c});
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Modes go out as strings because they are hex digits: a bare 101 would read as a decimal number.
std::string json_modes(const std::vector<uint16_t>& modes) {
    std::string text = "[";
    for (std::size_t i = 0; i < modes.size(); ++i) text += (i ? ", " : "") + json_string(hex_mode(modes[i]));
    return text + "]";
}

}  // namespace

// Builds the whole text in memory, from the totals to the damage and the verdict, then one line
// per record if `frames` is set. Empty lists print as `none`, so their lines are there even for a
// stream without records.
std::string probe_text(const ProbeReport& r, bool frames) {
    std::string t;
    t += "stream: " + r.file + " (" + std::to_string(r.size) + " bytes)\n";
    std::string versions;
    for (uint8_t v : r.versions) versions += (versions.empty() ? "" : ", ") + std::string(version_name(v));
    t += "versions: " + (versions.empty() ? std::string("none") : versions) + "\n";
    t += "records: " + std::to_string(r.records) + " (" + std::to_string(r.decoded) + " decoded, " +
         std::to_string(r.skipped) + " skipped), " + std::to_string(r.damage.size()) + " damaged";
    if (r.passed_over != 0) t += " (" + std::to_string(r.passed_over) + " bytes passed over)";
    t += "\n";
    // Milliseconds to seconds with all three decimals kept: 12345 prints as 12.345 s.
    t += "duration: " + fixed(r.duration_ms / 1000.0, 3) + " s\n";
    // Without a duration there is no rate to give, so bit_rate() is called only when there is one.
    t += "bit rate: " + (r.duration_ms != 0 ? fixed(r.bit_rate() / 1000.0, 1) + " kbit/s" : std::string("none")) +
         "\n";
    std::string sizes;
    for (const auto& [size, count] : r.sizes) {
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(size.first) + " x " + std::to_string(size.second) +
                 " (" + std::to_string(count) + " frames)";
    }
    t += "frame sizes: " + (sizes.empty() ? std::string("none") : sizes) + "\n";
    std::string modes;
    for (const auto& [mode, count] : r.colour_modes) {
        modes += (modes.empty() ? "" : ", ") + std::to_string(mode) + " (" + std::to_string(count) + " frames)";
    }
    t += "colour modes: " + (modes.empty() ? std::string("none") : modes) + "\n";
    t += "largest strip: " + std::to_string(r.largest_strip_bytes) + " bytes";
    // 0 stands for no record, and the bracket is then left out.
    if (r.largest_strip_record != 0) t += " (record " + std::to_string(r.largest_strip_record) + ")";
    // The limit is printed either way, so the reader can hold it against the size given before it.
    t += r.strips_fit() ? "; every strip fits the player's half ring (" : "; over the player's half ring (";
    t += std::to_string(strip_byte_limit) + " bytes)\n";
    t += "VESA modes showing every frame whole: " + mode_list(r.modes_whole) + "; doubled (X): " +
         mode_list(r.modes_whole_doubled) + "\n";
    for (const ProbeDamage& d : r.damage) {
        t += "damage: record " + std::to_string(d.index) + ", offset " + std::to_string(d.offset) + ": " + d.cause +
             "\n";
    }
    t += "verdict: " + r.verdict() + "\n";
    if (frames) {
        for (const ProbeFrame& f : r.frames) {
            t += "record " + std::to_string(f.index) + " at offset " + std::to_string(f.offset) + ": version " +
                 version_name(f.version) + ", colour mode " + std::to_string(f.header.colour_mode);
            // A skipped record's line ends here, without picture size, time or strip.
            if (f.skipped) {
                t += ", skipped, " + std::to_string(f.record_bytes) + " bytes\n";
                continue;
            }
            t += ", " + std::to_string(f.header.width) + " x " + std::to_string(f.header.height) + ", " +
                 std::to_string(f.header.frame_time) + " ms from " + std::to_string(f.start_ms) + " ms, " +
                 std::to_string(f.record_bytes) + " bytes, " + fixed(bits_per_pixel(f), 3) +
                 " bits per pixel, largest strip " + std::to_string(f.largest_strip_bytes) + " bytes\n";
        }
    }
    return t;
}

// The JSON is put together by hand: text goes through json_string, numbers and true or false go
// bare, and each key but the last of an object writes its own comma. A key added after `verdict`
// would need a comma put before it.
std::string probe_json(const ProbeReport& r, bool frames) {
    // Widens its argument to 64 bits, so one helper serves counts and fields of different sizes.
    auto num = [](uint64_t v) { return std::to_string(v); };
    std::string j = "{\n  \"stream\": {\n";
    j += "    \"file\": " + json_string(r.file) + ",\n";
    j += "    \"size\": " + num(r.size) + ",\n";
    j += "    \"versions\": [";
    for (std::size_t i = 0; i < r.versions.size(); ++i) j += (i ? ", " : "") + json_string(version_name(r.versions[i]));
    j += "],\n";
    j += "    \"records\": " + num(r.records) + ",\n";
    j += "    \"decoded_records\": " + num(r.decoded) + ",\n";
    j += "    \"skipped_records\": " + num(r.skipped) + ",\n";
    j += "    \"damaged_records\": " + num(r.damage.size()) + ",\n";
    j += "    \"bytes_passed_over\": " + num(r.passed_over) + ",\n";
    j += "    \"duration_ms\": " + num(r.duration_ms) + ",\n";
    // null rather than 0, so a script can tell a missing rate from a rate of zero.
    j += "    \"bit_rate\": " + (r.duration_ms != 0 ? num(r.bit_rate()) : std::string("null")) + ",\n";
    j += "    \"frame_sizes\": [";
    // The next two lists are walked without an index, so this flag tells whether a comma is due;
    // it must be set again before the second list.
    bool first = true;
    for (const auto& [size, count] : r.sizes) {
        j += std::string(first ? "" : ", ") + "{\"width\": " + num(size.first) + ", \"height\": " + num(size.second) +
             ", \"frames\": " + num(count) + "}";
        first = false;
    }
    j += "],\n    \"colour_modes\": [";
    first = true;
    for (const auto& [mode, count] : r.colour_modes) {
        j += std::string(first ? "" : ", ") + "{\"colour_mode\": " + num(mode) + ", \"frames\": " + num(count) + "}";
        first = false;
    }
    j += "],\n";
    j += "    \"largest_strip_bytes\": " + num(r.largest_strip_bytes) + ",\n";
    // Here null takes the place of the 0 that marks no record.
    j += "    \"largest_strip_record\": " + (r.largest_strip_record ? num(r.largest_strip_record) : "null") + ",\n";
    j += "    \"strip_byte_limit\": " + num(strip_byte_limit) + ",\n";
    j += std::string("    \"strips_fit_half_ring\": ") + (r.strips_fit() ? "true" : "false") + ",\n";
    j += "    \"vesa_modes_whole\": " + json_modes(r.modes_whole) + ",\n";
    j += "    \"vesa_modes_whole_doubled\": " + json_modes(r.modes_whole_doubled) + ",\n";
    j += "    \"damage\": [";
    for (std::size_t i = 0; i < r.damage.size(); ++i) {
        const ProbeDamage& d = r.damage[i];
        j += std::string(i ? ", " : "") + "{\"record\": " + num(d.index) + ", \"offset\": " + num(d.offset) +
             ", \"cause\": " + json_string(d.cause) + "}";
    }
    j += "],\n";
    j += std::string("    \"whole\": ") + (r.whole() ? "true" : "false") + ",\n";
    // Closes the stream object without a comma; the frames array brings its own when it follows.
    j += "    \"verdict\": " + json_string(r.verdict()) + "\n  }";
    if (frames) {
        j += ",\n  \"frames\": [";
        for (std::size_t i = 0; i < r.frames.size(); ++i) {
            const ProbeFrame& f = r.frames[i];
            // Size and times are written for skipped records too, so every object in the array has
            // the same keys.
            j += std::string(i ? "," : "") + "\n    {\"index\": " + num(f.index) + ", \"offset\": " + num(f.offset) +
                 ", \"version\": " + json_string(version_name(f.version)) +
                 ", \"colour_mode\": " + num(f.header.colour_mode) +
                 ", \"skipped\": " + (f.skipped ? "true" : "false") + ", \"width\": " + num(f.header.width) +
                 ", \"height\": " + num(f.header.height) + ", \"frame_time_ms\": " + num(f.header.frame_time) +
                 ", \"start_ms\": " + num(f.start_ms) + ", \"record_bytes\": " + num(f.record_bytes) +
                 ", \"bits_per_pixel\": " + fixed(bits_per_pixel(f), 3) +
                 ", \"largest_strip_bytes\": " + num(f.largest_strip_bytes) + "}";
        }
        // With no records the bracket closes on the same line, giving `[]`; otherwise it goes on a
        // line of its own.
        j += r.frames.empty() ? "]" : "\n  ]";
    }
    return j + "\n}\n";
}

}  // namespace kaz::tools
