// File names as a DOS drive treats them: letters compare without regard to
// case and "\" separates directories as well as "/".
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

// The same lookup, with what each directory scan found kept for the next
// lookups: a directory is scanned again only once it has changed (its
// modification time moved, or the program created a file in it), not on every
// open.  A directory changed moments before its scan is scanned again each
// time, since a change within the same tick of the file system's clock would
// leave its time where it was.
class DosNameCache {
public:
    std::optional<std::filesystem::path> resolve(const std::filesystem::path& base, std::string_view name,
                                                 bool for_create);
    // A file was created at `path`: its directory is scanned again.
    void forget_directory_of(const std::filesystem::path& path);
    uint64_t scans() const { return scans_; }  // directory scans so far

private:
    struct Directory {
        std::timespec modified{};
        std::chrono::system_clock::time_point scanned{};
        std::unordered_set<std::string> names;                    // as stored
        std::unordered_map<std::string, std::string> by_key;      // dos_key -> first variant in sorted order
    };
    const Directory* directory(const std::filesystem::path& path);

    std::map<std::string, Directory> directories_;
    uint64_t scans_ = 0;
};

}  // namespace kaz::platform
