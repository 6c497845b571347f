#include "player/player.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/failure_cause.h"
#include "player/fail_causes.h"

namespace kaz::player {

namespace {

// Flags bit 15 cannot be cleared on an 8086; bits 12 to 14 cannot be set on an
// 80286 in real mode.
constexpr uint16_t flags_bit_15 = 0x8000;
constexpr uint16_t flags_bits_12_to_14 = 0x7000;

// The longest line the player prints, with room for CR, LF and the "$" end.
constexpr std::size_t longest_line = 120;

// A display failure names the mode when it is not one of the player's six.
class DisplayFailure final : public display::FailHandler {
public:
    explicit DisplayFailure(Player& player) : player_(player) {}
    [[noreturn]] void fail(const char* message, uint8_t exit_code) override {
        player_.fail(message, exit_code, mode_cause(player_.options.mode_number));
    }

private:
    Player& player_;
};

}  // namespace

void Player::write_line(const char* text) {
    std::array<char, longest_line + 3> line{};
    const std::size_t length = std::min(std::strlen(text), longest_line);
    std::memcpy(line.data(), text, length);
    std::memcpy(line.data() + length, "\r\n$", 3);
    machine.write_string(line.data());
}

Player::Player(platform::Machine& m) : machine(m) {}

void Player::run() {
    start_up();
    main_loop();
}

void Player::start_up() {
    if ((machine.flags_round_trip(0) & flags_bit_15) != 0 ||
        (machine.flags_round_trip(flags_bits_12_to_14) & flags_bits_12_to_14) == 0) {
        fail(message_needs_386, exit_error);
    }

    font.font_pointer = machine.font_vector();
    if (font.font_pointer.segment == 0) fail(display::message_mode_needed, exit_error);

    copy_command_tail(machine.program_segment_prefix(), command_line);
    if (!command_line.has_arguments() || asks_for_help(command_line)) {
        machine.set_text_mode();
        print_banner();
        terminate(exit_normal);
    }
    options = parse_command_line(command_line);

    display::build_palette(options.black_and_white, palette);
    display::build_output_tables(options.mode_number, output_tables);
    decoder::build_fixed_tables(output_tables, fixed_tables);
    DisplayFailure display_failure(*this);
    display::set_up_display(machine, display_failure, options.mode_number, options.single_page,
                            options.text_colour, palette, geometry);

    strip_decoder.fixed = &fixed_tables;
    strip_decoder.values = &version_tables;
}

void Player::main_loop() {
    for (;;) {
        display::clear_pages(machine, geometry);
        play_stream();
        if (options.rate_report) show_rate(play.frame_count, play.start_tick);
        if (options.play_once) end_program(exit_normal);

        // Between plays: quit, or wait for a key that says what comes next.
        for (;;) {
            if (pending == PendingAction::action_quit) end_program(exit_normal);
            if (poll_keys()) end_program(exit_escape);
            while (pending == PendingAction::action_none) {
                if (poll_keys()) end_program(exit_escape);
            }
            if (pending == PendingAction::action_play) break;
        }
    }
}

void Player::play_stream() {
    pending = PendingAction::action_none;
    const uint8_t version = open_stream(command_line.file_name());
    build_version_tables(version);

    play.start_tick = low_tick();
    play.frame_count = 0;
    display::flip_pages(machine, geometry);

    do {
        play.outcome = play_frame();
        if (play.outcome == FrameOutcome::frame_drawn) {
            display::flip_pages(machine, geometry);
            ++play.frame_count;
        }
        if (poll_keys()) end_program(exit_escape);
    } while (pending == PendingAction::action_none);

    play.start_tick = static_cast<uint16_t>(low_tick() - play.start_tick);
    if (play.handle != 0) {
        machine.close_file(play.handle);
        play.handle = 0;
    }
}

void Player::build_version_tables(uint8_t version) {
    // The symbol tables set the mode code for the stream's version every time
    // and rebuild the codes only for a version other than the built one.
    if (stream::prepare_for_stream_version(version, symbols) != stream::VersionStep::rebuilt) return;
    decoder::build_version_tables(version, fixed_tables, version_tables);
    play.built_version = version;
    ++play.table_builds;
}

void Player::fail(const char* message, uint8_t exit_code) { fail(message, exit_code, {}); }

void Player::fail(const char* message, uint8_t exit_code, std::string_view cause) {
    cancel_bios_wait();
    machine.set_text_mode();
    write_line(message);
    if (!cause.empty()) platform::write_cause(machine, program_name, cause);
    terminate(exit_code);
}

void Player::end_program(uint8_t exit_code) {
    wait_for_period_end();
    cancel_bios_wait();
    machine.set_text_mode();
    print_banner();
    terminate(exit_code);
}

void Player::print_banner() {
    write_line(title_line);
    write_line("");
    write_line(usage_line);
}

void Player::terminate(uint8_t exit_code) {
    machine.terminate(exit_code);
    std::abort();  // a machine whose terminate came back: nothing may run on
}

uint16_t Player::low_tick() { return static_cast<uint16_t>(machine.tick_count()); }

}  // namespace kaz::player
