// The sequence detection's branchless choice of predecessors against the plain one-by-one comparison.
#include "sequence_detector.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace velmar::receiver {
namespace {

// The choice written plainly: the first predecessor with the highest score less penalty wins; none above
// impossible leaves code 0.
void ChooseBestPlainly(std::span<const Predecessor> predecessors, const float* metric, int width, float* out,
                       std::uint8_t* codes) {
    for (int i = 0; i < width; ++i) {
        float best = kImpossible;
        int code = 0;
        for (const Predecessor& p : predecessors) {
            const float candidate = p.scores[i] - p.penalty;
            if (candidate > best) {
                best = candidate;
                code = p.code;
            }
        }
        out[i] = best + metric[i];
        codes[i] = static_cast<std::uint8_t>(code);
    }
}

TEST(SequenceDetector, BranchlessChoiceEqualsThePlainOne) {
    std::mt19937_64 random(9);
    // Scores from a small set, so that ties (the first must win) and impossible entries are common.
    const float values[] = {kImpossible, -3.5f, -1.0f, 0.0f, 0.0f, 2.0f, 2.0f, 7.25f};
    std::uniform_int_distribution<int> pick(0, 7);
    for (int trial = 0; trial < 400; ++trial) {
        // Widths below, at and past the eight starts done at a time, with the one-by-one rest.
        const int width = 1 + trial % 37;
        const int count = 1 + trial % 6;
        std::vector<std::vector<float>> scores(static_cast<std::size_t>(count));
        std::vector<Predecessor> predecessors;
        for (int p = 0; p < count; ++p) {
            auto& row = scores[static_cast<std::size_t>(p)];
            for (int i = 0; i < width; ++i) {
                row.push_back(values[pick(random)]);
            }
            const int slack = p % 3 - 1;
            predecessors.push_back({row.data(), slack == 0 ? 0.0f : kSlackPenalty, (p / 3) * 3 + slack + 1});
        }
        std::vector<float> metric;
        for (int i = 0; i < width; ++i) {
            metric.push_back(values[pick(random)] * 0.5f);
        }
        std::vector<float> out(static_cast<std::size_t>(width));
        std::vector<std::uint8_t> codes(static_cast<std::size_t>(width), 99);
        std::vector<float> plainOut(static_cast<std::size_t>(width));
        std::vector<std::uint8_t> plainCodes(static_cast<std::size_t>(width), 99);
        ChooseBest(predecessors, metric.data(), width, out.data(), codes.data());
        ChooseBestPlainly(predecessors, metric.data(), width, plainOut.data(), plainCodes.data());
        SCOPED_TRACE("width " + std::to_string(width) + ", predecessors " + std::to_string(count));
        ASSERT_EQ(codes, plainCodes);
        for (int i = 0; i < width; ++i) {
            // Bit for bit, impossible included (-inf + a finite metric is -inf).
            ASSERT_EQ(
                std::memcmp(&out[static_cast<std::size_t>(i)], &plainOut[static_cast<std::size_t>(i)], sizeof(float)),
                0)
                << "start " << i << ": " << out[static_cast<std::size_t>(i)] << " against "
                << plainOut[static_cast<std::size_t>(i)];
        }
    }
}

} // namespace
} // namespace velmar::receiver
