// YUV4MPEG2 frames from standard input ("-" as INPUT), timed by the header's
// frame rate.
#pragma once

#include <cstdio>
#include <vector>

#include "tools/kazconvert/input_source.h"
#include "tools/kazconvert/y4m_reader.h"

namespace kaz::kazconvert {

inline constexpr const char* standard_input_name = "standard input";

class Y4mSource final : public InputSource {
public:
    // Reads the header at once; throws InputError.
    explicit Y4mSource(std::FILE* in);
    bool next(SourceFrame& out) override;

private:
    Y4mReader reader_;
    std::vector<uint8_t> planes_;
    uint64_t index_ = 0;
};

}  // namespace kaz::kazconvert
