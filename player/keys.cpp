// The key table, and the key poll that acts on it while playing and between
// plays.
#include "player/keys.h"

#include "player/player.h"

namespace kaz::player {

PendingAction look_up_key(platform::BiosKey key) {
    for (const KeyRow& row : KeyTable) {
        if (key.scan_code == row.scan_code) return row.action;
        if (row.scan_code == 0 && key.character == row.character) return row.action;
    }
    return PendingAction::action_none;
}

bool Player::poll_keys() {
    if (!machine.key_available()) return false;
    pending = look_up_key(machine.read_key());

    switch (pending) {
        case PendingAction::action_escape:
            end_wait_now();
            return true;
        case PendingAction::action_up: pan.vertical_pan = static_cast<int16_t>(pan.vertical_pan + pan_step); break;
        case PendingAction::action_down: pan.vertical_pan = static_cast<int16_t>(pan.vertical_pan - pan_step); break;
        case PendingAction::action_left:
        case PendingAction::action_right:
            break;  // frames are placed by their width alone: only the wait ends
        case PendingAction::action_xpand:
            options.xpand = !options.xpand;
            display::clear_pages(machine, geometry);
            break;
        default: return false;  // play, quit or no action: it stays pending
    }
    // The change shows at once: the next frame does not wait out this one.
    end_wait_now();
    pending = PendingAction::action_none;
    return false;
}

}  // namespace kaz::player
