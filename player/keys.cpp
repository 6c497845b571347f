#include "player/keys.h"

namespace kaz::player {

PendingAction look_up_key(platform::BiosKey key) {
    for (const KeyRow& row : KeyTable) {
        if (key.scan_code == row.scan_code) return row.action;
        if (row.scan_code == 0 && key.character == row.character) return row.action;
    }
    return PendingAction::action_none;
}

}  // namespace kaz::player
