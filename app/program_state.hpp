// The program's run-long state: the transmit array, the synthesizer, the sound output and the trainer's speaker.
#pragma once

#include "frame.hpp"
#include "sound_output.hpp"
#include "speaker.hpp"
#include "synthesizer.hpp"
#include "system_tone.hpp"

#include <memory>

namespace velmar {

struct ProgramState {
    // Without arguments: ALSA's device (VELMAR_ALSA_DEVICE, else "default") and the steady clock. Tests hand in a
    // capturing output and a stepped clock.
    explicit ProgramState(std::unique_ptr<SoundOutput> soundOutput = {}, std::unique_ptr<Clock> programClock = {});
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    // Connects the sound device ahead of the first output: through PulseAudio the first sound of a fresh
    // connection can wait up to 2 s. A missing device is left for playback to skip.
    void OpenSoundEarly();

    TransmitArray transmitArray = InitialTransmitArray(); // bytes 14 and 15 start as 238 and 255
    Synthesizer synthesizer;                              // SignalBuf, SignalCount; FilterAlpha starts at 0.2
    std::unique_ptr<SoundOutput> output;                  // "_qq.wav" and the trainer's tones
    std::unique_ptr<Clock> clock;                         // the trainer's time and the wait at the end of a run
    SoundBeeper beeper;
    RecordingPorts ports;
    Speaker speaker; // Tone, BusyDelay and SoundOn (true from the start)
};

} // namespace velmar
