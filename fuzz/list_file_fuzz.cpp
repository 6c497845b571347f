// Fuzz target: kazconvert's list file parser on any text.  Every name it
// gives is non-empty and holds no line end and no NUL; a list is either names
// or a cause, never both empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tools/kazconvert/list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto list = kaz::kazconvert::parse_list(std::string_view(reinterpret_cast<const char*>(data), size));
    if (list.names.empty() == list.error.empty()) {
        std::fprintf(stderr, "list file fuzz: names and cause disagree\n");
        std::abort();
    }
    for (const auto& name : list.names) {
        if (name.empty() || name.find('\n') != std::string::npos || name.find('\0') != std::string::npos ||
            name.back() == '\r') {
            std::fprintf(stderr, "list file fuzz: a bad name\n");
            std::abort();
        }
    }
    return 0;
}
