// What a key asks the player to do.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.h"

namespace kaz::player {

// The player's one pending request, set by keys and by the end of a stream.
// Escape and the pan and xpand actions come out of the key table but never
// stay pending.
enum class PendingAction : uint8_t {
    action_escape = 0,
    action_play = 1,
    action_quit = 2,
    action_up = 9,
    action_down = 10,
    action_left = 11,
    action_right = 12,
    action_xpand = 13,
    action_none = 0xFF,
};

// One row of the key table.  A row with scan code 0 matches by character.
struct KeyRow {
    uint8_t scan_code;
    uint8_t character;
    PendingAction action;
};

// Searched from the first row; the first match wins, no match gives action_none.
inline constexpr std::array<KeyRow, 11> KeyTable{{
    {0x01, 0, PendingAction::action_escape},
    {0, 'p', PendingAction::action_play},
    {0, 'P', PendingAction::action_play},
    {0x48, 0, PendingAction::action_up},  // also the keypad 8
    {0x50, 0, PendingAction::action_down},
    {0x4B, 0, PendingAction::action_left},
    {0x4D, 0, PendingAction::action_right},
    {0, 'x', PendingAction::action_xpand},
    {0, 'X', PendingAction::action_xpand},
    {0, 'q', PendingAction::action_quit},
    {0, 'Q', PendingAction::action_quit},
}};

PendingAction look_up_key(platform::BiosKey key);

}  // namespace kaz::player
