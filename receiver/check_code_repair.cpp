// Check-code-aided repair.
#include "check_code_repair.hpp"

#include "frame_fields.hpp"
#include "synthesizer.hpp"

#include <algorithm>

namespace velmar::receiver {

std::vector<Alternative> LeastCertain(std::vector<Alternative> alternatives) {
    // The sort is stable, so alternatives of equal margin keep their given order.
    std::stable_sort(alternatives.begin(), alternatives.end(),
                     [](const Alternative& x, const Alternative& y) { return x.margin < y.margin; });
    std::vector<Alternative> distinct;
    for (Alternative& alternative : alternatives) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const Alternative& other) {
            return other.path.symbols == alternative.path.symbols;
        });
        if (!seen) {
            distinct.push_back(std::move(alternative));
        }
        // This is checked after each alternative, so at most kRepairSingles distinct sequences are
        // kept and the rest are not looked at.
        if (distinct.size() == kRepairSingles) {
            break;
        }
    }
    return distinct;
}

RepairOutcome RepairByCheckCode(const std::vector<std::uint8_t>& symbols, const std::vector<Alternative>& distinct,
                                Repair repair) {
    RepairOutcome outcome;
    // Every try counts in tried, even one whose symbols make no frame; a fit fills frame and
    // symbols and counts the positions, over kSymbolCount, that differ from the decision.
    auto tryCandidate = [&](const std::vector<std::uint8_t>& candidateSymbols) {
        ++outcome.tried;
        const auto candidateFrame = FrameFromSymbols(candidateSymbols);
        if (!candidateFrame || !CheckCodeGood(*candidateFrame)) {
            return false;
        }
        outcome.frame = *candidateFrame;
        outcome.symbols = candidateSymbols;
        outcome.changed = 0;
        for (int j = 0; j < kSymbolCount; ++j) {
            outcome.changed += candidateSymbols[static_cast<std::size_t>(j)] != symbols[static_cast<std::size_t>(j)];
        }
        return true;
    };
    // Singles are tried in least-certain order, and the first that fits is returned.
    for (const Alternative& alternative : distinct) {
        if (tryCandidate(alternative.path.symbols)) {
            return outcome;
        }
    }
    // Only kFull tries pairs, taken from the first kRepairPairsFrom singles.
    const std::size_t pairsFrom =
        repair == Repair::kFull ? std::min<std::size_t>(distinct.size(), kRepairPairsFrom) : 0;
    for (std::size_t i = 0; i < pairsFrom; ++i) {
        for (std::size_t j = i + 1; j < pairsFrom; ++j) {
            // x is the one whose changes begin first.
            const Alternative& x = distinct[i].firstDiff < distinct[j].firstDiff ? distinct[i] : distinct[j];
            const Alternative& y = distinct[i].firstDiff < distinct[j].firstDiff ? distinct[j] : distinct[i];
            // For example, x changing 3..5 and y starting at 6 touch and are skipped; y starting
            // at 7 is joined.
            if (x.lastDiff + 1 >= y.firstDiff) {
                continue; // overlapping or touching changes cannot be joined into one valid path
            }
            // The joined path is the decision with only each alternative's changed span copied in.
            std::vector<std::uint8_t> joined = symbols;
            std::copy(x.path.symbols.begin() + x.firstDiff, x.path.symbols.begin() + x.lastDiff + 1,
                      joined.begin() + x.firstDiff);
            std::copy(y.path.symbols.begin() + y.firstDiff, y.path.symbols.begin() + y.lastDiff + 1,
                      joined.begin() + y.firstDiff);
            if (tryCandidate(joined)) {
                return outcome;
            }
        }
    }
    // When nothing fitted, frame stays empty and tried tells how many sequences were attempted.
    return outcome;
}

} // namespace velmar::receiver
