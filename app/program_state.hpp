// The program's run-long state: the transmit array, the synthesizer and the sound switch, created once at start.
#pragma once

#include "frame.hpp"
#include "synthesizer.hpp"

namespace velmar {

struct ProgramState {
    TransmitArray MasPer = InitialMasPer(); // bytes 14 and 15 start as 238 and 255
    Synthesizer synthesizer;                // SignalBuf, SignalCount; FilterAlpha starts at 0.2
    bool SoundOn = true;                    // the trainer's tones
};

} // namespace velmar
