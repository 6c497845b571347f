/*
 * Loads libavcodec and libavformat at run time and fills a table of function pointers from them.
 * The constructor opens both libraries, then looks up each call the table holds; a library or
 * symbol that is missing ends it with an InputError naming the input at hand. Callers can
 * therefore use the pointers without testing them for null. The pointers are good for as long as
 * the object lives, since its destructor closes the handles.
 */
#include "tools/kazconvert/media_libraries.h"

#include <dlfcn.h>

#include "tools/kazconvert/input_source.h"

extern "C" {
#include <libavutil/macros.h>
}

namespace kaz::kazconvert {

namespace {

// The major versions the headers were built with: the same ABI as at
// build time.
constexpr const char* codec_library_name = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* format_library_name = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

void* open_library(const char* name, const std::string& for_file) {
    // RTLD_NODELETE: what the libraries set up once for the process (codec
    // and format registries) stays mapped after the object goes, so nothing of
    // it looks lost to a leak check once the handles are closed.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept; it may
        // also return null, which must not reach the string.
        const char* why = dlerror();
        throw InputError(for_file, std::string("cannot load FFmpeg's ") + name + (why ? std::string(": ") + why : ""));
    }
    return handle;
}

// Function is deduced from the member passed in, so the pointer gets the type the FFmpeg header
// declares. The name is plain text the compiler cannot compare with it, so both must be changed
// together.
template <typename Function>
void find(void* library, const char* name, Function& out, const std::string& for_file) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    if (out == nullptr) throw InputError(for_file, std::string("FFmpeg's libraries lack ") + name);
}

}  // namespace

MediaLibraries::MediaLibraries(const std::string& for_file) {
    try {
        codec_library_ = open_library(codec_library_name, for_file);
        format_library_ = open_library(format_library_name, for_file);
        find(format_library_, "av_find_input_format", find_input_format, for_file);
        find(format_library_, "avformat_open_input", open_input, for_file);
        find(format_library_, "avformat_find_stream_info", find_stream_info, for_file);
        find(format_library_, "av_find_best_stream", find_best_stream, for_file);
        find(format_library_, "av_read_frame", read_frame, for_file);
        find(format_library_, "avformat_close_input", close_input, for_file);
        find(codec_library_, "avcodec_alloc_context3", alloc_context, for_file);
        find(codec_library_, "avcodec_parameters_to_context", parameters_to_context, for_file);
        find(codec_library_, "avcodec_open2", open_codec, for_file);
        find(codec_library_, "avcodec_send_packet", send_packet, for_file);
        find(codec_library_, "avcodec_receive_frame", receive_frame, for_file);
        find(codec_library_, "avcodec_free_context", free_context, for_file);
        find(codec_library_, "av_packet_alloc", packet_alloc, for_file);
        find(codec_library_, "av_packet_unref", packet_unref, for_file);
        find(codec_library_, "av_packet_free", packet_free, for_file);
    } catch (...) {
        // A constructor that throws does not get its destructor run, so the handles opened so far
        // are closed here; a null one was not reached or failed to open.
        if (format_library_ != nullptr) dlclose(format_library_);
        if (codec_library_ != nullptr) dlclose(codec_library_);
        throw;
    }
}

MediaLibraries::~MediaLibraries() {
    dlclose(format_library_);
    dlclose(codec_library_);
}

}  // namespace kaz::kazconvert
