// Fuzz target: libkaz's stream walker and decoder on one input taken as a
// stream in memory.
//
// The first three bytes choose how, so that the player target's inputs (which
// have three bytes of choices in front of the stream) serve as seeds:
//   byte 0  bit 0  resynchronise on damage
//           bits 1-3  pixel variant (0..5; 6 and 7 draw nothing)
//           bit 4  also turn the pixels into RGB
//           bit 5  records of any known version
//           bit 6  records with the bytes read on into after them
//   bytes 1-2  unused
// The rest is the stream.  Every record found is measured and, unless its
// frame is large, decoded.
//
// Beyond the sanitizers: results keep to their contract (a message with every
// failure, records inside the stream and of their stated length, damage at an
// offset inside the stream, the walk always moving on when resynchronising,
// the bytes passed over adding up).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <span>

#include "kaz/kaz.h"

namespace {

// A broken contract: say which, then abort as a finding.
#define check(condition)                                                              \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "libkaz_stream_fuzz: %s (line %d)\n", #condition, __LINE__); \
            std::abort();                                                             \
        }                                                                             \
    } while (false)

// Frames above this many pixels are measured only: correct but slow to draw.
constexpr uint64_t drawn_pixel_budget = 512 * 512;
constexpr int record_budget = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t options = data[0];
    const std::span<const uint8_t> stream(data + 3, size - 3);
    const bool resynchronise = (options & 1) != 0;
    const unsigned variant = (options >> 1) & 7;
    const bool read_on = (options & 0x40) != 0;

    kaz::StreamReader reader;
    reader.set_resynchronise(resynchronise);
    reader.set_any_version((options & 0x20) != 0);
    reader.set_read_on(read_on);
    const kaz::Result opened = reader.open_memory(stream);
    if (!opened) {
        check(!opened.message.empty());
        return 0;
    }
    check(reader.version() != 0);

    static kaz::Decoder decoder;  // kept across inputs: versions change under it
    kaz::Record record;
    kaz::Damage damage;
    uint64_t last_position = 0;
    uint64_t passed_over = 0;
    for (int i = 0; i < record_budget; ++i) {
        const kaz::Result r = reader.next(record, &damage);
        if (r.status == kaz::Status::end_of_stream) {
            check(reader.position() >= stream.size());
            break;
        }
        if (!r) {
            check(!r.message.empty());
            check(damage.cause == r.status);
            check(damage.offset < stream.size());
            check(!damage.what.empty() && r.message.size() > damage.what.size() &&
                  r.message.compare(r.message.size() - damage.what.size(), damage.what.size(), damage.what) == 0);
            if (!resynchronise) break;
            check(damage.resumed_at > damage.offset && damage.resumed_at <= stream.size());
            check(reader.position() == damage.resumed_at);
            passed_over += damage.resumed_at - damage.offset;
            check(reader.bytes_passed_over() == passed_over);
            last_position = reader.position();
            continue;
        }
        check(record.info.offset == last_position);
        const uint64_t after = stream.size() - record.info.offset - record.info.record_length;
        check(record.bytes.size() == record.info.record_length + (read_on ? std::min<uint64_t>(8, after) : 0));
        check(record.info.offset + record.info.record_length <= stream.size());
        last_position = reader.position();

        kaz::FrameInfo info;
        const kaz::Result measured = decoder.measure(record.bytes, info);
        check(measured.ok() == measured.message.empty());
        if (measured) check(info.strip_count == info.header.height / 4u);
        if (!measured || variant > 5) continue;
        if (uint64_t{info.header.width} * info.header.height > drawn_pixel_budget) continue;

        kaz::Pixels pixels;
        kaz::Image image;
        kaz::DecodeTargets targets;
        targets.pixels = &pixels;
        targets.image = (options & 0x10) != 0 ? &image : nullptr;
        targets.variant = static_cast<kaz::PixelVariant>(variant);
        const kaz::Result decoded = decoder.decode(record.bytes, targets);
        const unsigned scale = kaz::is_doubled(targets.variant) ? 2 : 1;
        // Drawn lines are at most 4 KB (a 1024-pixel doubled high-colour line).
        if (decoded.status == kaz::Status::too_large) {
            check(info.header.width * scale * kaz::bytes_per_pixel(targets.variant) > 4096);
            continue;
        }
        check(decoded.ok());
        check(pixels.width == info.header.width * scale && pixels.height == info.header.height * scale);
        check(pixels.bytes.size() == std::size_t{pixels.pitch} * pixels.height);
        if (targets.image != nullptr) check(image.bytes.size() == std::size_t{pixels.width} * pixels.height * 3);
    }
    return 0;
}
