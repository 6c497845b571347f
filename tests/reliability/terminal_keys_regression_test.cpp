// Terminal input that fuzzing found to break the key decoding.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/keys.h"
#include "platform/terminal_keys.h"

namespace kaz::reliability {
namespace {

// An escape sequence with a number longer than any key's: its number must
// not overflow while it is read (the sanitizer build stops on that), the
// sequence names no key and is dropped, and the keys around it still come.
TEST(TerminalKeyRegressions, SequenceNumbersLongerThanAnyKey) {
    for (const char* digits : {"1111112211", "11111122112222", "99999999999999999999999999999999", "2147483648"}) {
        SCOPED_TRACE(digits);
        std::string pending = std::string("q\x1b[") + digits + "~" + "\x1b[A" + "x";
        std::deque<platform::BiosKey> keys;
        platform::decode_terminal_keys(pending, keys, true);
        EXPECT_TRUE(pending.empty());
        ASSERT_EQ(keys.size(), 3u);
        EXPECT_EQ(keys[0].character, 'q');
        EXPECT_EQ(keys[1].scan_code, platform::scan_up);
        EXPECT_EQ(keys[2].character, 'x');
    }
}

}  // namespace
}  // namespace kaz::reliability
