// Fuzz target: two records decoded together (FrameDecoder::decode_two)
// must give exactly what decoding them one by one gives: statuses, planes
// and pixels, whatever the records hold.
//
// Byte 0 chooses the setting:
//   bits 0-1  version: 1.1, 2.0, 3.0 (3 as 3.0)
//   bits 2-4  the first frame's output variant (6 and 7: planes, no pixels)
//   bits 5-7  the second frame's
// Bytes 1-2: where the rest splits (little-endian, modulo its size).
// The rest is two records as the player reads them after their length
// field: frame header, bitstream.  Each header's width and height keep
// their low eight bits, so that a frame stays small enough for many runs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "decoder/frame_decode.h"
#include "stream/code_tables.h"
#include "stream/record.h"

namespace {

using namespace kaz;
using decoder::FrameDecoder;
using decoder::FramePlanes;
using decoder::FrameStatus;
using decoder::OutputVariant;
using decoder::Surface;

constexpr uint8_t versions[] = {stream::version_1_1, stream::version_2_0, stream::version_3_0, stream::version_3_0};

struct Targets {
    FramePlanes planes;
    Surface surface;
    stream::FrameHeader header{};
};

// Variants 0-5 draw; 6 and 7 only rebuild the planes.
decoder::FrameRequest request(std::span<const uint8_t> bytes, unsigned choice, Targets& t) {
    const bool drawn = choice < 6;
    return {{bytes, static_cast<uint32_t>(bytes.size())},
            &t.header,
            drawn ? nullptr : &t.planes,
            static_cast<OutputVariant>(drawn ? choice : 0),
            drawn ? &t.surface : nullptr};
}

void check_same(const Targets& alone, const Targets& paired) {
    if (alone.planes.y != paired.planes.y || alone.planes.u != paired.planes.u || alone.planes.v != paired.planes.v ||
        alone.surface.bytes != paired.surface.bytes || alone.surface.width != paired.surface.width ||
        !(alone.header == paired.header)) {
        std::abort();
    }
}

// A record's bytes with the frame size cut down to its low eight bits.
std::vector<uint8_t> small_frame(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    if (copy.size() >= stream::frame_header_size) {
        copy[9] = 0;   // width, high byte
        copy[11] = 0;  // height, high byte
    }
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Built once: the tables take longer to build than most inputs take.
    static FrameDecoder alone;
    static FrameDecoder together;
    const uint8_t version = versions[data[0] & 3];
    if (alone.version() != version && !alone.set_version(version)) std::abort();
    if (together.version() != version && !together.set_version(version)) std::abort();
    const std::span<const uint8_t> rest(data + 3, size - 3);
    const std::size_t split = rest.empty() ? 0 : (data[1] | std::size_t{data[2]} << 8) % (rest.size() + 1);
    const std::vector<uint8_t> first = small_frame(rest.first(split));
    const std::vector<uint8_t> second = small_frame(rest.subspan(split));

    Targets alone_a, alone_b, paired_a, paired_b;
    const unsigned choice_a = data[0] >> 2 & 7;
    const unsigned choice_b = data[0] >> 5 & 7;
    const auto ra = request(first, choice_a, alone_a);
    const auto rb = request(second, choice_b, alone_b);
    const FrameStatus status_a = alone.decode(ra.record, ra.header, ra.planes, ra.variant, ra.surface);
    const FrameStatus status_b = alone.decode(rb.record, rb.header, rb.planes, rb.variant, rb.surface);
    const std::array<FrameStatus, 2> paired =
        together.decode_two(request(first, choice_a, paired_a), request(second, choice_b, paired_b));
    if (paired[0] != status_a || paired[1] != status_b) std::abort();
    check_same(alone_a, paired_a);
    check_same(alone_b, paired_b);
    return 0;
}
