#include "converter/fail.h"

#include <array>
#include <cstdlib>

namespace kaz::converter {

namespace {
// Pieces of text are staged with their "$" in a small buffer of this size.
constexpr std::size_t print_piece = 128;
}  // namespace

void print(platform::Machine& machine, std::string_view text) {
    std::array<char, print_piece + 1> piece{};
    std::size_t used = 0;
    auto flush = [&] {
        if (used == 0) return;
        piece[used] = '$';
        machine.write_string(piece.data());
        used = 0;
    };
    for (char c : text) {
        if (c == '$') {
            flush();
            continue;
        }
        piece[used++] = c;
        if (used == print_piece) flush();
    }
    flush();
}

void fail(platform::Machine& machine, const char* message) {
    print(machine, "\r\n");
    print(machine, message);
    print(machine, "\r\n");
    machine.terminate(fail_exit_code);
    std::abort();  // terminate never comes back
}

}  // namespace kaz::converter
