// Writes the seed corpora of the fuzz targets into a directory:
//   <dir>/symbol_reader/  bits for each version and table choice
//   <dir>/player/         streams of all three versions, the version 3.0 ones
//                         written by the converter, under several option bytes
//   <dir>/converter/      tiny bitmaps of both layouts and list files
//   <dir>/command_line/   command tails of both programs
//   <dir>/codec_round_trip/  block samples under several quality settings
//   <dir>/terminal_keys/  key bytes as terminals send them
// Usage: fuzz_seeds <dir>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "fuzz/tiny_bitmaps.h"
#include "platform/test_machine.h"

namespace {

using kaz::fuzz::Bytes;
namespace fs = std::filesystem;

void write_seed(const fs::path& dir, const std::string& name, const Bytes& prefix, const Bytes& body) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

void write_seed(const fs::path& dir, const std::string& name, uint8_t choice, const Bytes& body) {
    write_seed(dir, name, Bytes{choice}, body);
}

// What the converter makes of one input file on the test machine.
Bytes convert(const std::string& input_name, const Bytes& input, const std::string& options) {
    kaz::platform::TestMachineConfig config;
    config.trace = false;
    kaz::platform::TestMachine machine(config);
    machine.add_file(input_name, input);
    for (const auto& bitmap : kaz::fuzz::list_bitmaps()) machine.add_file(bitmap.name, bitmap.bytes);
    machine.set_command_tail(" " + input_name + options);
    machine.run(kaz::converter::converter_program);
    const std::string output = input_name.substr(0, input_name.find('.')) + ".KAZ";
    return machine.has_file(output) ? machine.file(output) : Bytes{};
}

// A record around a bitstream, with the layout of every version.
Bytes record(uint8_t version, uint16_t colour_mode, uint16_t width, uint16_t height, const Bytes& bits) {
    Bytes out{'K', 'A', 'Z', version};
    const uint32_t length = static_cast<uint32_t>(24 + bits.size());
    kaz::fuzz::put32(out, length);
    kaz::fuzz::put16(out, colour_mode);
    kaz::fuzz::put16(out, 40);
    out.insert(out.end(), {0, 100, 128, 128});
    kaz::fuzz::put16(out, width);
    kaz::fuzz::put16(out, height);
    out.insert(out.end(), bits.begin(), bits.end());
    kaz::fuzz::put32(out, length);
    return out;
}

Bytes pseudo_random(std::size_t n, uint32_t seed) {
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <dir>\n");
        return 1;
    }
    const fs::path root = argv[1];

    // Symbol reader: every version (low nibble) with every table choice.
    for (unsigned version = 0; version < 3; ++version) {
        for (unsigned table = 0; table < 4; ++table) {
            const uint8_t choice = static_cast<uint8_t>(table << 4 | version);
            write_seed(root / "symbol_reader", "bits_" + std::to_string(choice), choice,
                       pseudo_random(64, choice + 1));
        }
    }

    // Terminal keys: delivery size byte, then what terminals send.
    const fs::path terminal = root / "terminal_keys";
    const std::string key_bytes = "q\x1b[A\x1b[B\x1bOC\x1b[D\x1b[1;5A\x1b[3~x\x1b\x1b[15~P";
    for (uint8_t piece : {0x00, 0x02, 0x0F}) {
        write_seed(terminal, "keys_" + std::to_string(piece), piece, Bytes(key_bytes.begin(), key_bytes.end()));
    }

    // Codec round trip: quality byte, blocks per strip - 1, strips - 1, samples.
    const fs::path codec = root / "codec_round_trip";
    for (uint8_t quality : {0x00, 0x03, 0x0C, 0x13, 0xE1}) {
        Bytes noise = pseudo_random(48 * 64, quality + 7u);
        write_seed(codec, "noise_" + std::to_string(quality), Bytes{quality, 63, 3}, noise);
        Bytes ramp;
        for (unsigned i = 0; i < 48 * 16; ++i) ramp.push_back(static_cast<uint8_t>(i * 3 + (i / 48) * 17));
        write_seed(codec, "ramp_" + std::to_string(quality), Bytes{quality, 15, 3}, ramp);
    }

    // Command lines: program byte, length byte, tail bytes with their CR.
    const fs::path tails = root / "command_line";
    const std::pair<const char*, std::string> tail_seeds[] = {
        {"make_bmp", std::string(1, '\0') + " A.BMP\r"},   {"make_list", std::string(1, '\0') + " A.LST 40 + B\r"},
        {"make_tga", std::string(1, '\0') + " a.tga * - d\r"}, {"show_fo", std::string(1, '\1') + " A.KAZ F O\r"},
        {"show_opts", std::string(1, '\1') + " a.kaz 10x3 b s\r"}, {"show_stream_name", std::string(1, '\1') + " A.BMP\r"},
    };
    for (const auto& [name, text] : tail_seeds) {
        const Bytes tail(text.begin() + 1, text.end());
        write_seed(tails, name, Bytes{static_cast<uint8_t>(text[0]), static_cast<uint8_t>(tail.size() - 1)}, tail);
    }

    // Converter: bitmaps of both layouts, and lists.
    const fs::path conv = root / "converter";
    write_seed(conv, "tga24_topdown", 0x00, kaz::fuzz::tiny_tga(8, 8, 24, true, 1));
    write_seed(conv, "tga16_bottomup", 0x00, kaz::fuzz::tiny_tga(12, 8, 16, false, 2));
    write_seed(conv, "tga8_grey", 0x04, kaz::fuzz::tiny_tga(8, 4, 8, true, 3));
    write_seed(conv, "bmp24", 0x01, kaz::fuzz::tiny_bmp(8, 8, 24, 4));
    write_seed(conv, "bmp24_odd", 0x09, kaz::fuzz::tiny_bmp(9, 7, 24, 5));
    write_seed(conv, "bmp16", 0x11, kaz::fuzz::tiny_bmp(8, 8, 16, 6));
    write_seed(conv, "bmp8", 0x01, kaz::fuzz::tiny_bmp(4, 4, 8, 7));
    const std::string list_all = "A.BMP\r\nB.BMP\r\nC.BMP\r\nD.TGA\r\nE.TGA\r\nF.TGA\r\n";
    const std::string list_tga = "D.TGA\r\nE.TGA\r\nF.TGA\r\n";
    write_seed(conv, "list_all", 0x02, Bytes(list_all.begin(), list_all.end()));
    write_seed(conv, "list_tga", 0x82, Bytes(list_tga.begin(), list_tga.end()));
    write_seed(conv, "list_d", 0x22, Bytes(list_all.begin(), list_all.end()));

    // Player: converter streams under the option bytes, and older versions.
    std::vector<std::pair<std::string, Bytes>> streams;
    streams.emplace_back("v30_colour", convert("FRAMES.LST", Bytes(list_all.begin(), list_all.end()), " 40"));
    streams.emplace_back("v30_grey", convert("ONE.BMP", kaz::fuzz::tiny_bmp(16, 8, 24, 8), " B 40"));
    streams.emplace_back("v30_fine", convert("ONE.TGA", kaz::fuzz::tiny_tga(16, 16, 24, true, 9), " + + + 40"));
    // Version 1.1 and 2.0: plain bytes are valid symbols for 1.1; the 2.0
    // frame is random bits, which exercise its escapes.
    streams.emplace_back("v30_tall", convert("TALL.TGA", kaz::fuzz::tiny_tga(32, 1024, 8, true, 10), " 40"));
    streams.emplace_back("v11_grey", record(0x11, 1, 8, 8, Bytes(8, 0x05)));
    streams.emplace_back("v11_colour", record(0x11, 0, 8, 8, pseudo_random(40, 11)));
    streams.emplace_back("v20_colour", record(0x20, 0, 8, 8, pseudo_random(64, 12)));
    streams.emplace_back("v20_skip_then_grey",
                         [] {
                             Bytes both = record(0x20, 3, 8, 8, Bytes(4, 0));
                             const Bytes grey = record(0x20, 1, 8, 8, pseudo_random(32, 13));
                             both.insert(both.end(), grey.begin(), grey.end());
                             return both;
                         }());
    // Option byte, key script byte and card byte (player_fuzz.cpp).
    const Bytes choices[] = {{0x03, 0x00, 0x00}, {0x07, 0x00, 0x00}, {0x0B, 0x00, 0x00}, {0x0F, 0x00, 0x00},
                             {0x13, 0x00, 0x00}, {0x2B, 0x00, 0x00}, {0x43, 0x00, 0x00}, {0x83, 0x00, 0x00},
                             {0x01, 0x00, 0x00}, {0x07, 0x3B, 0x00}, {0x23, 0x40, 0x00}, {0x01, 0x80, 0x00},
                             {0x03, 0x00, 0x04}, {0x2F, 0x09, 0x05}, {0x23, 0x00, 0x0A}, {0x13, 0x00, 0x13},
                             {0x03, 0x00, 0x60}};
    for (const auto& [name, bytes] : streams) {
        if (bytes.empty()) {
            std::fprintf(stderr, "fuzz_seeds: no stream for %s\n", name.c_str());
            continue;
        }
        for (const Bytes& choice : choices) {
            write_seed(root / "player",
                       name + "_" + std::to_string(choice[0]) + "_" + std::to_string(choice[1]) + "_" +
                           std::to_string(choice[2]),
                       choice, bytes);
        }
    }
    return 0;
}
