// Library version and status names.
#include "kaz/kaz.h"

namespace kaz {

// The result is a string literal, so the caller may keep the pointer and must not free it.
const char* library_version() { return "1.1"; }

// Names match the enumerators letter for letter. Without a default case, a compiler that warns of
// unhandled enumerators can point out a new Status that has no name here.
const char* status_name(Status status) {
    switch (status) {
    case Status::ok: return "ok";
    case Status::end_of_stream: return "end_of_stream";
    case Status::skipped_record: return "skipped_record";
    case Status::invalid_argument: return "invalid_argument";
    case Status::unknown_version: return "unknown_version";
    case Status::bad_magic: return "bad_magic";
    case Status::bad_length: return "bad_length";
    case Status::length_out_of_file: return "length_out_of_file";
    case Status::bad_trailer: return "bad_trailer";
    case Status::truncated: return "truncated";
    case Status::too_large: return "too_large";
    case Status::strip_too_large: return "strip_too_large";
    case Status::frame_buffer_full: return "frame_buffer_full";
    case Status::io_error: return "io_error";
    case Status::internal_error: return "internal_error";
    }
    // Reached by a value outside the cases, so the result is never null.
    return "unknown_status";
}

}  // namespace kaz
