// libkaz: the KAZ video codec as a library.
//
// The same code that kazmake and kazshow run, behind a small API:
//   - Decoder: one record into its Y, U, V planes, into any of the player's
//     pixel variants (256 colours dithered, 64 greys, 65,536 colours 5-6-5,
//     each normal or doubled), or straight into RGB as the player's screen
//     shows it;
//   - Encoder: one 24-bit picture into a version 3.0 record, byte for byte
//     what kazmake writes for the same picture and settings;
//   - StreamReader: the records of a stream file (or of memory) one by one,
//     in bounded memory, with damage reported and optionally passed over.
//
// Conventions: every call reports through a Result (a Status and an English
// message naming the cause); no exception leaves the library, and no input,
// however damaged, makes it crash.  Objects hold all their state: one Decoder,
// Encoder or StreamReader per thread may run concurrently with others.  The
// free functions are safe to call from any thread.  An object moved from, or
// one whose constructor ran out of memory, reports internal_error on every
// call until it is assigned a working one.
//
// Link with kaz::kaz (CMake: find_package(kaz)) or `pkg-config --libs kaz`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#define KAZ_LIBRARY_VERSION_MAJOR 1
#define KAZ_LIBRARY_VERSION_MINOR 1

namespace kaz {

// "1.1": the library's version (not the stream format's).
const char* library_version();

// ---------------------------------------------------------------- results

enum class Status : uint8_t {
    ok = 0,
    end_of_stream,       // StreamReader::next: no record left (not an error)
    skipped_record,      // colour_mode 3 or more: the player passes over it (header valid)
    invalid_argument,    // a size, pointer or setting out of range
    unknown_version,     // a version byte other than 11h, 20h or 30h
    bad_magic,           // not "KAZ" and the stream's version byte
    bad_length,          // record_length below 24, or beyond max_record_length
    length_out_of_file,  // record_length runs past the end of the file
    bad_trailer,         // the trailer does not repeat record_length
    truncated,           // the data ends inside a record (or before its header)
    too_large,           // a frame larger than can be decoded into memory
    strip_too_large,     // Encoder: a strip would not fit half the player's input ring
    frame_buffer_full,   // Encoder: the record would not fit the encoder's frame buffer
    io_error,            // a file could not be opened or read
    internal_error,      // out of memory or another failure inside the library
};

// The status's name, e.g. "bad_trailer".
const char* status_name(Status status);

struct Result {
    Status status = Status::ok;
    std::string message;  // empty when ok; otherwise says what and where, without a file name

    bool ok() const { return status == Status::ok; }
    explicit operator bool() const { return ok(); }
};

// ---------------------------------------------------------------- format

inline constexpr uint8_t format_1_1 = 0x11;
inline constexpr uint8_t format_2_0 = 0x20;
inline constexpr uint8_t format_3_0 = 0x30;

// Bytes of a record around the bitstream: magic 4, record_length 4, header 12,
// trailer 4.  Also the smallest record.
inline constexpr uint32_t record_overhead = 24;

// The player refills its 16 KB input ring between strips, half a ring at a
// time, and reads up to 4 bytes ahead: a strip whose coded data takes more
// than this many bytes cannot be played correctly.
inline constexpr uint32_t strip_byte_limit = 8188;

// Largest picture side the encoder codes (the player's largest mode).
inline constexpr uint32_t max_encode_side = 1024;
// Largest frame side decoded into memory.
inline constexpr uint32_t max_decode_side = 4096;

// The 12-byte header of every record, as stored (little-endian in the file).
struct FrameHeader {
    uint16_t colour_mode = 0;  // 0 one chroma pair per block, 1 grey, 2 chroma modes; 3+: skipped
    uint16_t frame_time = 0;   // milliseconds from this frame's start to the next one's
    uint8_t reserved = 0;
    uint8_t start_luma = 0;    // predictor start values
    uint8_t start_u = 0;
    uint8_t start_v = 0;
    uint16_t width = 0;        // pixels, a multiple of 4
    uint16_t height = 0;

    friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};

// Reads the prefix and header of a complete record (from its magic on):
// checks the letters "KAZ", a known version byte, a record_length of at least
// 24 that lies within `record`, and the trailer.  Fills what it could read.
Result parse_record(std::span<const uint8_t> record, uint8_t* version, uint32_t* record_length,
                    FrameHeader* header);

// ---------------------------------------------------------------- pixels

// The player's six ways of drawing a frame.
enum class PixelVariant : uint8_t {
    palette_colour,          // 1 byte: 3-3-2 palette index, dithered (modes 101h, 103h, 105h)
    grey,                    // 1 byte: index 0..63 of the grey palette (the B option)
    high_colour,             // 2 bytes, low first: 5-6-5, dithered (modes 111h, 114h, 117h)
    palette_colour_doubled,  // as above, each frame pixel as 2 x 2 screen pixels (the X option)
    grey_doubled,
    high_colour_doubled,
};

// The variant the player draws in for a VESA mode number and its B and X
// options (65,536-colour modes ignore B).
PixelVariant variant_for_mode(uint16_t vesa_mode, bool black_and_white, bool xpand);

constexpr bool is_doubled(PixelVariant v) {
    return v == PixelVariant::palette_colour_doubled || v == PixelVariant::grey_doubled ||
           v == PixelVariant::high_colour_doubled;
}
constexpr bool is_grey(PixelVariant v) { return v == PixelVariant::grey || v == PixelVariant::grey_doubled; }
constexpr unsigned bytes_per_pixel(PixelVariant v) {
    return (v == PixelVariant::high_colour || v == PixelVariant::high_colour_doubled) ? 2 : 1;
}

// Pixels as the player writes them into video memory, rows from the top.
struct Pixels {
    uint32_t width = 0;   // screen pixels (twice the frame's when doubled)
    uint32_t height = 0;
    uint32_t bytes_per_pixel = 1;
    uint32_t pitch = 0;   // bytes per row: width x bytes_per_pixel
    std::vector<uint8_t> bytes;
};

// The rebuilt samples of a frame: width x height bytes per plane, top row first.
// U is the blue difference, V the red difference, both centred on 128 in
// version 3.0.
struct Planes {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> y, u, v;
};

// The DAC palette of the 256-colour variants.
struct Palette {
    std::array<uint8_t, 768> dac{};  // 6-bit red, green, blue per entry, as loaded into the DAC
    std::array<uint32_t, 256> rgb{}; // the same as 00RRGGBBh, each component widened to 8 bits
};
// The 3-3-2 colour palette, or the 64 greys (entries 64..255 black).
Palette palette_for(PixelVariant variant);

// A 6-bit DAC component as 8 bits (63 becomes 255), as the screen shows it.
constexpr uint8_t dac_to_8bit(uint8_t value) {
    return static_cast<uint8_t>(((value & 0x3F) << 2) | ((value & 0x3F) >> 4));
}
// A 5-6-5 pixel as 00RRGGBBh, each field widened so that its top value is 255.
constexpr uint32_t high_colour_to_rgb(uint16_t pixel) {
    const uint32_t red = (pixel >> 11) & 0x1F;
    const uint32_t green = (pixel >> 5) & 0x3F;
    const uint32_t blue = pixel & 0x1F;
    return ((red << 3 | red >> 2) << 16) | ((green << 2 | green >> 4) << 8) | (blue << 3 | blue >> 2);
}

// Byte order of 8-bit colour pictures, tightly packed or with a row stride.
enum class RgbLayout : uint8_t {
    rgb24,   // R, G, B
    bgr24,   // B, G, R (BMP and TGA order)
    rgba32,  // R, G, B, A (A ignored on input, 255 on output)
    bgra32,  // B, G, R, A
};
constexpr unsigned bytes_per_pixel(RgbLayout layout) {
    return (layout == RgbLayout::rgb24 || layout == RgbLayout::bgr24) ? 3 : 4;
}

// An owned colour picture, rows tightly packed.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    RgbLayout layout = RgbLayout::rgb24;
    std::vector<uint8_t> bytes;  // width x height x bytes_per_pixel(layout)
};

// Pixels of `variant` as the screen shows them: through the palette in the
// 256-colour variants, widened from 5-6-5 in the 65,536-colour ones.
Result pixels_to_image(const Pixels& pixels, PixelVariant variant, RgbLayout layout, Image& image);

// ---------------------------------------------------------------- decoding

// What decoding found out about a record.
struct FrameInfo {
    uint8_t version = 0;
    uint32_t record_length = 0;
    FrameHeader header;
    uint32_t strip_count = 0;          // height / 4
    uint32_t largest_strip_bytes = 0;  // coded bytes of the largest strip, as the player's reader takes them
    uint32_t largest_strip = 0;        // its index, 0 = top
    // largest_strip_bytes <= strip_byte_limit: the player reads every strip correctly.
    bool fits_player_ring() const { return largest_strip_bytes <= strip_byte_limit; }
};

// Any of these may be null; the frame is parsed and rebuilt in any case.
struct DecodeTargets {
    Planes* planes = nullptr;
    Pixels* pixels = nullptr;   // drawn in `variant`
    Image* image = nullptr;     // `pixels` turned into `image_layout` (needs no `pixels`)
    PixelVariant variant = PixelVariant::high_colour;
    RgbLayout image_layout = RgbLayout::rgb24;
    std::vector<uint32_t>* strip_bytes = nullptr;  // each strip's coded bytes, top strip first
};

// Decodes records with the player's own decoder: its tables, its 16 KB input
// ring refilled between strips, its strip decoder.  Records of any version
// (each record's own magic decides); the tables are rebuilt when it changes.
// Targets already of the frame's shape are drawn over without reallocation.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(Decoder&&) noexcept;
    Decoder& operator=(Decoder&&) noexcept;

    // `record` is one complete record from its magic to its trailer, as
    // StreamReader delivers it.  Bytes given after it are read as the player
    // reads on into the next record's first eight (only a bitstream that
    // overruns its record reaches them).
    // Statuses: ok; skipped_record (info.header filled, nothing drawn);
    // bad_magic, unknown_version, bad_length, truncated, too_large;
    // internal_error.  The trailer is not checked (the player never reads
    // it; StreamReader does).  Inside a well-formed record any bitstream
    // decodes: damaged data gives wrong pixels, never an error.
    Result decode(std::span<const uint8_t> record, const DecodeTargets& targets, FrameInfo* info = nullptr);

    Result decode_planes(std::span<const uint8_t> record, Planes& planes, FrameInfo* info = nullptr);
    Result decode_pixels(std::span<const uint8_t> record, PixelVariant variant, Pixels& pixels,
                         FrameInfo* info = nullptr);
    // The picture the player's screen shows for the record in `variant`.
    Result decode_image(std::span<const uint8_t> record, PixelVariant variant, RgbLayout layout, Image& image,
                        FrameInfo* info = nullptr);
    // Parses the record without drawing: the header and the strip sizes, for
    // checking the player's half-ring limit.
    Result measure(std::span<const uint8_t> record, FrameInfo& info);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------- encoding

// A colour picture handed to the encoder; not copied, not owned.
struct PictureView {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;   // multiples of 4, at most max_encode_side
    uint32_t height = 0;
    std::size_t stride = 0;  // bytes from one row to the next; 0: width x bytes per pixel
    RgbLayout layout = RgbLayout::rgb24;
};

// The converter's settings for one frame.
struct EncodeSettings {
    // kazmake's quality steps: +1..+3 as many "+" (finer), -1..-3 as many "-" (coarser).
    int quality = 0;
    bool grey = false;         // kazmake's B: a grey record (colour mode 1)
    uint16_t frame_time = 80;  // milliseconds (kazmake's default for a list)
    // The luma coder's memory of the block coded before this frame's first:
    // 0 for the first frame of a stream, then what the frame before left
    // (EncodeInfo::next_previous_luma_sum, or next_previous_luma_sum()).
    uint32_t previous_luma_sum = 0;
};

struct EncodeInfo {
    uint32_t record_length = 0;
    uint32_t strip_count = 0;
    uint32_t largest_strip_bytes = 0;  // of the strips coded (up to the failing one)
    uint32_t largest_strip = 0;
    uint32_t failed_strip = 0;         // with strip_too_large or frame_buffer_full
    uint32_t next_previous_luma_sum = 0;  // what the next frame's settings take
};

// A picture made four rows (one strip) at a time, just before the encoder
// codes them, so that no whole picture needs to be held: fill() makes pixel
// rows 4 x strip to 4 x strip + 3 and points `rows` at them (the picture's
// width, at least 4 rows, any layout and stride), valid until the next call.
// Strips are asked for in order from 0.  Returning false abandons the frame.
class StripSource {
public:
    virtual ~StripSource() = default;
    virtual bool fill(uint32_t strip, PictureView& rows) = 0;
};

// Codes pictures into version 3.0 records with the converter's own code path
// (its colour conversion and frame encoder).  Given the same pictures,
// settings and carried previous_luma_sum, the records equal kazmake's bytes.
class Encoder {
public:
    Encoder();
    ~Encoder();
    Encoder(Encoder&&) noexcept;
    Encoder& operator=(Encoder&&) noexcept;

    // `record` receives the whole record (resized to it).  Statuses: ok;
    // invalid_argument (sizes, quality, null pixels); strip_too_large or
    // frame_buffer_full (record left empty; a coarser quality may fit, as
    // kazmake says); internal_error.
    Result encode(const PictureView& picture, const EncodeSettings& settings, std::vector<uint8_t>& record,
                  EncodeInfo* info = nullptr);
    // The same for a picture of `width` x `height` made strip by strip; the
    // same record as the whole picture gives.  A strip the source fails or
    // describes wrongly is invalid_argument.
    Result encode(uint32_t width, uint32_t height, StripSource& strips, const EncodeSettings& settings,
                  std::vector<uint8_t>& record, EncodeInfo* info = nullptr);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The previous_luma_sum that the frame after `picture` needs, from the picture
// alone: the luma sum of its last block, or settings.previous_luma_sum when it
// has no block or is coded at quality +3 (where the coder does not keep it).
// With it, frames can be coded in parallel and still equal kazmake's stream.
// 0 for an invalid picture.
uint32_t next_previous_luma_sum(const PictureView& picture, const EncodeSettings& settings);

// ------------------------------------------------- rate-distortion encoding

// The rate-distortion encoder's settings for one frame.  Its records are
// version 3.0 records that every player decodes, chosen block by block by
// distortion and bits; they are not kazmake's bytes.  Frames are coded on
// their own (nothing carries from one to the next), so they can be coded in
// any order, on any number of threads, with the same bytes.
struct RdEncodeSettings {
    enum class Target : uint8_t {
        quality,      // `value`: -3 (coarsest) .. +3 (finest), 0 the default
        frame_bytes,  // `value`: at most this many bytes per record, as near as the search gets
        psnr,         // `value`: at least this PSNR (dB, before the display's 5-6-5), at the fewest bytes
    };
    Target target = Target::quality;
    double value = 0;
    int effort = 5;  // 0 (fastest) .. 9 (widest search)
    bool grey = false;
    uint16_t frame_time = 80;
};

struct RdEncodeInfo {
    uint32_t record_length = 0;
    double lambda = 0;                // distortion per bit the frame was coded with
    double estimated_psnr = 0;        // dB over R, G and B, before the display's 5-6-5
    uint32_t strips_coded_again = 0;  // strips that would not fit the player's ring at first
};

// Bytes per record for a bit rate at a frame time.
constexpr double bytes_per_frame(double bits_per_second, uint16_t frame_time_ms) {
    return bits_per_second * frame_time_ms / 8000.0;
}

// Codes pictures into version 3.0 records by rate and distortion.  Every
// strip fits the player's half ring: one that would not is coded again
// coarser, so encode never fails on a valid picture.
class RdEncoder {
public:
    RdEncoder();
    ~RdEncoder();
    RdEncoder(RdEncoder&&) noexcept;
    RdEncoder& operator=(RdEncoder&&) noexcept;

    // Statuses: ok; invalid_argument (the picture, an effort outside 0..9, a
    // quality outside -3..+3); internal_error.
    Result encode(const PictureView& picture, const RdEncodeSettings& settings, std::vector<uint8_t>& record,
                  RdEncodeInfo* info = nullptr);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------- streams

// Where a record lies in its stream.
struct RecordInfo {
    uint64_t index = 0;   // 0 for the first record; a damaged stretch takes one index
    uint64_t offset = 0;  // of its magic, from the start of the stream
    uint8_t version = 0;
    uint32_t record_length = 0;
    FrameHeader header;
};

struct Record {
    RecordInfo info;
    std::vector<uint8_t> bytes;  // the whole record, magic to trailer (and more with set_read_on)
};

// Damage found by StreamReader::next.
struct Damage {
    uint64_t index = 0;   // of the record that should have started here
    uint64_t offset = 0;  // where it should have started
    Status cause = Status::ok;  // bad_magic, bad_length, length_out_of_file, bad_trailer, truncated
    // The cause in words, without the place: the message is "record N at
    // offset X: " and this (e.g. "trailer does not repeat the record length 76").
    std::string what;
    // With resynchronise: the offset of the next well-formed record (or the
    // stream's end), where the walk goes on; without: `offset`, where it stays.
    // resumed_at - offset bytes are passed over.
    uint64_t resumed_at = 0;
};

// Longest record a StreamReader accepts (and holds in memory); kazmake's
// records are below 340,000 bytes.
inline constexpr uint32_t max_record_length = 64u << 20;

// Where a StreamReader takes its bytes from: a file and memory are built in;
// a caller may supply any other (a socket's buffer, a script's memory).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes of the stream.
    virtual uint64_t size() const = 0;
    // Reads out.size() bytes at `offset` (offset + out.size() <= size()) into
    // `out`; false on a read error.
    virtual bool read(uint64_t offset, std::span<uint8_t> out) = 0;
};

// Walks the records of a stream from its start, one at a time, holding one
// record in memory.  The first record's magic sets the stream's version; every
// record must carry the same magic (or, with set_any_version, any known one),
// a record_length of at least 24 within the stream and a trailer that repeats
// it.  Offsets are 64-bit (streams over 4 GiB).  The settings may be changed
// at any time; they hold from the next call on, across opens.
class StreamReader {
public:
    StreamReader();
    ~StreamReader();
    StreamReader(StreamReader&&) noexcept;
    StreamReader& operator=(StreamReader&&) noexcept;

    // A stream file (a regular file), read a record at a time.  io_error when
    // it cannot be opened or is a folder, a pipe or a device (looked at before
    // it is opened, so a FIFO never blocks);
    // bad_magic, unknown_version or truncated when its first record's magic
    // is not that of a KAZ stream (truncated: empty, or under 8 bytes).
    Result open_file(const std::string& path);
    // A stream in memory; the bytes are not copied and must outlive the reader.
    Result open_memory(std::span<const uint8_t> bytes);
    // Any other source; not owned, must outlive the reader.
    Result open_source(ByteSource& source);

    // With resynchronise on, damage is reported once and the next call goes on
    // at the next well-formed record after the damaged one's start: a record
    // magic, a record_length of 24 to max_record_length within the stream and
    // a trailer that repeats it (a stray "KAZ" inside the damage is passed
    // over with it).  Off (the default), damage ends the walk.
    void set_resynchronise(bool on);
    // With any_version on, a record may carry any known version byte, not only
    // the first record's, and RecordInfo::version is each record's own (for
    // looking at streams from outside; the player reads every record with the
    // first one's version).  Off by default.
    void set_any_version(bool on);
    // With read_on on, Record::bytes also holds the up to 8 bytes that follow
    // the record in the stream (the next record's magic and length): the bytes
    // the player's reader reads on into, which Decoder::decode takes as such.
    // RecordInfo::record_length still tells where the record ends.  Off by default.
    void set_read_on(bool on);

    // The next record.  ok: `record` filled.  end_of_stream: nothing left.
    // A damage status: `damage` (when given) and the message say what and
    // where ("record 3 at offset 1234: ...", records counted from 1); without
    // resynchronise every further call repeats it.  io_error on a read error.
    Result next(Record& record, Damage* damage = nullptr);

    uint8_t version() const;      // of the first record; 0 before a successful open
    uint64_t stream_size() const;  // bytes of the stream
    uint64_t position() const;     // offset where the next call starts
    // Bytes passed over by resynchronising since the stream was opened.
    uint64_t bytes_passed_over() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kaz
