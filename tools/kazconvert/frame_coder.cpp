#include "tools/kazconvert/frame_coder.h"

namespace kaz::kazconvert {

std::unique_ptr<FrameCoder> make_frame_coder(EncoderKind kind) {
    switch (kind) {
        case EncoderKind::exact: return make_exact_coder();
        case EncoderKind::rd: return make_rd_coder();
    }
    return make_exact_coder();
}

}  // namespace kaz::kazconvert
