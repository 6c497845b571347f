// The VESA mode information block (INT 10h AX=4F01h), with the VBE 1.2 field names.
#pragma once

#include <cstdint>

namespace kaz::platform {

struct ModeInfoBlock {
    uint16_t ModeAttributes = 0;
    uint8_t WinAAttributes = 0;
    uint8_t WinBAttributes = 0;
    uint16_t WinGranularity = 0;  // KB
    uint16_t WinSize = 0;         // KB
    uint16_t WinASegment = 0;
    uint16_t WinBSegment = 0;
    uint32_t WinFuncPtr = 0;
    uint16_t BytesPerScanLine = 0;
    uint16_t XResolution = 0;
    uint16_t YResolution = 0;
    uint8_t XCharSize = 0;
    uint8_t YCharSize = 0;
    uint8_t NumberOfPlanes = 0;
    uint8_t BitsPerPixel = 0;
    uint8_t NumberOfBanks = 0;
    uint8_t MemoryModel = 0;
    uint8_t BankSize = 0;
    uint8_t NumberOfImagePages = 0;  // pages beyond the first that fit in memory
    uint8_t Reserved = 1;
};

}  // namespace kaz::platform
