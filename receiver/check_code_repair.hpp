// Check-code-aided repair: the least certain alternatives of a decision tried alone, then pairs of separate ones,
// until one fits the check code.
#pragma once

#include "frame.hpp"
#include "sequence_detector.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace velmar::receiver {

enum class Repair {
    kNone,
    kSingles, // each alternative alone
    kFull,    // alone, then pairs
};

// The alternatives by margin, least certain first, each sequence once, at most kRepairSingles of them.
std::vector<Alternative> LeastCertain(std::vector<Alternative> alternatives);

struct RepairOutcome {
    int tried = 0; // sequences tried
    // The first that fitted: its frame, its symbols and how many of them differ from the decision's.
    std::optional<Frame> frame;
    std::vector<std::uint8_t> symbols;
    int changed = 0;
};

// Tries `distinct` (from LeastCertain) on the decision `symbols` as `repair` allows.
RepairOutcome RepairByCheckCode(const std::vector<std::uint8_t>& symbols, const std::vector<Alternative>& distinct,
                                Repair repair);

} // namespace velmar::receiver
