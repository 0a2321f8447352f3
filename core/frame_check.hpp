// The frame's 16-bit check code (CRC-16/CCITT-FALSE) and its listing of the running code.
#pragma once

#include "frame.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmar {

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, no reflection, no final xor. With a listing, one line
// per byte: the index at width 2, two spaces, the running code as four hex digits.
std::uint16_t Crc16CcittFalse(std::span<const std::uint8_t> bytes, std::vector<std::string>* listing = nullptr);

struct CheckCode {
    std::uint16_t code = 0;
    std::vector<std::string> listing; // fourteen lines, the last one showing the code
};

// The code of a frame's bytes 0..13 with its listing; whatever follows them has no influence. The caller stores it
// in bytes 14 and 15, high byte first.
CheckCode FrameCheckCode(const Frame& frame);

} // namespace velmar
