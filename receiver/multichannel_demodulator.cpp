// The channels of one recording decoded together, and the merging of their frames.
#include "demodulator.hpp"
#include "stream_decoder.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace velmar {

using receiver::StreamDecoder;

// The channels' detectors run in step; a transmission is decoded when every channel's detector that saw its
// preamble has the samples that its decoding needs, exactly when a lone channel would decode it.
class MultiChannelDemodulator::Impl {
public:
    explicit Impl(int channels) {
        for (int c = 0; c < std::max(channels, 1); ++c) {
            channels_.push_back(std::make_unique<StreamDecoder>());
            channels_.back()->SetDecodingDeferred();
        }
    }

    void Push(std::span<const std::vector<float>> channels) {
        const std::size_t length = channels.empty() ? 0 : channels[0].size();
        for (std::size_t at = 0; at < length;) {
            std::int64_t step = static_cast<std::int64_t>(std::min<std::size_t>(length - at, kStep));
            // Stop at the sample where the next transmission can be decoded.
            const std::int64_t ready = NextGroup().second;
            const std::int64_t end = channels_[0]->End();
            if (ready > end) {
                step = std::min(step, ready - end);
            }
            const auto count = static_cast<std::size_t>(step);
            silence_.assign(count, 0.0f);
            const auto piece = [&](std::size_t c) {
                // A missing or short channel is silent.
                return c < channels.size() && channels[c].size() >= at + count
                           ? std::span(channels[c]).subspan(at, count)
                           : std::span<const float>(silence_);
            };
            // Two at a time: their input filters run side by side.
            for (std::size_t c = 0; c < channels_.size(); c += 2) {
                if (c + 1 < channels_.size()) {
                    StreamDecoder::PushTwo(*channels_[c], *channels_[c + 1], piece(c), piece(c + 1));
                } else {
                    channels_[c]->Push(piece(c));
                }
            }
            at += static_cast<std::size_t>(step);
            DecodeReady(false);
        }
    }

    void Finish() {
        for (auto& channel : channels_) {
            channel->EndDetection();
        }
        DecodeReady(true);
    }

    std::vector<DecodedFrame> TakeFrames() {
        std::vector<std::vector<DecodedFrame>> found;
        for (auto& channel : channels_) {
            found.push_back(channel->TakeFrames());
        }
        return MergeChannels(found);
    }

private:
    static constexpr std::size_t kStep = 4096;

    // The channels whose first candidate belongs to the earliest transmission pending, and the sample from which
    // all of them can be decoded (the largest int64 when none is pending).
    std::pair<std::vector<std::size_t>, std::int64_t> NextGroup() const {
        std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
        for (const auto& channel : channels_) {
            if (!channel->Pending().empty()) {
                earliest = std::min(earliest, channel->Pending().front().preambleEnd);
            }
        }
        std::vector<std::size_t> group;
        std::int64_t ready = std::numeric_limits<std::int64_t>::max();
        if (earliest == std::numeric_limits<std::int64_t>::max()) {
            return {group, ready};
        }
        std::int64_t latest = earliest;
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            const auto& pending = channels_[c]->Pending();
            if (!pending.empty() && pending.front().preambleEnd - earliest <= receiver::kSameTransmission) {
                group.push_back(c);
                latest = std::max(latest, pending.front().preambleEnd);
            }
        }
        return {group, latest + receiver::kSamplesAfter};
    }

    // Decodes every transmission whose samples are all there (all of them at the end of the stream): first on
    // the channel where its preamble stood out most, then on the next only while none gave a good check code.
    void DecodeReady(bool finishing) {
        for (;;) {
            auto [group, ready] = NextGroup();
            if (group.empty() || (!finishing && channels_[0]->End() < ready)) {
                return;
            }
            std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
                return channels_[a]->Pending().front().strength > channels_[b]->Pending().front().strength;
            });
            std::int64_t endSample = 0;
            bool good = false;
            std::size_t tried = 0;
            for (const std::size_t c : group) {
                if (good) {
                    channels_[c]->SkipFirst(endSample);
                } else {
                    good = channels_[c]->DecodeFirst(endSample);
                    ++tried;
                }
            }
            // The channels that failed before learn where the transmission ended, as the others do: what they
            // hold of its closing tone is not a new one.
            for (std::size_t i = 0; good && i + 1 < tried; ++i) {
                channels_[group[i]]->SkipTo(endSample);
            }
        }
    }

    std::vector<std::unique_ptr<StreamDecoder>> channels_;
    std::vector<float> silence_;
};

MultiChannelDemodulator::MultiChannelDemodulator(int channels) : impl_(std::make_unique<Impl>(channels)) {}
MultiChannelDemodulator::~MultiChannelDemodulator() = default;
void MultiChannelDemodulator::Push(std::span<const std::vector<float>> channels) {
    impl_->Push(channels);
}
void MultiChannelDemodulator::Finish() {
    impl_->Finish();
}
std::vector<DecodedFrame> MultiChannelDemodulator::TakeFrames() {
    return impl_->TakeFrames();
}

std::vector<DecodedFrame> MergeChannels(const std::vector<std::vector<DecodedFrame>>& channels) {
    std::vector<DecodedFrame> all;
    for (const auto& frames : channels) {
        all.insert(all.end(), frames.begin(), frames.end());
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const DecodedFrame& a, const DecodedFrame& b) { return a.time < b.time; });
    const auto better = [](const DecodedFrame& a, const DecodedFrame& b) {
        if (a.checkGood != b.checkGood) {
            return a.checkGood;
        }
        if (a.symbolsReceived != b.symbolsReceived) {
            return a.symbolsReceived > b.symbolsReceived;
        }
        return a.esN0Db > b.esN0Db;
    };
    std::vector<DecodedFrame> merged;
    for (const DecodedFrame& frame : all) {
        if (!merged.empty() && frame.time - merged.back().time < receiver::kSameTransmissionSeconds) {
            if (better(frame, merged.back())) {
                merged.back() = frame;
            }
            continue;
        }
        merged.push_back(frame);
    }
    return merged;
}

} // namespace velmar
