#include "converter/converter.h"

#include <cstdlib>
#include <memory>

#include "converter/convert_frame.h"
#include "converter/fail.h"
#include "platform/keys.h"
#include "platform/run_program.h"

namespace kaz::converter {

namespace {

// Flags bits the processor test looks at: bit 15 stays set on an 8086, bits
// 12 to 14 stay clear on an 80286 in real mode.
constexpr uint16_t flags_bit_15 = 0x8000;
constexpr uint16_t flags_bits_12_to_14 = 0x7000;

struct KeyRow {
    uint8_t scan_code;  // 0: only the character is compared
    uint8_t character;  // compared only when the scan code is 0
    KeyAction action;
};

// Searched in order; a key that matches no row gives KeyAction::none.
constexpr KeyRow key_table[] = {
    {platform::scan_escape, 0, KeyAction::stop_now},
    {0, 'q', KeyAction::stop},
    {0, 'Q', KeyAction::stop},
};

}  // namespace

void Converter::check_processor() {
    const bool is_8086 = (machine_.flags_round_trip(0) & flags_bit_15) != 0;
    const bool is_80286 =
        !is_8086 && (machine_.flags_round_trip(flags_bits_12_to_14) & flags_bits_12_to_14) == 0;
    if (is_8086 || is_80286) fail(machine_, message::needs_386);
}

bool Converter::poll_key() {
    if (!machine_.key_available()) return false;
    const platform::BiosKey key = machine_.read_key();
    last_key_action_ = KeyAction::none;
    for (const KeyRow& row : key_table) {
        const bool match = row.scan_code != 0 ? key.scan_code == row.scan_code
                                              : key.character == row.character;
        if (match) {
            last_key_action_ = row.action;
            break;
        }
    }
    return last_key_action_ == KeyAction::stop_now;
}

void Converter::pause() {
    machine_.cancel_event_wait();
    pause_semaphore_.store(0);
    machine_.start_event_wait(closing_pause_us, &pause_semaphore_);
    const uint16_t noted = static_cast<uint16_t>(machine_.tick_count());
    const int tick_limit = static_cast<int>(closing_pause_us / microseconds_per_tick_floor + 2);
    for (;;) {
        if (pause_semaphore_.load() & event_wait_done) return;
        // The tick words are 16-bit; their difference is taken the same way.
        const int16_t passed =
            static_cast<int16_t>(static_cast<uint16_t>(machine_.tick_count()) - noted);
        if (passed >= tick_limit || -passed >= tick_limit) break;
        if (poll_key()) break;
    }
    machine_.cancel_event_wait();
}

void Converter::print_banner() {
    print(machine_, "\r\n");
    print(machine_, title_line);
    print(machine_, "\r\n\r\n");
    print(machine_, usage_line);
    print(machine_, "\r\n");
    pause();
}

void Converter::convert_one() {
    if (options_.frame_time == frame_time_not_given) options_.frame_time = single_frame_time;
    convert_frame(machine_, options_, quality_, colours_, input_, *encoder_);
    write_frame(machine_, output_, encoder_->record().data());
    close_bitmap(machine_, input_);
    ++counters_.frame_count;
}

void Converter::convert_list() {
    if (options_.frame_time == frame_time_not_given) options_.frame_time = list_frame_time;
    for (;;) {
        // One look at the keyboard before every frame.
        if (poll_key() || last_key_action_ == KeyAction::stop) return;
        if (!next_list_entry(machine_, input_)) return;
        convert_frame(machine_, options_, quality_, colours_, input_, *encoder_);
        write_frame(machine_, output_, encoder_->record().data());
        close_bitmap(machine_, input_);
        ++counters_.frame_count;
        print(machine_, " compressed.\r\n");
    }
}

void Converter::end_run() {
    close_output(machine_, output_);
    print_banner();
    if (options_.rate_report) {
        const uint16_t elapsed =
            static_cast<uint16_t>(static_cast<uint16_t>(machine_.tick_count()) - counters_.start_tick);
        show_speed(machine_, elapsed, counters_.frame_count);
    }
    machine_.terminate(0);
    std::abort();  // terminate never comes back
}

void Converter::run() {
    check_processor();
    switch (parse_command_line(machine_.program_segment_prefix(), line_, options_, quality_)) {
        case CommandLineResult::no_arguments:
        case CommandLineResult::help:
            print_banner();
            machine_.terminate(0);
            std::abort();  // terminate never comes back
        case CommandLineResult::input_is_stream:
            fail(machine_, message::input_is_stream);
        case CommandLineResult::parsed:
            break;
    }

    build_colour_tables(colours_);
    encoder_.emplace();  // quantisation tables, table of squares, code tables

    open_input(machine_, line_.name(), options_, input_, line_.typed_name.data());
    name_output(machine_, line_, output_);
    counters_.start_tick = static_cast<uint16_t>(machine_.tick_count());
    counters_.frame_count = 0;

    if (options_.list_mode) {
        convert_list();
    } else {
        convert_one();
    }
    end_run();
}

void converter_program(platform::Machine& machine) {
    // The converter's buffers are large; it lives on the heap for the run.
    auto converter = std::make_unique<Converter>(machine);
    converter->run();
}

int run_converter(platform::Machine& machine) {
    return platform::run_program(machine, converter_program);
}

}  // namespace kaz::converter
