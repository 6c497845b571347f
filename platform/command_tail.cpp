/*
 * Joins arguments into a command tail without a limit, then stores a tail in the prefix block if
 * it fits.
 */
#include "platform/command_tail.h"

#include <algorithm>

namespace kaz::platform {

std::string join_command_tail(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& argument : arguments) {
        tail.push_back(' ');
        tail += argument;
    }
    return tail;
}

bool fill_command_tail(std::string_view tail, ProgramSegmentPrefix& psp) {
    if (tail.size() > static_cast<size_t>(max_command_tail)) return false;
    psp.fill(0);
    psp[psp_tail_length] = static_cast<uint8_t>(tail.size());
    std::copy(tail.begin(), tail.end(), psp.begin() + psp_tail);
    // The length byte leaves out this CR: " A B" stores 4, with the CR at psp_tail + 4.
    psp[psp_tail + tail.size()] = 0x0D;
    return true;
}

}  // namespace kaz::platform
