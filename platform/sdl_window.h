// The desktop window that shows the emulated card (SDL2), and its keyboard.
//
// The window shows the visible page as convert_visible_page makes it, scaled
// by the largest whole factor that fits the desktop; it can be resized and
// keeps the aspect.  Key presses become BIOS keys; closing the window is the
// Escape key.  All calls come from the program's own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/svga_card.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace kaz::platform {

// The BIOS holds 15 keys; further presses are lost until the program reads.
inline constexpr size_t bios_key_buffer = 15;

// A key press as the window reports it, without SDL's types: the key symbol
// (SDL keycode), and the state of shift, caps lock and ctrl.
struct WindowKey {
    int32_t symbol = 0;
    bool shift = false;
    bool caps_lock = false;
    bool ctrl = false;
};

// The BIOS key of a window key press; false for keys that give none
// (modifiers alone, keys the programs never see).
bool bios_key_for(const WindowKey& press, BiosKey& key);

class SdlWindow {
public:
    // Opens a window for the card's current mode, titled `title`.  Null when
    // no window can be opened; `error` then names the cause.
    static std::unique_ptr<SdlWindow> open(const std::string& title, const SvgaCard& card, std::string& error);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // The card has a new mode: size the picture for it.
    bool fit_mode(const SvgaCard& card, std::string& error);
    // What is shown may have changed (the display start moved): shown at once
    // unless the last picture is younger than one refresh, then at the next poll.
    void mark_changed(const SvgaCard& card);
    // The program has reached video memory or the colours: the picture may
    // change, and is shown again at the next refresh.
    void note_drawing() { changed_ = true; }
    // Shows the card once a refresh is due and something may have changed, so
    // that drawing into the visible page appears as it happens; a card left
    // alone costs nothing.
    void refresh(const SvgaCard& card);
    // When the next refresh is due; none while nothing has changed.
    std::optional<std::chrono::steady_clock::time_point> refresh_due() const;
    // Moves the window's key presses into `keys`; waits up to `timeout_ms` for
    // an event when asked.
    void pump(std::deque<BiosKey>& keys, int timeout_ms = 0);

private:
    SdlWindow() = default;
    void present(const SvgaCard& card);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    std::vector<uint32_t> rgb_;
    std::chrono::steady_clock::duration refresh_interval_ = std::chrono::microseconds(16'667);
    std::chrono::steady_clock::time_point last_present_{};
    bool changed_ = true;  // drawn into (or exposed) since the last picture
};

}  // namespace kaz::platform
