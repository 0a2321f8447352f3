// Reads its standard input to the end, then appends to the file named by its argument when the first and the
// last bytes came (steady clock, nanoseconds) and how many came: a sound output with timestamps for the tests,
// fed by ALSA's file plugin.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    static char buffer[65536];
    std::int64_t first = -1;
    std::int64_t last = -1;
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        const std::int64_t now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        if (first < 0) {
            first = now;
        }
        last = now;
        total += static_cast<std::uint64_t>(got);
    }
    std::ofstream(argv[1], std::ios::app) << first << ' ' << last << ' ' << total << '\n';
    return 0;
}
