// A clock for tests that moves only when told to, or by what a sleep asks for.
#pragma once

#include "speaker.hpp"

#include <chrono>

namespace velmar::test {

class SteppedClock : public Clock {
public:
    std::chrono::steady_clock::time_point Now() override {
        ++readings;
        return now;
    }
    void SleepFor(std::chrono::nanoseconds duration) override {
        now += duration;
        slept += duration;
    }
    void Set(std::chrono::nanoseconds sinceOrigin) { now = origin + sinceOrigin; }

    // An arbitrary origin far from zero, so nothing depends on the clock starting at 0.
    const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::time_point(std::chrono::hours(30));
    std::chrono::steady_clock::time_point now = origin;
    std::chrono::nanoseconds slept{0};
    int readings = 0;
};

} // namespace velmar::test
