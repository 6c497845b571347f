// The player's frame cycle on the test machine: frames per second of whole
// plays (reading through the ring, decoding, page flips), and the memory of a
// long unpaced play, which must not grow with the number of frames.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/screen.h"
#include "encoder/frame_encoder.h"
#include "platform/test_machine.h"
#include "player/player.h"

namespace {

using namespace kaz;

// A stream of `frames` version 3.0 frames of synthetic content.
std::vector<uint8_t> make_stream(unsigned width, unsigned height, unsigned frames) {
    encoder::FrameEncoder enc;
    std::vector<uint8_t> clip;
    for (unsigned f = 0; f < frames; ++f) {
        enc.begin_frame(width, height, false, 0, encoder::QualitySettings{});
        for (unsigned strip = 0; strip < height / 4; ++strip) {
            enc.begin_strip();
            for (unsigned column = 0; column < width / 4; ++column) {
                encoder::BlockPlanes block;
                for (unsigned i = 0; i < 16; ++i) {
                    const unsigned x = column * 4 + i % 4, y = strip * 4 + i / 4;
                    block.y[i] = static_cast<uint8_t>(x * 2 + y + f * 9);
                    block.u[i] = static_cast<uint8_t>(96 + (x + f) % 64);
                    block.v[i] = static_cast<uint8_t>(96 + (y * 3) % 64);
                }
                enc.encode_block(block);
            }
            if (enc.end_strip() != encoder::StripCheck::ok) return {};
        }
        enc.finish_frame();
        const auto record = enc.record();
        clip.insert(clip.end(), record.begin(), record.end());
    }
    return clip;
}

platform::TestMachineConfig quiet_machine() {
    platform::TestMachineConfig config;
    config.trace = false;
    config.call_limit = ~uint64_t{0};
    config.microseconds_per_call = 1;
    return config;
}

long max_resident_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Whole plays of a 10-frame stream; state.range(0) is the VESA mode, range(1)
// turns xpand on.
void BM_PlayStream(benchmark::State& state) {
    constexpr unsigned frames = 10;
    const auto clip = make_stream(320, 240, frames);
    platform::TestMachine machine(quiet_machine());
    machine.add_file("CLIP.KAZ", clip);
    std::string tail = " CLIP.KAZ F " + std::to_string(state.range(0) >> 8) + std::to_string((state.range(0) >> 4) & 15) +
                       std::to_string(state.range(0) & 15);
    if (state.range(1) != 0) tail += " X";
    machine.set_command_tail(tail);
    auto player = std::make_unique<player::Player>(machine);
    machine.run([&](platform::Machine&) {
        player->start_up();
        for (auto _ : state) {
            player->play_stream();
            benchmark::DoNotOptimize(player->play.frame_count);
        }
    });
    state.SetItemsProcessed(state.iterations() * frames);  // frames per second
}
BENCHMARK(BM_PlayStream)->Args({0x101, 0})->Args({0x101, 1})->Args({0x111, 0})->Args({0x111, 1});

// A long unpaced play: the resident set after 100 plays of 50 frames minus
// the one after the first play, in KB (expected: 0).
void BM_LongPlayMemory(benchmark::State& state) {
    const auto clip = make_stream(320, 240, 50);
    for (auto _ : state) {
        platform::TestMachine machine(quiet_machine());
        machine.add_file("CLIP.KAZ", clip);
        machine.set_command_tail(" CLIP.KAZ F");
        auto player = std::make_unique<player::Player>(machine);
        long after_first = 0, after_all = 0;
        machine.run([&](platform::Machine&) {
            player->start_up();
            player->play_stream();
            after_first = max_resident_kb();
            for (int play = 1; play < 100; ++play) player->play_stream();
            after_all = max_resident_kb();
        });
        state.counters["growth_kb"] = static_cast<double>(after_all - after_first);
        state.counters["frames"] = 100.0 * 50.0;
    }
}
BENCHMARK(BM_LongPlayMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
