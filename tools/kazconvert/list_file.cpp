/*
 * Turns a text file of picture names into usable paths. read_list_file gathers the bytes in pieces
 * up to a size bound, hands them to parse_list and joins relative names to the list's folder.
 * parse_list works on memory alone and reports trouble through its error string; read_list_file
 * turns that into an InputError carrying the path.
 */
#include "tools/kazconvert/list_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/kazconvert/input_source.h"

namespace kaz::kazconvert {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

ListParse parse_list(std::string_view text) {
    ListParse result;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text.find('\0') != std::string_view::npos) {
        result.error = "not a list of names (it holds binary data)";
        return result;
    }
    while (!text.empty()) {
        // Without a further LF the rest of the text is the line, and the prefix removed is
        // everything left, which ends the loop.
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        while (line.ends_with('\r')) line.remove_suffix(1);  // CR LF, and stray CRs before it
        if (line.empty()) continue;
        result.names.emplace_back(line);
    }
    if (result.names.empty()) result.error = "the list names no pictures";
    return result;
}

std::vector<std::string> read_list_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path, std::strerror(errno));
    std::string text;
    char piece[65536];
    // A short last read sets the fail state but still has bytes counted, so the gcount test keeps
    // the tail from being lost.
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        text.append(piece, static_cast<std::size_t>(in.gcount()));
        if (text.size() > max_list_bytes) throw InputError(path, "too large for a list of names");
    }
    if (in.bad()) throw InputError(path, "cannot read it");
    ListParse list = parse_list(text);
    if (!list.error.empty()) throw InputError(path, list.error);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (std::string& name : list.names) {
        const std::filesystem::path p(name);
        // For lists/a.txt the name p/1.png becomes lists/p/1.png; a list given without a folder
        // leaves names relative to the working directory.
        if (p.is_relative() && !folder.empty()) name = (folder / p).string();
    }
    return list.names;
}

bool is_list_name(const std::string& path) {
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    return ext == ".lst" || ext == ".txt";
}

}  // namespace kaz::kazconvert
