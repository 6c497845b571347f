// The PSNR of a coded frame: the record decoded by the player's own code in
// 65,536 colours (5-6-5, as the screen shows it), against the picture it was
// coded from, over R, G and B.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "tools/kazconvert/picture.h"

namespace kaz::kazconvert {

class PsnrMeter {
public:
    PsnrMeter();
    ~PsnrMeter();
    PsnrMeter(const PsnrMeter&) = delete;
    PsnrMeter& operator=(const PsnrMeter&) = delete;

    // dB; 99 for a frame shown exactly as its picture, 0 when the record
    // does not decode or its size differs from the picture's.
    double measure(const Picture& picture, std::span<const uint8_t> record);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kaz::kazconvert
