// kaz::Decoder: the player's frame decoding behind the public API.
#include <algorithm>
#include <string>

#include "decoder/frame_decode.h"
#include "libkaz/library_internal.h"
#include "stream/code_tables.h"

namespace kaz {

using library::failure;

// Kept from call to call: the frame decoder with the version it was last set to, and buffers that
// decode() swaps with the caller's instead of copying.
struct Decoder::State {
    decoder::FrameDecoder frames;
    decoder::FramePlanes planes;
    decoder::Surface surface;
    Pixels pixels;  // for decode_image when the caller keeps none
};

// make_state returns null where it would have thrown, so state_ may be empty after construction;
// decode() tests for that before it uses the state.
Decoder::Decoder() : state_(library::make_state<State>()) {}
Decoder::~Decoder() = default;
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;

namespace {

// The cast to unsigned lets one comparison refuse values on both sides of the range. It relies on
// high_colour_doubled being the highest variant, so a variant added after it must replace it here.
bool known_variant(PixelVariant v) {
    return static_cast<unsigned>(v) <= static_cast<unsigned>(PixelVariant::high_colour_doubled);
}

// Moves the decoder's surface into the public shape, keeping both buffers
// alive so that the next frame of the same shape allocates nothing.
void give_pixels(decoder::Surface& surface, Pixels& pixels) {
    pixels.width = surface.width;
    pixels.height = surface.height;
    pixels.bytes_per_pixel = surface.bytes_per_pixel;
    pixels.pitch = surface.pitch;
    pixels.bytes.swap(surface.bytes);
}
void take_pixels(Pixels& pixels, decoder::Surface& surface) {
    surface.width = pixels.width;
    surface.height = pixels.height;
    surface.bytes_per_pixel = pixels.bytes_per_pixel;
    surface.pitch = pixels.pitch;
    surface.bytes.swap(pixels.bytes);
}

}  // namespace

Result Decoder::decode(std::span<const uint8_t> record, const DecodeTargets& targets, FrameInfo* info) {
    return library::guarded([&]() -> Result {
        if (!state_) return library::no_state();
        State& s = *state_;
        if (!known_variant(targets.variant)) return failure(Status::invalid_argument, "unknown pixel variant");
        uint8_t version = 0;
        uint32_t length = 0;
        FrameHeader header;
        // parse_record fills version, length and header before it looks at the trailer, so all
        // three are set even when it returns bad_trailer and decoding goes on.
        Result parsed = parse_record(record, &version, &length, &header);
        // The player never reads a trailer: a record whose trailer is wrong
        // still decodes as it would play.
        if (!parsed && parsed.status != Status::bad_trailer) return parsed;
        // A call that fails before this point leaves the caller's info as it was. One that fails
        // later leaves the version, length and header in it, with the strip fields at their
        // defaults.
        if (info != nullptr) {
            *info = FrameInfo{};
            info->version = version;
            info->record_length = length;
            info->header = header;
        }
        // The version is set again only when it differs from the last record's; a run of records
        // of one version skips set_version.
        if (s.frames.version() != version && !s.frames.set_version(version)) {
            return failure(Status::unknown_version, "version byte " + std::to_string(version) + " is not known");
        }

        const bool want_pixels = targets.pixels != nullptr || targets.image != nullptr;
        // When both pixels and an image are wanted, the image is made from the caller's own
        // pixels. s.pixels serves only when the caller gave none, or stands unused when neither is
        // wanted.
        Pixels& pixels = targets.pixels != nullptr ? *targets.pixels : s.pixels;
        // Lends the buffer to the surface for the decode; give_pixels swaps it back before the
        // status is looked at, so a skipped or too large frame also returns it.
        if (want_pixels) take_pixels(pixels, s.surface);
        // The player asks for record_length bytes after the length field:
        // the record and the next one's first eight, when they are given.
        const decoder::RecordBytes bytes{record.subspan(stream::record_prefix_size), length};
        // Only the outputs asked for are passed on. measure() asks for none and still gets its
        // strip sizes from this call.
        const decoder::FrameStatus status =
            s.frames.decode(bytes, nullptr, targets.planes != nullptr ? &s.planes : nullptr,
                            static_cast<decoder::OutputVariant>(targets.variant), want_pixels ? &s.surface : nullptr);
        if (want_pixels) give_pixels(s.surface, pixels);

        // Every status but decoded returns here, so the code below the switch sees only complete
        // frames.
        switch (status) {
        case decoder::FrameStatus::decoded: break;
        case decoder::FrameStatus::skipped:
            return failure(Status::skipped_record, "colour mode " + std::to_string(header.colour_mode) +
                                                       ": the player skips the record");
        case decoder::FrameStatus::no_header: return failure(Status::truncated, "the record ends inside its header");
        case decoder::FrameStatus::too_large:
            return failure(Status::too_large, "frame of " + std::to_string(header.width) + " x " +
                                                  std::to_string(header.height) +
                                                  " is too large to decode into memory");
        case decoder::FrameStatus::no_version: return failure(Status::internal_error, "no version tables");
        }

        const std::span<const uint32_t> strips = s.frames.strip_bytes();
        if (info != nullptr) {
            info->strip_count = static_cast<uint32_t>(strips.size());
            // max_element gives the first of equal maxima: strips of 40, 90 and 90 bytes report 90
            // bytes and strip 1. With no strips it gives end(), and the fields keep their
            // defaults.
            const auto largest = std::max_element(strips.begin(), strips.end());
            if (largest != strips.end()) {
                info->largest_strip_bytes = *largest;
                info->largest_strip = static_cast<uint32_t>(largest - strips.begin());
            }
        }
        if (targets.strip_bytes != nullptr) targets.strip_bytes->assign(strips.begin(), strips.end());
        // After the swaps the caller's old plane buffers lie in s.planes, ready for the next
        // frame, so nothing may read s.planes as this frame's picture from here on.
        if (targets.planes != nullptr) {
            Planes& p = *targets.planes;
            p.width = s.planes.width;
            p.height = s.planes.height;
            p.y.swap(s.planes.y);
            p.u.swap(s.planes.u);
            p.v.swap(s.planes.v);
        }
        // This reads pixels, so it must come after give_pixels. The layout is checked inside, so
        // an unknown one is reported only after the info, strip sizes and planes have been filled.
        if (targets.image != nullptr) {
            return pixels_to_image(pixels, targets.variant, targets.image_layout, *targets.image);
        }
        return Result{};
    });
}

Result Decoder::decode_planes(std::span<const uint8_t> record, Planes& planes, FrameInfo* info) {
    DecodeTargets targets;
    targets.planes = &planes;
    return decode(record, targets, info);
}

Result Decoder::decode_pixels(std::span<const uint8_t> record, PixelVariant variant, Pixels& pixels,
                              FrameInfo* info) {
    DecodeTargets targets;
    targets.pixels = &pixels;
    targets.variant = variant;
    return decode(record, targets, info);
}

// With targets.pixels left unset, decode() works in the object's own pixel buffer, which stays for
// the next call.
Result Decoder::decode_image(std::span<const uint8_t> record, PixelVariant variant, RgbLayout layout, Image& image,
                             FrameInfo* info) {
    DecodeTargets targets;
    targets.image = &image;
    targets.variant = variant;
    targets.image_layout = layout;
    return decode(record, targets, info);
}

Result Decoder::measure(std::span<const uint8_t> record, FrameInfo& info) {
    return decode(record, DecodeTargets{}, &info);
}

}  // namespace kaz
