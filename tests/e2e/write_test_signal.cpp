// Writes test recordings for the end-to-end tests: the signal of any 16 bytes (check code right or wrong),
// or silence, as 16-bit mono WAVE at 16000 samples per second.
#include "frame.hpp"
#include "output_file.hpp"
#include "synthesizer.hpp"
#include "wave_file.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace velmar;
    if (argc != 3) {
        std::cerr << "usage: write_test_signal silence|HEX32 OUT.wav\n";
        return 2;
    }
    const std::string what = argv[1];
    Synthesizer synth;
    std::vector<std::int16_t> run;
    if (what != "silence") {
        if (what.size() != 32) {
            std::cerr << "expected 32 hex digits\n";
            return 2;
        }
        Frame frame{};
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<std::uint8_t>(std::stoul(what.substr(2 * i, 2), nullptr, 16));
        }
        run = synth.Synthesize(frame, true).samples;
    }
    // The constant header and 78768 samples, as the tool itself writes them.
    OutputFile file(argv[2]);
    file.Write(std::span<const std::byte>(WaveFileBytes(run)));
    file.Close();
    return 0;
}
