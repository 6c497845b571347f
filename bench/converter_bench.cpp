// The converter as a user runs it: kazmake over a list of 200 bitmaps of
// 640 x 480 at 24 bits (a pan over a synthetic photograph), files read and
// written on the host, at the default quality and at the finest step; and the
// colour conversion on its own.
//
// The closing half-second pause is not part of the figure: the machine here
// ends the BIOS wait at once.  Console lines are dropped rather than printed.
//
// On a machine shared with other work the figures swing widely from run to
// run; pin the program to one core and run with --benchmark_repetitions, then
// take the fastest repetition.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/photo_scene.h"
#include "converter/colour_conversion.h"
#include "converter/converter.h"
#include "platform/host_machine.h"
#include "platform/run_program.h"

namespace {

using namespace kaz;

using bench::frame_height;
using bench::frame_width;
using bench::make_scene;
using bench::scene_height;
using bench::scene_width;
constexpr unsigned list_frames = 200;

// Frame `i` of the pan as a 24-bit BMP (rows bottom-up, 1920 bytes each).
std::vector<uint8_t> pan_bmp(const std::vector<uint8_t>& scene, unsigned i) {
    const unsigned x0 = (i * 3) % (scene_width - frame_width);
    const unsigned y0 = (i * 2) % (scene_height - frame_height);
    const uint32_t row = frame_width * 3;
    std::vector<uint8_t> out(54 + size_t{row} * frame_height, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) out[at + k] = uint8_t(v >> (8 * k));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, frame_width);
    put32(22, frame_height);
    out[26] = 1;
    out[28] = 24;
    for (unsigned y = 0; y < frame_height; ++y) {
        const uint8_t* src = &scene[((size_t{y0} + y) * scene_width + x0) * 3];
        std::copy(src, src + row, out.begin() + 54 + size_t{frame_height - 1 - y} * row);
    }
    return out;
}

// The host machine, but the BIOS wait ends as soon as it starts and the
// console goes nowhere.
class BenchMachine final : public platform::Machine {
public:
    explicit BenchMachine(platform::HostMachine& host) : host_(host) {}
    uint16_t flags_round_trip(uint16_t v) override { return host_.flags_round_trip(v); }
    void write_string(const char*) override {}
    void write_error_line(std::string_view line) override { host_.write_error_line(line); }
    platform::DosResult create_file(const char* n) override { return host_.create_file(n); }
    platform::DosResult open_file(const char* n) override { return host_.open_file(n); }
    void close_file(uint16_t h) override { host_.close_file(h); }
    platform::DosResult read_file(uint16_t h, void* b, uint16_t c) override { return host_.read_file(h, b, c); }
    platform::DosResult write_file(uint16_t h, const void* b, uint16_t c) override {
        return host_.write_file(h, b, c);
    }
    platform::DosResult seek_file(uint16_t h, uint32_t o) override { return host_.seek_file(h, o); }
    [[noreturn]] void terminate(uint8_t code) override { host_.terminate(code); }
    const uint8_t* program_segment_prefix() override { return host_.program_segment_prefix(); }
    bool key_available() override { return false; }
    platform::BiosKey read_key() override { return {}; }
    uint32_t tick_count() override { return host_.tick_count(); }
    bool start_event_wait(uint32_t, std::atomic<uint8_t>* semaphore) override {
        semaphore->store(0x80);
        return true;
    }
    void cancel_event_wait() override {}
    platform::FarPointer font_vector() override { return host_.font_vector(); }
    const uint8_t* far_bytes(platform::FarPointer w) override { return host_.far_bytes(w); }
    void set_text_mode() override {}
    uint16_t vesa_mode_info(uint16_t m, platform::ModeInfoBlock& i) override { return host_.vesa_mode_info(m, i); }
    uint16_t vesa_set_mode(uint16_t m) override { return host_.vesa_set_mode(m); }
    uint16_t vesa_set_window(uint16_t w, uint16_t p) override { return host_.vesa_set_window(w, p); }
    uint16_t vesa_set_line_length(uint16_t p, uint16_t& b, uint16_t& pp, uint16_t& m) override {
        return host_.vesa_set_line_length(p, b, pp, m);
    }
    uint16_t vesa_set_display_start(uint16_t p, uint16_t l) override { return host_.vesa_set_display_start(p, l); }
    void load_dac(const uint8_t* c) override { host_.load_dac(c); }
    uint8_t* video_window(uint16_t s) override { return host_.video_window(s); }

private:
    platform::HostMachine& host_;
};

// The bitmaps and their list, written once into a scratch directory.
const std::filesystem::path& sample_directory() {
    static const std::filesystem::path directory = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("kazmake_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const auto scene = make_scene();
        std::string list;
        for (unsigned i = 0; i < list_frames; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "P%03u.BMP", i);
            const auto bmp = pan_bmp(scene, i);
            std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                              std::streamsize(bmp.size()));
            list += name;
            list += "\r\n";
        }
        std::ofstream(dir / "PAN.LST", std::ios::binary) << list;
        return dir;
    }();
    return directory;
}

struct RemoveSamples {
    ~RemoveSamples() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                        ("kazmake_bench_" + std::to_string(::getpid())),
                                    ignored);
    }
} remove_samples;

void BM_KazmakeList(benchmark::State& state, const char* quality) {
    const auto& dir = sample_directory();
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    int exit_code = 0;
    for (auto _ : state) {
        platform::HostMachine host;
        std::vector<std::string> arguments = {"PAN.LST"};
        if (*quality) arguments.emplace_back(quality);
        host.set_arguments(arguments);
        BenchMachine machine(host);
        exit_code = platform::run_program(machine, converter::converter_program);
    }
    const auto stream_bytes = std::filesystem::file_size(dir / "PAN.KAZ");
    std::filesystem::current_path(previous);
    if (exit_code != 0) state.SkipWithError("kazmake failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * list_frames);
    state.counters["frames_per_second"] =
        benchmark::Counter(double(list_frames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bits_per_pixel"] = double(stream_bytes) * 8 / (double(list_frames) * frame_width * frame_height);
}
BENCHMARK_CAPTURE(BM_KazmakeList, default_quality, "")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_KazmakeList, finest, "+++")->Unit(benchmark::kMillisecond)->UseRealTime();

// Colour conversion of a whole 640 x 480 frame, strip by strip, on its own.
void BM_ColourConversion(benchmark::State& state) {
    converter::ColourTables tables;
    converter::build_colour_tables(tables);
    auto strip = std::make_unique<converter::StripRows>();
    std::mt19937 random(3);
    for (auto& row : strip->rows)
        for (auto& b : row) b = uint8_t(random());
    encoder::BlockPlanes planes;
    for (auto _ : state) {
        for (unsigned s = 0; s < frame_height / 4; ++s) {
            for (uint16_t b = 0; b < frame_width / 4; ++b) {
                converter::convert_block(tables, *strip, b, converter::PixelFormat::bgr24, planes);
                benchmark::DoNotOptimize(planes);
            }
        }
    }
    state.counters["frames_per_second"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ColourConversion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
