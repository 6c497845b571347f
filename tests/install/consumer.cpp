// Uses the installed library as any program would: codes two pictures into a
// stream, walks it and decodes it to RGB.  Exit 0 and "ok" when all went well,
// with a hash of the stream and of the pictures, which every build must share.
#include <kaz/kaz.h>

#include <cstdio>
#include <span>
#include <vector>

namespace {

// FNV-1a, 32 bits.
uint32_t hash(std::span<const uint8_t> bytes, uint32_t h = 2166136261u) {
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

}  // namespace

int main() {
    constexpr uint32_t width = 32, height = 16;
    std::vector<uint8_t> picture(width * height * 3);
    for (uint32_t i = 0; i < width * height; ++i) {
        picture[3 * i] = static_cast<uint8_t>(i * 7);
        picture[3 * i + 1] = static_cast<uint8_t>(i / width * 16);
        picture[3 * i + 2] = 200;
    }
    kaz::Encoder encoder;
    kaz::EncodeSettings settings;
    std::vector<uint8_t> stream, record;
    for (int frame = 0; frame < 2; ++frame) {
        kaz::EncodeInfo info;
        const kaz::Result r = encoder.encode({picture.data(), width, height, 0, kaz::RgbLayout::rgb24}, settings,
                                             record, &info);
        if (!r) {
            std::fprintf(stderr, "encode: %s\n", r.message.c_str());
            return 1;
        }
        stream.insert(stream.end(), record.begin(), record.end());
        settings.previous_luma_sum = info.next_previous_luma_sum;
    }

    kaz::StreamReader reader;
    if (kaz::Result r = reader.open_memory(stream); !r) {
        std::fprintf(stderr, "open: %s\n", r.message.c_str());
        return 1;
    }
    kaz::Decoder decoder;
    kaz::Record next;
    kaz::Image image;
    unsigned frames = 0;
    uint32_t pictures_hash = hash({});
    kaz::Result r;
    while ((r = reader.next(next))) {
        if (kaz::Result d = decoder.decode_image(next.bytes, kaz::PixelVariant::high_colour, kaz::RgbLayout::rgba32,
                                                 image);
            !d) {
            std::fprintf(stderr, "decode: %s\n", d.message.c_str());
            return 1;
        }
        if (image.width != width || image.height != height || image.bytes.size() != width * height * 4) return 1;
        pictures_hash = hash(image.bytes, pictures_hash);
        ++frames;
    }
    if (r.status != kaz::Status::end_of_stream || frames != 2) {
        std::fprintf(stderr, "walk: %s %s\n", kaz::status_name(r.status), r.message.c_str());
        return 1;
    }

    // The same stream damaged, walked as a tool that looks at streams from
    // outside walks it: the second record of another version, junk behind it,
    // every record with the bytes read on into, damage passed over.
    std::vector<uint8_t> damaged = stream;
    uint32_t second = 0;  // the first record's length
    if (!kaz::parse_record(stream, nullptr, &second, nullptr)) return 1;
    damaged[second + 3] = kaz::format_2_0;
    damaged.insert(damaged.end(), {'K', 'A', 'Z', kaz::format_3_0, 99});
    reader.set_resynchronise(true);
    reader.set_any_version(true);
    reader.set_read_on(true);
    if (!reader.open_memory(damaged)) return 1;
    unsigned records = 0, damages = 0;
    kaz::Damage damage;
    for (;;) {
        r = reader.next(next, &damage);
        if (r.status == kaz::Status::end_of_stream) break;
        if (r) {
            if (next.bytes.size() < next.info.record_length) return 1;
            ++records;
        } else if (!damage.what.empty()) {
            ++damages;
        } else {
            return 1;
        }
    }
    if (records != 2 || damages != 1 || reader.bytes_passed_over() != 5) {
        std::fprintf(stderr, "walk with damage: %u records, %u damaged\n", records, damages);
        return 1;
    }

    std::printf("ok: libkaz %s, %u frames, %zu bytes, stream %08x, pictures %08x\n", kaz::library_version(), frames,
                stream.size(), hash(stream), pictures_hash);
    return 0;
}
