/*
 * Shows the emulated card's picture in a desktop window and turns key presses there into BIOS
 * keys. open builds the window and draws the first picture through fit_mode, which must run again
 * when the screen size changes, since refresh holds back while the sizes differ. Drawing is paced
 * to the desktop's refresh rate: mark_changed and refresh share changed_ and last_present_, and
 * refresh_due tells when a waiting picture may be shown. pump fills the caller's key queue and can
 * only flag a redraw for a later refresh. Without KAZ_WINDOW, open always fails.
 */
#include "platform/sdl_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/keys.h"
#include "platform/page_rgb.h"

#ifdef KAZ_WINDOW
#include <SDL.h>
#endif

namespace kaz::platform {

#ifdef KAZ_WINDOW

namespace {

// Room left on the desktop for the window's frame and title bar.
constexpr int desktop_margin = 64;

// Scan codes of the keys beyond the letters and arrows.
constexpr uint8_t scan_backspace = 0x0E;
constexpr uint8_t scan_tab = 0x0F;
constexpr uint8_t scan_f1 = 0x3B;

// True when the renderer draws through GL that the processor rasterises.
bool is_software_gl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    // Six characters are compared, so the OpenGL ES renderers, whose names also begin with
    // "opengl", pass too.
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    // glGetString needs a current context; without one the answer is false and the accelerated
    // renderer is kept.
    if (SDL_GL_GetCurrentContext() == nullptr) return false;
    using GetString = const unsigned char* (*)(unsigned);
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    constexpr unsigned gl_renderer = 0x1F01;
    const char* name = reinterpret_cast<const char*>(get_string(gl_renderer));
    if (name == nullptr) return false;
    return std::strstr(name, "llvmpipe") != nullptr || std::strstr(name, "softpipe") != nullptr ||
           std::strstr(name, "Software Rasterizer") != nullptr;
}

}  // namespace

// Returns false and leaves `key` untouched for a key that has no BIOS code here.
bool bios_key_for(const WindowKey& press, BiosKey& key) {
    const int32_t symbol = press.symbol;
    if (symbol >= SDLK_a && symbol <= SDLK_z) {
        const char lower = static_cast<char>('a' + (symbol - SDLK_a));
        // Shift and Caps Lock cancel each other out, so both together give a lower-case letter.
        const bool upper = press.shift != press.caps_lock;
        key.scan_code = scan_code_for(lower);
        // Ctrl wins over case and gives the control codes 1 to 26: Ctrl+C is 'c' - 'a' + 1 = 3.
        key.character = press.ctrl ? static_cast<uint8_t>(lower - 'a' + 1)
                                   : static_cast<uint8_t>(upper ? lower - 'a' + 'A' : lower);
        return true;
    }
    if (symbol >= SDLK_0 && symbol <= SDLK_9) {
        key = key_for(static_cast<char>('0' + (symbol - SDLK_0)));
        return true;
    }
    if (symbol >= SDLK_F1 && symbol <= SDLK_F10) {
        // F1 to F10 have consecutive codes, so F10 is 3Bh + 9 = 44h. Character 0 marks a key that
        // types nothing.
        key = BiosKey{static_cast<uint8_t>(scan_f1 + (symbol - SDLK_F1)), 0};
        return true;
    }
    switch (symbol) {
        case SDLK_ESCAPE: key = key_escape; return true;
        case SDLK_UP: case SDLK_KP_8: key = key_up; return true;
        case SDLK_DOWN: case SDLK_KP_2: key = key_down; return true;
        case SDLK_LEFT: case SDLK_KP_4: key = key_left; return true;
        case SDLK_RIGHT: case SDLK_KP_6: key = key_right; return true;
        case SDLK_RETURN: case SDLK_KP_ENTER: key = BiosKey{scan_enter, '\r'}; return true;
        case SDLK_SPACE: key = BiosKey{scan_space, ' '}; return true;
        case SDLK_BACKSPACE: key = BiosKey{scan_backspace, 0x08}; return true;
        case SDLK_TAB: key = BiosKey{scan_tab, '\t'}; return true;
        default: return false;
    }
}

std::unique_ptr<SdlWindow> SdlWindow::open(const std::string& title, const SvgaCard& card, std::string& error) {
    // Left to itself SDL falls back to an invisible off-screen driver; a
    // window nobody can see is no window.  SDL_VIDEODRIVER still picks any.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        // X11 is preferred when both variables are set.
        const char* driver = std::getenv("DISPLAY") != nullptr           ? "x11"
                             : std::getenv("WAYLAND_DISPLAY") != nullptr ? "wayland"
                                                                         : nullptr;
        if (driver == nullptr) {
            error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return nullptr;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // Created only after the subsystem has started, because the destructor shuts it down; a failed
    // start above must not be matched by a shutdown.
    std::unique_ptr<SdlWindow> window(new SdlWindow);
    window->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       card.screen_width(), card.screen_height(), SDL_WINDOW_RESIZABLE);
    if (window->window_ == nullptr) {
        error = SDL_GetError();
        return nullptr;  // the destructor gives the subsystem back
    }
    // No vsync: presenting must never hold up the program's own pacing.
    window->renderer_ = SDL_CreateRenderer(window->window_, -1, SDL_RENDERER_ACCELERATED);
    // A render driver chosen through the SDL hint is respected, even when it rasterises in
    // software.
    if (window->renderer_ != nullptr && SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr &&
        is_software_gl(window->renderer_)) {
        // Without a graphics processor (a virtual display) GL is rasterised on
        // every core for each picture; drawing it straight into the window
        // costs a fraction of that.
        SDL_DestroyRenderer(window->renderer_);
        // Keeps SDL from putting the window's surface on screen through an accelerated renderer,
        // which could bring GL back in.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Cleared so that the software renderer is created below and the destructor cannot destroy
        // the old one again.
        window->renderer_ = nullptr;
    }
    if (window->renderer_ == nullptr) window->renderer_ = SDL_CreateRenderer(window->window_, -1, SDL_RENDERER_SOFTWARE);
    if (window->renderer_ == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.refresh_rate > 0) {
        // At 60 Hz this is 16,666 microseconds. When the rate is unknown the interval keeps its
        // initial value.
        window->refresh_interval_ = std::chrono::microseconds(1'000'000 / desktop.refresh_rate);
    }
    if (!window->fit_mode(card, error)) return nullptr;
    return window;
}

// Also runs on a window that open gave up half-way, hence the null tests. The texture belongs to
// the renderer and the renderer to the window, so they go in that order.
SdlWindow::~SdlWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlWindow::fit_mode(const SvgaCard& card, std::string& error) {
    width_ = card.screen_width();
    height_ = card.screen_height();
    // Must come before the scale factor is worked out, which divides by both sizes.
    if (width_ == 0 || height_ == 0) {
        error = "the card is not in a graphics mode";
        return false;
    }
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    // SDL reads this hint when a texture is created, so it has to be set before the next call.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // whole pixels, no blur
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
    if (texture_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    SDL_RenderSetLogicalSize(renderer_, width_, height_);  // keeps the aspect when resized

    int factor = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window_), &usable) == 0) {
        // The largest whole factor that fits both ways, and at least 1 for a mode larger than the
        // desktop. With 1920 x 1040 usable, 640 x 480 gives min(1856 / 640, 976 / 480) = 2, while
        // 800 x 600 gives min(2, 1) = 1.
        factor = std::max(1, std::min((usable.w - desktop_margin) / width_, (usable.h - desktop_margin) / height_));
    }
    SDL_SetWindowSize(window_, width_ * factor, height_ * factor);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    present(card);
    return true;
}

// The card's screen must measure width_ by height_: the conversion writes as many pixels as the
// card shows into a texture of that size.
void SdlWindow::present(const SvgaCard& card) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
        // The pitch is in bytes and may be longer than the visible row, while the conversion steps
        // in pixels.
        convert_visible_page(visible_page_of(card), static_cast<uint32_t*>(pixels),
                             static_cast<size_t>(pitch) / sizeof(uint32_t));
        SDL_UnlockTexture(texture_);
    } else {
        // When the texture cannot be locked, the picture is built in rgb_, whose rows have no
        // padding, and copied over.
        convert_visible_page(visible_page_of(card), rgb_);
        SDL_UpdateTexture(texture_, nullptr, rgb_.data(), width_ * static_cast<int>(sizeof(uint32_t)));
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // Clearing paints the bars that the fixed aspect leaves beside the picture when the window has
    // another shape.
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    last_present_ = std::chrono::steady_clock::now();
    changed_ = false;
}

void SdlWindow::mark_changed(const SvgaCard& card) {
    changed_ = true;
    // A change that comes too soon stays flagged and is left to refresh. At 60 Hz, one 5 ms after
    // the last picture waits about 12 ms more, and further changes in that time share the same
    // picture.
    if (std::chrono::steady_clock::now() - last_present_ >= refresh_interval_) present(card);
}

void SdlWindow::refresh(const SvgaCard& card) {
    if (!changed_) return;
    // changed_ stays set, so the picture is drawn once fit_mode has matched the new size.
    if (card.screen_width() != width_ || card.screen_height() != height_) return;  // mode change under way
    if (std::chrono::steady_clock::now() - last_present_ >= refresh_interval_) present(card);
}

// Lets a caller limit its sleep: no value means no picture is waiting, and a time already past
// means refresh can draw now.
std::optional<std::chrono::steady_clock::time_point> SdlWindow::refresh_due() const {
    if (!changed_) return std::nullopt;
    return last_present_ + refresh_interval_;
}

void SdlWindow::pump(std::deque<BiosKey>& keys, int timeout_ms) {
    SDL_Event event;
    // Only the first event is waited for, at most `timeout_ms`; the loop then empties the queue
    // without waiting. A timeout of zero or less just polls.
    bool have = timeout_ms > 0 ? SDL_WaitEventTimeout(&event, timeout_ms) != 0 : SDL_PollEvent(&event) != 0;
    while (have) {
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            keys.push_back(key_escape);  // closing the window acts as Escape, even with the buffer full
        } else if (event.type == SDL_KEYDOWN) {
            const SDL_Keymod mod = static_cast<SDL_Keymod>(event.key.keysym.mod);
            const WindowKey press{event.key.keysym.sym, (mod & KMOD_SHIFT) != 0, (mod & KMOD_CAPS) != 0,
                                  (mod & KMOD_CTRL) != 0};
            BiosKey key;
            // Presses beyond bios_key_buffer waiting keys are dropped. Auto-repeat events are not
            // filtered out, so a held key keeps adding entries.
            if (bios_key_for(press, key) && keys.size() < bios_key_buffer) keys.push_back(key);
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            // There is no card here to draw from, so the time is set back to the clock's epoch,
            // which makes the interval count as over.
            last_present_ = {};  // redraw at the next refresh
            changed_ = true;
        }
        have = SDL_PollEvent(&event) != 0;
    }
}

#else  // built without SDL2: no window can be opened

bool bios_key_for(const WindowKey&, BiosKey&) { return false; }

// Fails the same way as a missing display does, with a null window and a message, so callers need
// no separate case for this build.
std::unique_ptr<SdlWindow> SdlWindow::open(const std::string&, const SvgaCard&, std::string& error) {
    error = "this build has no window support (KAZ_WINDOW off)";
    return nullptr;
}

SdlWindow::~SdlWindow() = default;
bool SdlWindow::fit_mode(const SvgaCard&, std::string&) { return false; }
void SdlWindow::mark_changed(const SvgaCard&) {}
void SdlWindow::refresh(const SvgaCard&) {}
std::optional<std::chrono::steady_clock::time_point> SdlWindow::refresh_due() const { return std::nullopt; }
void SdlWindow::pump(std::deque<BiosKey>&, int) {}
void SdlWindow::present(const SvgaCard&) {}

#endif

}  // namespace kaz::platform
