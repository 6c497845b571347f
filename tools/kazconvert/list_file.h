// List files: one picture name a line, lines ended by LF or CR LF (the last
// line may end without either; carriage returns at a line's end are dropped).  Empty lines are skipped; a UTF-8 byte order
// mark at the start is dropped.  Names are used as written, blanks included,
// and a relative name is taken from the list's own folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaz::kazconvert {

// A list larger than this is not a list of names.
inline constexpr std::size_t max_list_bytes = 64u << 20;

struct ListParse {
    std::vector<std::string> names;
    std::string error;  // "" when the text is a list
};

ListParse parse_list(std::string_view text);

// Reads and parses the list file; names come back resolved against its folder.
// Throws InputError.
std::vector<std::string> read_list_file(const std::string& path);

// Whether INPUT names a list file (.lst or .txt, in any case).
bool is_list_name(const std::string& path);

}  // namespace kaz::kazconvert
