/*
 * Turns a DOS name into a host path by splitting it at either separator and matching one component
 * at a time, each inside the directory found so far. resolve_with() holds that walk and takes the
 * matching step as a parameter. One matcher looks at the disk on every call; the other asks
 * DosNameCache, which keeps the listing of each directory under its path. Both prefer the exact
 * name and then the case variant that sorts first, and the two must stay alike in this.
 */
#include "platform/dos_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace kaz::platform {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 name beyond ASCII must
// match exactly.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// The entry of `directory` that `component` names: the exact name if it exists,
// else the first case variant in sorted order.
std::optional<std::filesystem::path> match_entry(const std::filesystem::path& directory,
                                                 const std::string& component) {
    std::error_code error;
    const auto exact = directory / component;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // entry.
    if (std::filesystem::exists(std::filesystem::symlink_status(exact, error))) return exact;
    std::vector<std::string> variants;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (same_ignoring_case(entry, component)) variants.push_back(entry);
    }
    if (variants.empty()) return std::nullopt;
    // Directory order is not fixed, so sorting makes the choice repeatable: of "Readme.txt" and
    // "README.TXT" the second wins, as 'E' sorts before 'e'.
    std::sort(variants.begin(), variants.end());
    return directory / variants.front();
}

}  // namespace

std::string dos_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = (c == '\\') ? '/' : upper(c);
    return key;
}

namespace {

// The components of a DOS name; none when it names no file (empty, or ending
// in a separator).
std::optional<std::vector<std::string>> split_dos_name(std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::vector<std::string> components;
    std::string current;
    for (char c : name) {
        if (c == '\\' || c == '/') {
            // Empty pieces are dropped, so a leading or doubled separator adds no component.
            if (!current.empty()) components.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (current.empty()) return std::nullopt;  // a name that ends in a separator is a directory
    components.push_back(current);
    return components;
}

template <class MatchEntry>
std::optional<std::filesystem::path> resolve_with(const std::filesystem::path& base, std::string_view name,
                                                  bool for_create, MatchEntry&& match) {
    const auto components = split_dos_name(name);
    if (!components) return std::nullopt;
    std::filesystem::path path = (name[0] == '/' || name[0] == '\\') ? std::filesystem::path("/") : base;
    for (size_t i = 0; i < components->size(); ++i) {
        const std::string& component = (*components)[i];
        const bool last = i + 1 == components->size();
        // Directory iteration leaves these two out, so a search in a listing would not find them;
        // they are joined on as they are.
        if (component == "." || component == "..") {
            path /= component;
            continue;
        }
        auto found = match(path, component);
        if (!found) {
            if (last && for_create) return path / component;
            return std::nullopt;
        }
        path = *found;
    }
    return path;
}

// A change of a directory within this long before its scan might not have
// moved its modification time yet.
constexpr auto clock_margin = std::chrono::milliseconds(100);

}  // namespace

std::optional<std::filesystem::path> resolve_dos_name(const std::filesystem::path& base,
                                                      std::string_view name, bool for_create) {
    return resolve_with(base, name, for_create, match_entry);
}

// Returns the listing, from memory or a new scan, or null when `path` is no directory. The pointer
// leads into directories_ and holds until that entry is scanned again or forgotten.
const DosNameCache::Directory* DosNameCache::directory(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return nullptr;
    const std::string key = path.string();
    auto it = directories_.find(key);
    if (it != directories_.end()) {
        const Directory& known = it->second;
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
        // An equal time alone is not enough. A directory changed at 10.00 s and scanned at 10.05 s
        // is scanned again; one scanned at 10.20 s is trusted.
        if (known.modified.tv_sec == status.st_mtim.tv_sec && known.modified.tv_nsec == status.st_mtim.tv_nsec &&
            known.scanned - modified > clock_margin) {
            return &known;
        }
    }
    Directory scanned;
    scanned.modified = status.st_mtim;
    // Taken before the entries are read: a later time could make a change during the scan look
    // safely older than it.
    scanned.scanned = std::chrono::system_clock::now();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string stored = entry->path().filename().string();
        auto [variant, added] = scanned.by_key.try_emplace(dos_key(stored), stored);
        // Keeps the smallest spelling in whatever order the entries arrive.
        if (!added && stored < variant->second) variant->second = stored;
        scanned.names.insert(std::move(stored));
    }
    ++scans_;
    return &(directories_[key] = std::move(scanned));
}

std::optional<std::filesystem::path> DosNameCache::resolve(const std::filesystem::path& base, std::string_view name,
                                                           bool for_create) {
    return resolve_with(base, name, for_create,
                        [this](const std::filesystem::path& path,
                               const std::string& component) -> std::optional<std::filesystem::path> {
                            const Directory* known = directory(path);
                            if (known == nullptr) return std::nullopt;
                            if (known->names.count(component) != 0) return path / component;
                            auto variant = known->by_key.find(dos_key(component));
                            if (variant == known->by_key.end()) return std::nullopt;
                            return path / variant->second;
                        });
}

void DosNameCache::forget_directory_of(const std::filesystem::path& path) {
    // Entries are found by the text of the path, so `path` has to be spelled as resolve() built
    // it; an unknown directory erases nothing.
    directories_.erase(path.parent_path().string());
}

}  // namespace kaz::platform
