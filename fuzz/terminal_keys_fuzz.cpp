// Fuzz target: the decoding of the bytes a terminal sends into BIOS keys.
//
// Byte 0 says after how many bytes each delivery ends (1 to 16, as a slow or
// a fast terminal would hand them over); the rest are the bytes.  After every
// delivery the bytes still pending must be the start of an escape sequence;
// once no more bytes come, nothing may remain pending.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/terminal_keys.h"

namespace {

constexpr uint8_t escape_byte = 0x1B;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "terminal keys fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = (data[0] & 0x0Fu) + 1;
    std::string pending;
    std::deque<kaz::platform::BiosKey> keys;
    std::size_t delivered = 0;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t end = at + piece < size ? at + piece : size;
        pending.append(reinterpret_cast<const char*>(data + at), end - at);
        delivered += end - at;
        const std::size_t before = pending.size();
        kaz::platform::decode_terminal_keys(pending, keys, false);
        if (pending.size() > before) finding("pending bytes grew");
        if (!pending.empty() && static_cast<uint8_t>(pending[0]) != escape_byte) {
            finding("bytes other than a sequence start left pending");
        }
    }
    kaz::platform::decode_terminal_keys(pending, keys, true);
    if (!pending.empty()) finding("bytes left pending after the last delivery");
    if (keys.size() > delivered) finding("more keys than bytes");
    return 0;
}
