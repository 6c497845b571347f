/*
 * Puts a failed DOS call into words and writes them as one line to the machine's error output. The
 * text comes from the result itself if it has any, else from its code; the writers then add the
 * program and file names, and all output passes through write_cause(), where control bytes are
 * escaped.
 */
#include "platform/failure_cause.h"

#include "platform/dos_codes.h"

namespace kaz::platform {

const char* dos_error_text(uint16_t code) {
    switch (code) {
        case dos_file_not_found: return "No such file or directory";
        case dos_path_not_found: return "No such file or directory (a folder on the way is missing)";
        case dos_too_many_open_files: return "Too many open files";
        case dos_access_denied: return "Permission denied";
        case dos_invalid_handle: return "Bad file handle";
        case dos_sharing_violation: return "The program has this file open";
        default: return "DOS error";
    }
}

std::string failure_cause(const DosResult& result) {
    if (result.cause != nullptr && *result.cause != 0) return result.cause;
    std::string text = dos_error_text(result.value);
    // A code without words of its own is shown by number: 15 gives "DOS error 15".
    if (text == "DOS error") text += " " + std::to_string(result.value);
    return text;
}

void write_cause(Machine& machine, std::string_view program, std::string_view text) {
    std::string line(program);
    line += ": ";
    // A name may hold any byte; control bytes are shown escaped, so that the
    // cause stays one line ("\nF.TGA", a list's stray line end, not a break).
    for (char c : text) {
        // Where char is signed, bytes from 80h up would be negative and pass for control bytes;
        // unsigned, they go through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            constexpr char hex[] = "0123456789ABCDEF";
            line += "\\x";
            // High digit first: 1Bh becomes \x1B.
            line += hex[byte >> 4];
            line += hex[byte & 0xF];
        } else {
            line += c;
        }
    }
    machine.write_error_line(line);
}

void write_file_cause(Machine& machine, std::string_view program, std::string_view file, std::string_view cause) {
    std::string text(file);
    text += ": ";
    text += cause;
    write_cause(machine, program, text);
}

}  // namespace kaz::platform
