#include "converter/fail.h"

#include <array>
#include <cstdlib>

#include "platform/failure_cause.h"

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

namespace {
void print_failure(platform::Machine& machine, const char* message) {
    print(machine, "\r\n");
    print(machine, message);
    print(machine, "\r\n");
}
}  // namespace

void fail(platform::Machine& machine, const char* message) {
    print_failure(machine, message);
    machine.terminate(fail_exit_code);
    std::abort();  // terminate never comes back
}

void fail(platform::Machine& machine, const char* message, std::string_view file, std::string_view cause) {
    print_failure(machine, message);
    platform::write_file_cause(machine, program_name, file, cause);
    machine.terminate(fail_exit_code);
    std::abort();  // terminate never comes back
}

}  // namespace kaz::converter
