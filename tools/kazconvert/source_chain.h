// All INPUTs of a run as one run of frames: each INPUT is classified once
// (standard input, folder, list file, sequence pattern, or a file FFmpeg
// reads), folders and lists become their picture files, and each file is
// opened only when the one before it is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/kazconvert/input_source.h"
#include "tools/kazconvert/media_source.h"

namespace kaz::kazconvert {

enum class InputKind : uint8_t { standard_input, folder, list, sequence, media };

// How an INPUT is read: by its name alone, or the folder it names.
InputKind classify_input(const std::string& input);

// A sequence pattern holds a printf-style number: %d, %3d, %04d.
bool is_sequence_pattern(const std::string& input);

class SourceChain {
public:
    // Expands folders and lists at once, so that a bad one is reported before
    // any frame is coded.  Throws InputError.
    SourceChain(const std::vector<std::string>& inputs, unsigned decoder_threads);

    // The next frame of the run; a source that gives no frame at all is bad
    // input.  `new_source` is set when it is the first of
    // a source (a source's timeline starts again at 0).  Throws InputError.
    bool next(SourceFrame& out, bool& new_source);

    // Frames in all, when every source can tell.
    std::optional<uint64_t> frame_count() const;

private:
    struct Entry {
        std::string name;
        InputKind kind;  // folder and list entries are expanded to pictures
        MediaKind media = MediaKind::automatic;
    };
    std::vector<Entry> entries_;
    std::size_t next_entry_ = 0;
    std::unique_ptr<MediaLibraries> media_libraries_;  // loaded for the first source that needs them
    std::unique_ptr<InputSource> current_;  // after the libraries: it goes first
    unsigned decoder_threads_;
    bool countable_ = true;
    uint64_t current_frames_ = 0;  // frames the current source gave so far
};

}  // namespace kaz::kazconvert
