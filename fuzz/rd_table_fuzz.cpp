// The rd benches' table reader and the Bjontegaard deltas over whatever
// curves it finds: no crash, no undefined arithmetic, on any text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "bench/bd_delta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const kaz::bench::RdTable table = kaz::bench::read_rd_table(in);
    for (const auto& [content, curves] : table.curves) {
        for (const auto& [name, points] : curves) {
            for (const auto& [other, reference] : curves) static_cast<void>(kaz::bench::bd_delta(reference, points));
        }
    }
    return 0;
}
