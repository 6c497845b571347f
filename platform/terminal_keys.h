// Keys from the terminal: the bytes a terminal sends for a key press, turned
// into BIOS keys, and the raw mode that lets them through one by one.
#pragma once

#include <deque>
#include <string>

#include "platform/machine.h"

namespace kaz::platform {

// Turns the complete key presses at the front of `pending` into BIOS keys and
// removes their bytes.  Escape sequences of the arrow keys become scan codes
// 48h, 50h, 4Bh and 4Dh; other sequences are dropped.  A lone Escape byte, or
// an unfinished sequence, stays in `pending` unless `final` (no more bytes
// came): then a lone Escape is the Escape key and an unfinished sequence is
// dropped.
void decode_terminal_keys(std::string& pending, std::deque<BiosKey>& keys, bool final);

// The terminal on standard input in raw mode (no line buffering, no echo),
// entered on the first key request and left on destruction, on exit() and on
// the signals that end a program.  Nothing changes when standard input is not
// a terminal; then no keys come.
class TerminalKeyboard {
public:
    TerminalKeyboard() = default;
    ~TerminalKeyboard();
    TerminalKeyboard(const TerminalKeyboard&) = delete;
    TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

    // Moves the keys typed so far into `keys`; with `block`, waits for at
    // least one.  False when standard input is not a terminal.
    bool poll(std::deque<BiosKey>& keys, bool block);
    // The descriptor keys come from, for a wait that watches it; -1 when
    // standard input is not a terminal (or before the first poll).
    int input_fd() const;

private:
    bool enter_raw_mode();

    bool checked_ = false;
    bool is_terminal_ = false;
    std::string pending_;
};

}  // namespace kaz::platform
