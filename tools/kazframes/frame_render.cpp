#include "tools/kazframes/frame_render.h"

namespace kaz::tools {

FrameRenderer::FrameRenderer(const ViewChoice& view)
    : variant_(variant_for_mode(view.mode, view.grey, view.xpand)), palette_(palette_for(variant_)) {}

FrameRenderer::Result FrameRenderer::render(const Record& record, bool want_planes, FrameInfo& info,
                                            std::string& cause) {
    DecodeTargets targets;
    targets.pixels = &pixels_;
    targets.image = &picture_;
    targets.planes = want_planes ? &planes_ : nullptr;
    targets.variant = variant_;
    targets.image_layout = RgbLayout::rgb24;
    // With the next record's first bytes behind it, as the player reads on into them.
    const kaz::Result r = decoder_.decode(record.bytes, targets, &info);
    if (r.ok()) return Result::decoded;
    if (r.status == Status::skipped_record) return Result::skipped;
    cause = r.message;
    return Result::damaged;
}

}  // namespace kaz::tools
