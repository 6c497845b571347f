#include "platform/terminal_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/keys.h"

namespace kaz::platform {

namespace {

constexpr char escape_byte = 0x1B;

// After a lone Escape byte, the rest of an arrow key's sequence comes within
// this time; if nothing comes, it was the Escape key.
constexpr int escape_sequence_ms = 30;

// Scan codes of the keys without a character.
constexpr uint8_t scan_home = 0x47;
constexpr uint8_t scan_end = 0x4F;
constexpr uint8_t scan_page_up = 0x49;
constexpr uint8_t scan_page_down = 0x51;
constexpr uint8_t scan_insert = 0x52;
constexpr uint8_t scan_delete = 0x53;
constexpr uint8_t scan_backspace = 0x0E;
constexpr uint8_t scan_tab = 0x0F;

// The final byte of "ESC [ x" or "ESC O x".
uint8_t scan_for_final(char final_byte) {
    switch (final_byte) {
        case 'A': return scan_up;
        case 'B': return scan_down;
        case 'C': return scan_right;
        case 'D': return scan_left;
        case 'H': return scan_home;
        case 'F': return scan_end;
        default: return 0;
    }
}

// The number of "ESC [ n ~".
uint8_t scan_for_number(int number) {
    switch (number) {
        case 1: case 7: return scan_home;
        case 4: case 8: return scan_end;
        case 2: return scan_insert;
        case 3: return scan_delete;
        case 5: return scan_page_up;
        case 6: return scan_page_down;
        default: return 0;
    }
}

BiosKey key_for_byte(unsigned char byte) {
    if (byte == '\r' || byte == '\n') return BiosKey{scan_enter, '\r'};
    if (byte == 0x7F || byte == 0x08) return BiosKey{scan_backspace, 0x08};
    if (byte == '\t') return BiosKey{scan_tab, '\t'};
    if (byte >= 1 && byte <= 26) return BiosKey{scan_code_for(static_cast<char>('a' + byte - 1)), byte};
    return key_for(static_cast<char>(byte));
}

// The terminal settings to restore.  A signal handler can reach only static
// storage, and the terminal is one per process, so this lives here.
struct SavedTerminal {
    termios settings{};
    volatile std::sig_atomic_t saved = 0;
};
SavedTerminal saved_terminal;

void restore_terminal() {
    if (saved_terminal.saved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal.settings);
        saved_terminal.saved = 0;
    }
}

void restore_and_reraise(int signal_number) {
    restore_terminal();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

void decode_terminal_keys(std::string& pending, std::deque<BiosKey>& keys, bool final) {
    size_t at = 0;
    while (at < pending.size()) {
        const unsigned char byte = static_cast<unsigned char>(pending[at]);
        if (byte != escape_byte) {
            // Bytes that no PC key sends (other characters, 00h, 1Ch to 1Fh) are dropped.
            if (byte < 0x80) {
                const BiosKey key = key_for_byte(byte);
                if (key.scan_code != 0) keys.push_back(key);
            }
            ++at;
            continue;
        }
        if (at + 1 >= pending.size()) {
            if (!final) break;
            keys.push_back(key_escape);
            ++at;
            continue;
        }
        const char introducer = pending[at + 1];
        if (introducer != '[' && introducer != 'O') {
            keys.push_back(key_escape);  // Escape, then the next byte on its own
            ++at;
            continue;
        }
        // A control sequence: parameters (digits and ";") up to a final byte.
        size_t end = at + 2;
        while (end < pending.size() && ((pending[end] >= '0' && pending[end] <= '9') || pending[end] == ';')) ++end;
        if (end >= pending.size()) {
            if (!final) break;
            at = end;  // unfinished: dropped
            continue;
        }
        const char final_byte = pending[end];
        uint8_t scan = 0;
        if (final_byte == '~') {
            // No key's number has more than two digits; a longer one stays out of range.
            int number = 0;
            for (size_t i = at + 2; i < end && pending[i] != ';'; ++i) {
                if (number < 1000) number = number * 10 + (pending[i] - '0');
            }
            scan = scan_for_number(number);
        } else {
            scan = scan_for_final(final_byte);
        }
        if (scan != 0) keys.push_back(BiosKey{scan, 0});
        at = end + 1;
    }
    pending.erase(0, at);
}

TerminalKeyboard::~TerminalKeyboard() { restore_terminal(); }

int TerminalKeyboard::input_fd() const { return checked_ && is_terminal_ ? STDIN_FILENO : -1; }

bool TerminalKeyboard::enter_raw_mode() {
    checked_ = true;
    is_terminal_ = isatty(STDIN_FILENO) == 1;
    if (!is_terminal_) return false;
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) {
        is_terminal_ = false;
        return false;
    }
    saved_terminal.settings = settings;
    saved_terminal.saved = 1;
    static bool handlers_installed = false;  // once per process, like the terminal itself
    if (!handlers_installed) {
        handlers_installed = true;
        std::atexit(restore_terminal);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) std::signal(signal_number, restore_and_reraise);
    }
    // Keys one by one, without echo; Ctrl+C still ends the program.
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    return true;
}

bool TerminalKeyboard::poll(std::deque<BiosKey>& keys, bool block) {
    if (!checked_) enter_raw_mode();
    if (!is_terminal_) return false;
    const size_t before = keys.size();
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const bool pending_escape = !pending_.empty();
        const int timeout = pending_escape ? escape_sequence_ms : (block && keys.size() == before ? -1 : 0);
        const int ready = ::poll(&input, 1, timeout);
        if (ready > 0) {
            char bytes[64];
            const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (got <= 0) {
                decode_terminal_keys(pending_, keys, true);
                is_terminal_ = false;  // the terminal hung up: no more keys
                return keys.size() > before;
            }
            pending_.append(bytes, static_cast<size_t>(got));
            decode_terminal_keys(pending_, keys, false);
            continue;
        }
        if (pending_escape) {
            decode_terminal_keys(pending_, keys, true);
            continue;
        }
        if (ready < 0 && block) continue;  // interrupted
        return true;
    }
}

}  // namespace kaz::platform
