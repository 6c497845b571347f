// The seam between kazconvert and an encoder: one picture in, one version 3.0
// frame record out.
//
// Every encoder of --encoder implements FrameCoder; make_frame_coder picks
// one by EncoderKind.  A run makes one coder per worker thread, so a coder
// keeps its tables and buffers for itself and needs no locking.
//
// What passes between frames is the coder's to say: `carried` goes into
// code() and comes out updated, and carried_after() tells, from the picture
// alone, what it will be after that picture, so that frames can be coded in
// parallel and still give the stream a sequential run gives.  (The exact
// encoder carries the luma sum of the last block it coded.)
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kaz/kaz.h"
#include "tools/kazconvert/options.h"
#include "tools/kazconvert/picture.h"

namespace kaz::kazconvert {

struct CodingRequest {
    int quality = 0;  // coarsest_quality .. finest_quality
    bool grey = false;
    uint16_t frame_time = 0;
    // The rd encoder's: search effort, and at most one rate target (0: none),
    // which then overrides the quality.
    int effort = 5;
    uint32_t frame_bytes = 0;
    double bitrate = 0;
    double target_psnr = 0;
};

enum class CodingStatus : uint8_t {
    ok,
    strip_too_large,  // a strip would not fit the player's half input ring
    frame_too_large,  // the record would outgrow the frame buffer
    no_pixels,        // a strip of the picture could not be made
};

// A frame's pixels as a coder reads them: a whole Picture, or strips made
// as they are coded (Scaler::strips_of), so that no whole picture is held.
struct FramePixels {
    unsigned width = 0;
    unsigned height = 0;
    const Picture* whole = nullptr;      // set, or else
    kaz::StripSource* strips = nullptr;  // this
};

// The whole picture of `pixels`: `*pixels.whole`, or its strips gathered in
// `room`.  False when a strip cannot be made.
bool whole_picture(const FramePixels& pixels, Picture& room, const Picture*& picture);

class FrameCoder {
public:
    virtual ~FrameCoder() = default;

    // code() and carried_after() for either kind of pixels.  A coder that
    // reads strips as they come overrides these; the others get the whole
    // picture.
    virtual CodingStatus code(const FramePixels& pixels, const CodingRequest& request, uint32_t& carried,
                              std::vector<uint8_t>& record);
    virtual uint32_t carried_after(const FramePixels& pixels, int quality, uint32_t carried_before);

    // Codes `picture` (sides multiples of 4, at most 1024) into `record`.
    // On anything but ok, `record` and `carried` are unspecified.
    virtual CodingStatus code(const Picture& picture, const CodingRequest& request, uint32_t& carried,
                              std::vector<uint8_t>& record) = 0;

    // What `carried` becomes when `picture` is coded at `quality`, given its
    // value before.  Must equal what code() leaves.
    virtual uint32_t carried_after(const Picture& picture, int quality, uint32_t carried_before) = 0;

    // Whether code() at `quality` reads `carried` at all (if not, a frame
    // coded with a stale value is the same frame).
    virtual bool reads_carried(int quality) const = 0;

private:
    Picture gathered_;  // a picture made of strips, for a coder that reads whole ones
};

std::unique_ptr<FrameCoder> make_frame_coder(EncoderKind kind);

// The exact encoder (exact_coder.cpp).
std::unique_ptr<FrameCoder> make_exact_coder();
// The rate-distortion encoder (rd_coder.cpp).
std::unique_ptr<FrameCoder> make_rd_coder();

}  // namespace kaz::kazconvert
