// Frame assembly from the panel values, and the listings of the frame and of the transmit array.
#include "frame.hpp"

#include "frame_check.hpp"
#include "number_text.hpp"

#include <algorithm>
#include <stdexcept>

namespace velmar {

// Durations of group 10 are limited to 25 s: one frame byte carries ten times the duration.
const std::array<ParameterInfo, 12> kParameters{{
    {1, 1, 2, 0, 1, 100, 1, 5, "vox-threshold", "VOX trigger threshold", "tens of millivolts of full signal swing"},
    {2, 2, 3, 0, 1, 64, 1, 1, "tx-on-delay", "delay before transmission is switched on", "hundreds of milliseconds"},
    {3, 3, 4, 0, 0, 255, 1, 30, "tx-off-delay", "delay before transmission is switched off",
     "hundreds of milliseconds"},
    {4, 4, 5, 0, 1, 64, 1, 1, "min-pause", "minimum pause between transmissions", "hundreds of milliseconds"},
    {5, 5, 6, 5, 5, 255, 2, 60, "max-tx-time", "maximum transmission time", "seconds"},
    {6, 6, 7, 6, 0, 64, 1, 60, "pause-enter", "time to enter the PAUSE state", "seconds"},
    {7, 7, 8, 0, 5, 255, 2, 20, "pause-exit", "time to leave the PAUSE state", "hundreds of milliseconds"},
    {8, 8, 9, 8, 1, 255, 2, 50, "max-active", "maximum activity time", "minutes"},
    {9, 9, 10, 9, 300, 1900, 50, 1750, "open-tone", "frequency of the opening tone", "hertz"},
    {10, 10, 11, 10, 2, 25, 2, 2, "ptt1", "duration of the first PTT press", "seconds"},
    {10, 11, 12, 0, 2, 25, 2, 3, "ptt-pause", "duration of the pause between the presses", "seconds"},
    {10, 12, 13, 0, 2, 25, 2, 4, "ptt2", "duration of the second PTT press", "seconds"},
}};

std::uint8_t StoredByte(const ParameterInfo& parameter, std::int32_t panelValue) {
    // Clamping comes before scaling, so every byte stays in 0..255. A duration of 30 s is clamped
    // to 25 and stored as 250, and an opening tone of 1900 Hz becomes 190.
    const std::int32_t value = std::clamp(panelValue, parameter.minValue, parameter.maxValue);
    // The cases are parameter numbers: 9 is the opening tone, and 10..12 are the three durations.
    switch (parameter.number) {
    case 9:
        return static_cast<std::uint8_t>(value / 10);
    case 10:
    case 11:
    case 12:
        return static_cast<std::uint8_t>(value * 10);
    default:
        return static_cast<std::uint8_t>(value);
    }
}

PanelValues PanelValues::StartValues() {
    // The gates keep their default of all ticked.
    PanelValues panel;
    for (const ParameterInfo& parameter : kParameters) {
        panel.Value(parameter.number) = parameter.startValue;
    }
    return panel;
}

namespace {

std::size_t GateIndex(int group) {
    // A group's position in kGateGroups is also its index in gates. For example, group 9 maps to
    // index 3.
    const auto* found = std::find(kGateGroups.begin(), kGateGroups.end(), group);
    if (found == kGateGroups.end()) {
        throw std::out_of_range("no enabling check box in group " + std::to_string(group));
    }
    return static_cast<std::size_t>(found - kGateGroups.begin());
}

} // namespace

bool PanelValues::Gate(int group) const {
    // Group 0 returns before GateIndex runs, so ungated parameters never throw.
    return group == 0 || gates[GateIndex(group)];
}

void PanelValues::SetGate(int group, bool ticked) {
    gates[GateIndex(group)] = ticked;
}

AssembledFrame AssembleFrame(const PanelValues& panel) {
    AssembledFrame assembled;
    Frame& frame = assembled.frame;
    // Bytes 0 and 1 always hold 1 and 2. They are covered by the check code like the parameter
    // bytes.
    frame[0] = 1;
    frame[1] = 2;
    // Each parameter writes only its own frameByte (2..13). Bytes 14 and 15 are left for the check
    // code.
    for (const ParameterInfo& parameter : kParameters) {
        // A cleared check box forces the byte to 0 without reading the spin edit.
        const bool allowed = panel.Gate(parameter.gate);
        frame[static_cast<std::size_t>(parameter.frameByte)] =
            allowed ? StoredByte(parameter, panel.Value(parameter.number)) : std::uint8_t{0};
    }

    FrameListings& listings = assembled.listings;
    // The code must be computed only after bytes 0..13 are final. It is stored high byte first, so
    // 0x1234 puts 0x12 in byte 14 and 0x34 in byte 15.
    CheckCode check = FrameCheckCode(frame);
    frame[14] = static_cast<std::uint8_t>((check.code >> 8) & 0xFFu);
    frame[15] = static_cast<std::uint8_t>(check.code & 0xFFu);
    listings.checkCode = std::move(check.listing);

    // This listing covers only these eight byte indices, not all twelve parameter bytes.
    for (const std::size_t index : {2, 3, 4, 5, 8, 9, 10, 11}) {
        listings.parameters.push_back(PaddedDecimal(static_cast<std::int32_t>(index), 2) + " - " +
                                      PaddedDecimal(frame[index], 3));
    }
    // The frame listing includes bytes 14 and 15, so it shows the check code just stored.
    for (std::size_t index = 0; index < kFrameSize; ++index) {
        listings.frame.push_back(PaddedDecimal(static_cast<std::int32_t>(index), 2) + " " +
                                 PaddedDecimal(frame[index], 4));
    }
    return assembled;
}

FrameListings AssembleFrame(TransmitArray& transmitArray, const PanelValues& panel) {
    AssembledFrame assembled = AssembleFrame(panel);
    // Only the 16 frame bytes are copied, so bytes 16..20 keep whatever they held.
    std::copy(assembled.frame.begin(), assembled.frame.end(), transmitArray.begin());
    return std::move(assembled.listings);
}

std::vector<std::string> ArrayDump(const TransmitArray& transmitArray) {
    std::vector<std::string> lines;
    lines.reserve(transmitArray.size());
    for (std::size_t index = 0; index < transmitArray.size(); ++index) {
        // One line per array byte, 21 in all: the index at width 3, then the byte in hex.
        lines.push_back(PaddedDecimal(static_cast<std::int32_t>(index), 3) + "  " + HexOfByte(transmitArray[index]));
    }
    return lines;
}

Frame FrameOf(const TransmitArray& transmitArray) {
    Frame frame{};
    // Bytes 16..20 are left out.
    std::copy_n(transmitArray.begin(), kFrameSize, frame.begin());
    return frame;
}

std::string HexLine(std::span<const std::uint8_t> bytes) {
    std::string line;
    for (const std::uint8_t byte : bytes) {
        // A space goes only between bytes, so an empty span gives an empty string.
        if (!line.empty()) {
            line += ' ';
        }
        line += HexOfByte(byte);
    }
    return line;
}

} // namespace velmar
