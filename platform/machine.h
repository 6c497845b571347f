// The DOS, BIOS and VESA services that both programs call, behind one interface.
//
// Both programs reach files, the console, the keyboard, the clock, the font and
// the screen only through a Machine.  Two machines implement it: the host machine
// (real files, the terminal, the real clock, the emulated card shown in a window)
// and the test machine (scripted keys, a virtual clock, files with injected
// faults, a trace of every call).
//
// Results follow the DOS and BIOS conventions the programs rely on: a DOS call
// reports failure by its carry flag (DosResult::ok false), the VESA calls return
// the AX value (004Fh when the call worked).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/vesa.h"

namespace kaz::platform {

// Result of a DOS INT 21h call: carry clear (ok) and AX (a handle or a byte
// count, or the DOS error code when the call failed).  A failed call may also
// carry the machine's own words for the cause ("No such file or directory"),
// valid until the machine's next call; null when it has none.
struct DosResult {
    bool ok = false;
    uint16_t value = 0;
    const char* cause = nullptr;
};

// A key as INT 16h AH=00h delivers it.
struct BiosKey {
    uint8_t scan_code = 0;
    uint8_t character = 0;
};

// A real-mode far pointer, as interrupt vector 43h holds it.
struct FarPointer {
    uint16_t offset = 0;
    uint16_t segment = 0;
};

// Thrown by Machine::terminate; caught by the program's entry function, which
// turns it into the exit code.  Nothing of the program runs after it.
struct ProgramExit {
    uint8_t exit_code = 0;
};

// VESA calls return this in AX when they worked.
inline constexpr uint16_t vesa_ok = 0x004F;

// The command tail lives at offset 80h (length) and 81h (bytes, then CR) of the
// 256-byte program segment prefix.
inline constexpr int psp_size = 256;
inline constexpr int psp_tail_length = 0x80;
inline constexpr int psp_tail = 0x81;

class Machine {
public:
    virtual ~Machine() = default;

    // --- processor -----------------------------------------------------------
    // Pushes `value` into the flags register and reads it back (PUSHF/POPF), so
    // that the program's own processor test sees what the chip makes of it.
    virtual uint16_t flags_round_trip(uint16_t value) = 0;

    // --- DOS, INT 21h ----------------------------------------------------------
    virtual void write_string(const char* text) = 0;  // 09h: bytes up to "$"
    // Standard error (handle 2): `line` and a line end.  The programs say
    // there, in today's words, what their fixed messages cannot: which file
    // and why.
    virtual void write_error_line(std::string_view line) = 0;
    virtual DosResult create_file(const char* name) = 0;  // 3Ch, attributes 0
    virtual DosResult open_file(const char* name) = 0;    // 3Dh, access code 0
    virtual void close_file(uint16_t handle) = 0;         // 3Eh
    virtual DosResult read_file(uint16_t handle, void* buffer, uint16_t count) = 0;         // 3Fh
    virtual DosResult write_file(uint16_t handle, const void* buffer, uint16_t count) = 0;  // 40h
    virtual DosResult seek_file(uint16_t handle, uint32_t offset) = 0;  // 42h, method 0
    [[noreturn]] virtual void terminate(uint8_t exit_code) = 0;          // 4Ch
    // 62h: the program segment prefix (psp_size bytes).
    virtual const uint8_t* program_segment_prefix() = 0;

    // --- keyboard BIOS, INT 16h -------------------------------------------------
    virtual bool key_available() = 0;  // AH=01h
    virtual BiosKey read_key() = 0;    // AH=00h

    // --- time -------------------------------------------------------------------
    // INT 1Ah AH=00h: time-of-day ticks, 1193182 / 65536 per second.
    virtual uint32_t tick_count() = 0;
    // INT 15h AX=8300h: sets bit 7 of *semaphore once `microseconds` have
    // elapsed.  Returns false when the BIOS refused the request (carry set).
    virtual bool start_event_wait(uint32_t microseconds, std::atomic<uint8_t>* semaphore) = 0;
    // INT 15h AX=8301h: a running wait is cancelled and never touches its byte again.
    virtual void cancel_event_wait() = 0;

    // --- BIOS font ----------------------------------------------------------------
    // Interrupt vector 43h: far pointer to the 8x8 graphics font.
    virtual FarPointer font_vector() = 0;
    // The bytes at a far address (the font: 8 bytes per character, 128 characters).
    virtual const uint8_t* far_bytes(FarPointer where) = 0;

    // --- video BIOS, INT 10h --------------------------------------------------------
    virtual void set_text_mode() = 0;  // AX=0003h
    virtual uint16_t vesa_mode_info(uint16_t mode, ModeInfoBlock& info) = 0;  // 4F01h
    virtual uint16_t vesa_set_mode(uint16_t mode) = 0;                        // 4F02h
    virtual uint16_t vesa_set_window(uint16_t window, uint16_t position) = 0;  // 4F05h, BH=0
    // 4F06h BL=00h: set the logical line length in pixels; returns AX and fills
    // bytes per line (BX), pixels per line (CX) and the maximum number of lines (DX).
    virtual uint16_t vesa_set_line_length(uint16_t pixels, uint16_t& bytes_per_line,
                                          uint16_t& pixels_per_line, uint16_t& max_lines) = 0;
    virtual uint16_t vesa_set_display_start(uint16_t first_pixel, uint16_t first_line) = 0;  // 4F07h
    // AX=1012h, BX=0, CX=256: 768 bytes of 6-bit red, green, blue.
    virtual void load_dac(const uint8_t* colours) = 0;
    // Video memory as seen through window A at a real-mode segment (A000h and
    // above): the bytes from segment:0000 onward.  The card keeps every write
    // that starts within 1 MB of this pointer inside memory it owns.
    virtual uint8_t* video_window(uint16_t segment) = 0;
};

}  // namespace kaz::platform
