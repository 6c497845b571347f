/*
 * Finds the picture files of a folder and puts them in natural order. list_picture_folder filters
 * the regular files by extension, sorts their bare names with natural_less, and only then puts the
 * folder in front.
 */
#include "tools/kazconvert/folder_listing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "tools/kazconvert/input_source.h"

namespace kaz::kazconvert {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool natural_less(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    // Remembers the first difference in leading zeros, negative when `a` has fewer; it counts only
    // if the rest ties.
    int zeros_decide = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            // Compare the two numbers by value: skip leading zeros, then the
            // longer run is larger, then digit by digit.
            std::size_t ei = i, ej = j;
            while (ei < a.size() && is_digit(a[ei])) ++ei;
            while (ej < b.size() && is_digit(b[ej])) ++ej;
            // Stops before the last digit, so "000" still leaves one "0" to compare.
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            // Lengths and digits are compared without converting to an integer, so a run of any
            // length cannot overflow: "10" follows "2" because it has two digits.
            if (ei - si != ej - sj) return ei - si < ej - sj;
            const int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0;
            // Equal values: the one with fewer leading zeros first, unless
            // what follows decides.
            if (zeros_decide == 0 && ei - i != ej - j) zeros_decide = ei - i < ej - j ? -1 : 1;
            // For example "a1" sorts before "a01", but "a01b" before "a1c", as b and c decide
            // first.
            i = ei;
            j = ej;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    // One name has run out here, and it sorts first: "a" before "ab".
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    if (zeros_decide != 0) return zeros_decide < 0;
    return a < b;  // differ only in case
}

bool is_picture_name(const std::string& name) {
    static constexpr std::array<std::string_view, 19> extensions = {
        ".png", ".bmp", ".dib", ".tga", ".jpg", ".jpeg", ".gif", ".webp", ".tif", ".tiff",
        ".ppm", ".pgm", ".pnm", ".pcx", ".sgi", ".qoi", ".exr", ".jp2", ".apng"};
    // Only the part from the last dot counts, and a name such as ".png" has no extension at all.
    std::string ext = std::filesystem::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

std::vector<std::string> list_picture_folder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Errors from opening or advancing land in `ec`, which ends the loop and is reported below it.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate code, so an entry whose type cannot be read is skipped without ending the
        // listing.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const std::string name = it->path().filename().string();
        if (is_picture_name(name)) names.push_back(name);
    }
    if (ec) throw InputError(folder, ec.message());
    if (names.empty()) throw InputError(folder, "the folder holds no picture files");
    std::sort(names.begin(), names.end(), natural_less);
    for (std::string& n : names) n = (std::filesystem::path(folder) / n).string();
    return names;
}

}  // namespace kaz::kazconvert
