// The header's constants are the codec's own: the public copies may not drift.
#include "decoder/frame_decode.h"
#include "encoder/frame_encoder.h"
#include "kaz/kaz.h"
#include "stream/code_tables.h"
#include "stream/record.h"

namespace kaz {

static_assert(format_1_1 == stream::version_1_1 && format_2_0 == stream::version_2_0 &&
              format_3_0 == stream::version_3_0);
static_assert(record_overhead == stream::record_overhead);
static_assert(strip_byte_limit == encoder::strip_byte_limit);
static_assert(max_encode_side == encoder::max_frame_side);
static_assert(max_decode_side == decoder::max_memory_frame_side);
static_assert(max_record_length >= encoder::frame_buffer_size);

}  // namespace kaz
