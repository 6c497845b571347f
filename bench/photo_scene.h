// The synthetic photograph that the converter and encoder benchmarks pan over:
// a BGR scene with soft shading, sky-like gradients, hard-edged shapes and
// sensor-like noise, neither flat nor random.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace kaz::bench {

inline constexpr unsigned frame_width = 640;
inline constexpr unsigned frame_height = 480;
inline constexpr unsigned scene_width = 1280;
inline constexpr unsigned scene_height = 960;

inline uint8_t clamp_byte(double x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); }

inline std::vector<uint8_t> make_scene() {
    std::vector<uint8_t> scene(std::size_t{scene_width} * scene_height * 3);
    std::mt19937 random(1);
    for (unsigned row = 0; row < scene_height; ++row) {
        for (unsigned col = 0; col < scene_width; ++col) {
            const double x = static_cast<double>(col) / scene_width, y = static_cast<double>(row) / scene_height;
            double r = 90 + 120 * y + 25 * std::sin(col * 0.05) * std::cos(row * 0.03);
            double g = 110 + 60 * x + 40 * std::sin((col + row) * 0.011);
            double b = 200 - 140 * y + 20 * std::cos(col * 0.021);
            if (std::fmod(x * 7 + y * 3, 1.0) < 0.12) r = g = b = 30 + 200 * y;   // poles
            if ((col / 96 + row / 80) % 5 == 0) r = 220, g = 200 - 90 * x, b = 40;  // walls
            const double n = static_cast<int>(random() % 13) - 6;
            uint8_t* p = &scene[(std::size_t{row} * scene_width + col) * 3];
            p[0] = clamp_byte(b + n);
            p[1] = clamp_byte(g + n);
            p[2] = clamp_byte(r + n);
        }
    }
    return scene;
}

// The scene, made once for the whole program.
inline const std::vector<uint8_t>& scene() {
    static const std::vector<uint8_t> s = make_scene();
    return s;
}

}  // namespace kaz::bench
