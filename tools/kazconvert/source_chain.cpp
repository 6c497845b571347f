/*
 * Turns the input names into one flat list of entries, then plays that list as a single stream of
 * frames. The constructor classifies each name and expands folders and lists into picture entries.
 * next() pulls frames from the open source and, when that runs dry, opens the entry at
 * next_entry_, so next_entry_ is one past the entry being read. frame_count() relies on the same
 * offset to tell which entry is open.
 */
#include "tools/kazconvert/source_chain.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/kazconvert/folder_listing.h"
#include "tools/kazconvert/list_file.h"
#include "tools/kazconvert/y4m_source.h"

namespace kaz::kazconvert {

namespace {

// YUV4MPEG2 files are read by our own reader, into pooled buffers: the cheapest
// way in for raw video.
bool is_y4m_name(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    // The cast to unsigned char matters: std::tolower is undefined for a negative char, which a
    // non-ASCII byte in a name can be.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".y4m";
}

}  // namespace

bool is_sequence_pattern(const std::string& input) {
    // A '%', an optional width of digits, then 'd'.  Scanned by hand: a
    // std::regex costs this file seconds of compile time.
    for (size_t at = input.find('%'); at != std::string::npos; at = input.find('%', at + 1)) {
        size_t end = at + 1;
        while (end < input.size() && input[end] >= '0' && input[end] <= '9') ++end;
        if (end < input.size() && input[end] == 'd') return true;
    }
    return false;
}

InputKind classify_input(const std::string& input) {
    // Tested before the file system, so a file really called "-" has to be given as "./-".
    if (input == "-") return InputKind::standard_input;
    std::error_code ec;
    if (std::filesystem::is_directory(input, ec)) return InputKind::folder;
    // Existence is tested before the pattern, so a real file named "shot%03d.png" is read as that
    // one file, not as a sequence.
    if (std::filesystem::exists(input, ec)) return is_list_name(input) ? InputKind::list : InputKind::media;
    if (is_sequence_pattern(input)) return InputKind::sequence;
    return is_list_name(input) ? InputKind::list : InputKind::media;
}

SourceChain::SourceChain(const std::vector<std::string>& inputs, unsigned decoder_threads)
    : decoder_threads_(decoder_threads) {
    for (const std::string& input : inputs) {
        const InputKind kind = classify_input(input);
        switch (kind) {
            case InputKind::folder:
                for (auto& name : list_picture_folder(input)) entries_.push_back({name, kind, MediaKind::picture});
                break;
            case InputKind::list:
                for (auto& name : read_list_file(input)) entries_.push_back({name, kind, MediaKind::picture});
                break;
            case InputKind::sequence:
                entries_.push_back({input, kind, MediaKind::sequence});
                // One uncountable input makes the total unknown for the whole run, whatever the
                // others can tell.
                countable_ = false;
                break;
            case InputKind::standard_input:
                // The media kind stays automatic here, but next() tests the input kind first and
                // so never opens "-" as a file name.
                entries_.push_back({input, kind});
                countable_ = false;
                break;
            case InputKind::media:
                entries_.push_back({input, kind, MediaKind::automatic});
                break;
        }
    }
}

// Each pass of the loop either returns a frame or moves one entry on. A source that gives nothing
// throws before the next one is opened, so new_source is true exactly when the returned frame is
// the first of its source. After the last entry, further calls keep returning false.
bool SourceChain::next(SourceFrame& out, bool& new_source) {
    new_source = false;
    while (true) {
        if (current_ && current_->next(out)) {
            ++current_frames_;
            return true;
        }
        if (current_ && current_frames_ == 0) {
            const Entry& e = entries_[next_entry_ - 1];
            throw InputError(e.kind == InputKind::standard_input ? standard_input_name : e.name,
                             "no picture could be decoded from it");
        }
        current_.reset();
        current_frames_ = 0;
        if (next_entry_ == entries_.size()) return false;
        const Entry& e = entries_[next_entry_++];
        if (e.kind == InputKind::standard_input) {
            current_ = std::make_unique<Y4mSource>(stdin);
        } else if (e.media == MediaKind::automatic && is_y4m_name(e.name)) {
            current_ = std::make_unique<Y4mSource>(e.name);
        } else {
            if (!media_libraries_) media_libraries_ = std::make_unique<MediaLibraries>(e.name);
            current_ = std::make_unique<MediaSource>(*media_libraries_, e.name, e.media, decoder_threads_);
        }
        new_source = true;
    }
}

std::optional<uint64_t> SourceChain::frame_count() const {
    if (!countable_) return std::nullopt;
    // Pictures count one each; a video counts what it says once it is open,
    // and until then this is only known when there is nothing but pictures.
    uint64_t count = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].media == MediaKind::picture) {
            // The open source is entry next_entry_ - 1. With three pictures and then an open video
            // that reports 100 frames, the total is 103; before the video is opened, or after it
            // is closed, there is no total.
            ++count;
        } else if (current_ && i + 1 == next_entry_ && current_->frame_count()) {
            count += *current_->frame_count();
        } else {
            return std::nullopt;
        }
    }
    return count;
}

}  // namespace kaz::kazconvert
