// An open file descriptor that is closed on every way out.
#include "descriptor.hpp"

#include <unistd.h>

namespace velmar {

int Descriptor::Close() noexcept {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 ? ::close(fd) : 0;
}

void Descriptor::Reset() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace velmar
