#include "platform/dos_names.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace kaz::platform {

namespace {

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
    if (std::filesystem::exists(std::filesystem::symlink_status(exact, error))) return exact;
    std::vector<std::string> variants;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (same_ignoring_case(entry, component)) variants.push_back(entry);
    }
    if (variants.empty()) return std::nullopt;
    std::sort(variants.begin(), variants.end());
    return directory / variants.front();
}

}  // namespace

std::string dos_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = (c == '\\') ? '/' : upper(c);
    return key;
}

std::optional<std::filesystem::path> resolve_dos_name(const std::filesystem::path& base,
                                                      std::string_view name, bool for_create) {
    if (name.empty()) return std::nullopt;
    std::vector<std::string> components;
    std::string current;
    for (char c : name) {
        if (c == '\\' || c == '/') {
            if (!current.empty()) components.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (current.empty()) return std::nullopt;  // a name that ends in a separator is a directory
    components.push_back(current);

    std::filesystem::path path = (name[0] == '/' || name[0] == '\\') ? std::filesystem::path("/") : base;
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i];
        const bool last = i + 1 == components.size();
        if (component == "." || component == "..") {
            path /= component;
            continue;
        }
        auto found = match_entry(path, component);
        if (!found) {
            if (last && for_create) return path / component;
            return std::nullopt;
        }
        path = *found;
    }
    return path;
}

}  // namespace kaz::platform
