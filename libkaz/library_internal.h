// What the parts of libkaz share: building results, keeping exceptions
// inside the library, and the header in its public shape.
#pragma once

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "kaz/kaz.h"
#include "converter/colour_conversion.h"
#include "converter/strip_rows.h"
#include "encoder/block_planes.h"
#include "stream/record.h"

namespace kaz::library {

inline Result failure(Status status, std::string message) { return Result{status, std::move(message)}; }

// Runs `body` (which returns a Result) and turns anything it throws into
// internal_error, so that no exception crosses the API.
template <class Body>
Result guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return failure(Status::internal_error, "out of memory");
    } catch (const std::exception& e) {
        try {
            return failure(Status::internal_error, e.what());
        } catch (...) {
            return Result{Status::internal_error, {}};
        }
    } catch (...) {
        return Result{Status::internal_error, {}};
    }
}

// What every call of an object without its state reports: its constructor
// ran out of memory, or it was moved from.
inline Result no_state() { return Result{Status::internal_error, "no state (out of memory, or moved from)"}; }

// Makes an object's state, or none when memory runs out (no exception may
// leave a constructor of the API).
template <class State>
std::unique_ptr<State> make_state() noexcept {
    try {
        return std::make_unique<State>();
    } catch (...) {
        return nullptr;
    }
}

inline FrameHeader public_header(const stream::FrameHeader& h) {
    return {h.colour_mode, h.frame_time, h.reserved, h.start_luma, h.start_u, h.start_v, h.width, h.height};
}

// "record 3 at offset 1234", records counted from 1.
inline std::string record_place(uint64_t index, uint64_t offset) {
    return "record " + std::to_string(index + 1) + " at offset " + std::to_string(offset);
}

// Both encoders' checks of a picture (a known layout, sides multiples of 4
// and at most 1024, pixels present) and their reading of it: four rows from
// `strip` into the converter's strip rows, as 24-bit bitmap rows (blue,
// green, red).
Result check_picture(const PictureView& picture);
void load_strip(const PictureView& picture, unsigned strip, converter::StripRows& rows);
// Blocks `first` to `first + count - 1` of strip `strip` into planes[0] to
// planes[count - 1], converted as kazmake converts them: 24-bit bitmap-order
// pictures straight from their rows, the other orders through `scratch`.
void convert_blocks(const converter::ColourTables& colours, const PictureView& picture, unsigned strip,
                    unsigned first, unsigned count, converter::StripRows& scratch, encoder::BlockPlanes* planes);
// The same for a picture in the bitmap reader's order (bgr24), which needs
// neither tables nor scratch.
void convert_bgr24_blocks(const PictureView& picture, unsigned strip, unsigned first, unsigned count,
                          encoder::BlockPlanes* planes);

}  // namespace kaz::library
