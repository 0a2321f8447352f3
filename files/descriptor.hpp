// An open file descriptor that is closed on every way out.
#pragma once

#include <utility>

namespace velmar {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }

    // Closes the descriptor and returns what close() returned: 0, or -1 with errno set (deferred write errors
    // are reported here). The descriptor is closed either way.
    int Close() noexcept;

private:
    void Reset() noexcept;

    int fd_ = -1;
};

} // namespace velmar
