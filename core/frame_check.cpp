// The frame's check code.
#include "frame_check.hpp"

#include "number_text.hpp"

namespace velmar {

std::uint16_t Crc16CcittFalse(std::span<const std::uint8_t> bytes, std::vector<std::string>* listing) {
    // Each byte is xored into the high half of the code. Each of eight shifts then xors in 0x1021
    // when a 1 bit falls out of the top.
    std::uint16_t code = 0xFFFF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        code = static_cast<std::uint16_t>(code ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            code = (code & 0x8000u) != 0 ? static_cast<std::uint16_t>((code << 1) ^ 0x1021u)
                                         : static_cast<std::uint16_t>(code << 1);
        }
        // One line per byte shows the running code, so the last line equals the returned value. A
        // null listing skips this.
        if (listing != nullptr) {
            listing->push_back(PaddedDecimal(static_cast<std::int32_t>(i), 2) + "  " + HexOfWord(code));
        }
    }
    return code;
}

CheckCode FrameCheckCode(const Frame& frame) {
    CheckCode result;
    result.listing.reserve(14);
    // Only bytes 0..13 are covered, so the code stored in bytes 14 and 15 cannot affect itself.
    // The reserve of 14 matches one line per byte.
    result.code = Crc16CcittFalse(std::span(frame).first(14), &result.listing);
    return result;
}

} // namespace velmar
