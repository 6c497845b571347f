// File names as a DOS drive treats them: letters compare without regard to
// case and "\" separates directories as well as "/".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kaz::platform {

// The name with ASCII letters upper-cased and "\" turned into "/".
std::string dos_key(std::string_view name);

// Finds the host file that a DOS name means, relative to `base` unless the
// name is absolute.  Every directory on the way and the final name match
// without regard to case; an exact match wins over others, and among several
// case variants the first in sorted order is taken.  With `for_create` a final
// name that matches nothing is returned as given (its directory must exist).
// No value when nothing fits.
std::optional<std::filesystem::path> resolve_dos_name(const std::filesystem::path& base,
                                                      std::string_view name, bool for_create);

}  // namespace kaz::platform
