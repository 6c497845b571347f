// Fuzz target: kazprobe's and kazframes' walk of a stream file, damaged ones
// included: records read one by one, damage passed over, every frame parsed
// by the decoder, and the report written as text and JSON; then the first
// frames decoded to pictures as kazframes decodes them.
//
// The input is the whole stream file, held in an anonymous memory file so
// that the walk reads it through the same positional reads as a real file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/kazframes/frame_render.h"
#include "tools/kazframes/stream_file.h"
#include "tools/kazprobe/probe_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("stream", 0);
    if (fd < 0) std::abort();
    if (size != 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    kaz::tools::StreamFile file;
    std::string error;
    if (file.open(path, error)) {
        kaz::tools::ProbeReport report;
        if (kaz::tools::probe_stream(file, "fuzz.kaz", 1, true, report, error)) {
            const std::string text = kaz::tools::probe_text(report, true);
            const std::string json = kaz::tools::probe_json(report, true);
            if (text.empty() || json.empty() || json.front() != '{') std::abort();
        }

        // Keep going over damage, decoding the first few frames in two modes.
        // Built once: a renderer's tables take longer to build than most inputs take to walk.
        static kaz::tools::FrameRenderer palette({0x101, false, true}), high({0x111, false, false});
        kaz::StreamReader reader;
        kaz::Record record;
        kaz::Damage damage;
        const bool started = kaz::tools::start_walk(reader, file, true).ok();
        for (int step = 0; started && step < 8; ++step) {
            const kaz::Result s = reader.next(record, &damage);
            if (s.status == kaz::Status::end_of_stream || s.status == kaz::Status::io_error) break;
            if (!s) {
                // The walk goes on after the damage, at a whole record or the end.
                if (damage.what.empty() || damage.resumed_at <= damage.offset || damage.resumed_at > file.size()) {
                    std::abort();
                }
                continue;
            }
            // Each record with the bytes the player reads on into, and no more.
            if (record.bytes.size() < record.info.record_length || record.bytes.size() > record.info.record_length + 8u) {
                std::abort();
            }
            // Large frames only cost time here: the decoder's own target draws them.
            const kaz::FrameHeader& h = record.info.header;
            if (uint32_t{h.width} * h.height > 256 * 256) continue;
            kaz::FrameInfo info;
            std::string cause;
            if (palette.render(record, true, info, cause) == kaz::tools::FrameRenderer::Result::decoded &&
                palette.picture().bytes.size() != std::size_t{palette.picture().width} * palette.picture().height * 3) {
                std::abort();
            }
            high.render(record, false, info, cause);
        }
    }
    ::close(fd);
    return 0;
}
