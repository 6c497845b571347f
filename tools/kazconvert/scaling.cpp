#include "tools/kazconvert/scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kaz::kazconvert {

namespace {

constexpr unsigned block_side = 4;

// The largest size within `box` with the aspect of `source` (each side at least 1).
Size fit_within(Size source, Size box) {
    const double scale = std::min(static_cast<double>(box.width) / source.width,
                                  static_cast<double>(box.height) / source.height);
    const auto side = [&](unsigned s, unsigned limit) {
        return std::clamp(static_cast<unsigned>(std::lround(s * scale)), 1u, limit);
    };
    return {side(source.width, box.width), side(source.height, box.height)};
}

unsigned to_blocks(unsigned side, EdgeFit edge) {
    if (edge == EdgeFit::crop && side >= block_side) return side / block_side * block_side;
    // Padding (also for a side too short to crop).  1024 is a multiple of 4,
    // so this never passes the largest side.
    return (side + block_side - 1) / block_side * block_side;
}

}  // namespace

ScalePlan plan_scaling(Size source, const Options& o) {
    ScalePlan plan;
    if (o.size) {
        plan.scaled = *o.size;
    } else if (o.fit) {
        plan.scaled = fit_within(source, *o.fit);
    } else if (source.width > max_side || source.height > max_side) {
        plan.scaled = fit_within(source, {max_side, max_side});
    } else {
        plan.scaled = source;
    }
    plan.coded = {to_blocks(plan.scaled.width, o.edge), to_blocks(plan.scaled.height, o.edge)};
    plan.left = (static_cast<int>(plan.coded.width) - static_cast<int>(plan.scaled.width)) / 2;
    plan.top = (static_cast<int>(plan.coded.height) - static_cast<int>(plan.scaled.height)) / 2;
    return plan;
}

Scaler::~Scaler() {
    sws_freeContext(context_);
    sws_freeContext(strip_context_);
}

namespace {

// Full-range frames (JPEG) are read as such, and limited-range ones as
// theirs: a kept context may still hold the range of an earlier frame.
void set_source_range(SwsContext* context, const AVFrame& frame) {
    const int wanted = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    int* inv_table = nullptr;
    int* table = nullptr;
    int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(context, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast,
                                 &saturation) >= 0 &&
        src_range != wanted) {
        sws_setColorspaceDetails(context, inv_table, wanted, table, dst_range, brightness, contrast, saturation);
    }
}

// Pixel formats that libswscale converts to BGR24 at the same size one row
// (4:2:0: one pair of rows) at a time, with no filter across rows, so that
// converting a picture four rows at a time gives the same pixels as
// converting it whole (the scaler tests hold it to that).
bool row_by_row_format(int format) {
    switch (format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_GRAY8:
        case AV_PIX_FMT_RGB24:
        case AV_PIX_FMT_BGR24:
        case AV_PIX_FMT_RGBA:
        case AV_PIX_FMT_BGRA:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool Scaler::converts_in_strips(const AVFrame& frame) const {
    if (frame.width <= 0 || frame.height <= 0 || !row_by_row_format(frame.format)) return false;
    for (int p = 0; p < 4 && frame.data[p] != nullptr; ++p) {
        if (frame.linesize[p] <= 0) return false;  // rows upwards: converted whole
    }
    const Size source{static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height)};
    const ScalePlan plan = plan_scaling(source, options_);
    return plan.scaled == source && plan.coded == source;
}

kaz::StripSource& Scaler::strips_of(const AVFrame& frame) {
    strips_.frame = &frame;
    return strips_;
}

bool Scaler::FrameStrips::fill(uint32_t strip, kaz::PictureView& rows) {
    return frame != nullptr && scaler_.convert_strip(*frame, strip, rows);
}

bool Scaler::convert_strip(const AVFrame& frame, unsigned strip, kaz::PictureView& rows) {
    constexpr int strip_height = static_cast<int>(block_side);
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const unsigned first_row = strip * block_side;
    if (first_row + block_side > static_cast<unsigned>(frame.height)) return false;
    if (format == AV_PIX_FMT_BGR24) {
        // Already what the encoder reads.
        rows = {frame.data[0] + std::ptrdiff_t{frame.linesize[0]} * first_row, static_cast<uint32_t>(frame.width),
                block_side, static_cast<std::size_t>(frame.linesize[0]), kaz::RgbLayout::bgr24};
        return true;
    }
    // Each strip is converted as a picture of its own, four rows high, by a
    // context made once for the frames' width, format and range (libswscale's
    // own cache would not know a full-range format again).
    const StripKey key{frame.width, frame.format, frame.color_range};
    if (strip_context_ == nullptr || !(key == strip_key_)) {
        sws_freeContext(strip_context_);
        strip_context_ = sws_getContext(frame.width, strip_height, format, frame.width, strip_height,
                                        AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (strip_context_ == nullptr) return false;
        set_source_range(strip_context_, frame);
        strip_key_ = key;
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const uint8_t* planes[4] = {};
    for (int p = 0; p < 4 && frame.data[p] != nullptr; ++p) {
        // Planes 1 and 2 of a YUV format hold its subsampled chroma.
        const bool chroma = (p == 1 || p == 2) && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0;
        const unsigned row = chroma ? first_row >> desc->log2_chroma_h : first_row;
        planes[p] = frame.data[p] + std::ptrdiff_t{frame.linesize[p]} * row;
    }
    const std::size_t stride = std::size_t{static_cast<unsigned>(frame.width)} * 3;
    strip_rows_.resize(stride * block_side);
    uint8_t* dst[4] = {strip_rows_.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {static_cast<int>(stride), 0, 0, 0};
    if (sws_scale(strip_context_, planes, frame.linesize, 0, strip_height, dst, dst_stride) <= 0) return false;
    rows = {strip_rows_.data(), static_cast<uint32_t>(frame.width), block_side, stride, kaz::RgbLayout::bgr24};
    return true;
}

bool Scaler::convert(const AVFrame& frame, Picture& picture, std::string& error) {
    const Size source{static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height)};
    if (frame.width <= 0 || frame.height <= 0) {
        error = "a picture without pixels";
        return false;
    }
    const ScalePlan plan = plan_scaling(source, options_);
    const auto format = static_cast<AVPixelFormat>(frame.format);

    // The picture keeps its buffer from frame to frame (resize of a buffer
    // of the same size does nothing), so that no frame costs fresh pages.
    picture.width = plan.coded.width;
    picture.height = plan.coded.height;
    picture.bgr.resize(std::size_t{picture.width} * picture.height * 3);
    const bool whole = plan.scaled == plan.coded;
    const std::size_t picture_stride = std::size_t{picture.width} * 3;

    // The scaled picture: the frame itself when it already is one, else
    // straight into the picture when it needs no edge.
    const uint8_t* scaled = nullptr;
    std::size_t scaled_stride = 0;
    if (format == AV_PIX_FMT_BGR24 && plan.scaled == source) {
        scaled = frame.data[0];
        scaled_stride = static_cast<std::size_t>(frame.linesize[0]);
    } else {
        // Bicubic when scaling.  No flags beyond it: a conversion at the same
        // size then takes libswscale's vector paths, where accurate rounding
        // or full-resolution chroma would take its plain ones at many times
        // the cost; the encoder averages chroma over 4 x 4 blocks anyway.
        context_ = sws_getCachedContext(context_, frame.width, frame.height, format, static_cast<int>(plan.scaled.width),
                                        static_cast<int>(plan.scaled.height), AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                        nullptr, nullptr);
        if (context_ == nullptr) {
            const char* name = av_get_pix_fmt_name(format);
            error = std::string("cannot convert pictures of pixel format ") + (name ? name : "unknown");
            return false;
        }
        set_source_range(context_, frame);
        scaled_stride = std::size_t{plan.scaled.width} * 3;
        uint8_t* target = picture.bgr.data();
        if (!whole) {
            scaled_.resize(scaled_stride * plan.scaled.height);
            target = scaled_.data();
        }
        uint8_t* dst[4] = {target, nullptr, nullptr, nullptr};
        const int dst_stride[4] = {static_cast<int>(scaled_stride), 0, 0, 0};
        if (sws_scale(context_, frame.data, frame.linesize, 0, frame.height, dst, dst_stride) <= 0) {
            error = "cannot scale the picture";
            return false;
        }
        if (whole) return true;
        scaled = scaled_.data();
    }

    // Into the coded picture: black around it when padded, its middle when cropped.
    if (!whole) std::fill(picture.bgr.begin(), picture.bgr.end(), uint8_t{0});
    const int x_from = std::max(0, -plan.left);
    const int x_to = std::max(0, plan.left);
    const unsigned copy_width = std::min(plan.scaled.width, plan.coded.width);
    for (unsigned y = 0; y < plan.coded.height; ++y) {
        const int sy = static_cast<int>(y) - plan.top;
        if (sy < 0 || sy >= static_cast<int>(plan.scaled.height)) continue;
        std::memcpy(picture.bgr.data() + y * picture_stride + std::size_t(x_to) * 3,
                    scaled + std::size_t(sy) * scaled_stride + std::size_t(x_from) * 3, std::size_t{copy_width} * 3);
    }
    return true;
}

}  // namespace kaz::kazconvert
