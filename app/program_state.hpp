// The program's run-long state: the transmit array, the synthesizer, the sound output and the trainer's speaker.
#pragma once

#include "frame.hpp"
#include "sound_output.hpp"
#include "speaker.hpp"
#include "stream_beeper.hpp"
#include "synthesizer.hpp"
#include "system_tone.hpp"

#include <memory>
#include <string>

namespace velmar {

struct ProgramState {
    // Without arguments: ALSA's device (VELMAR_ALSA_DEVICE, else "default") and the steady clock. Tests hand in a
    // capturing output and a stepped clock.
    explicit ProgramState(std::unique_ptr<SoundOutput> soundOutput = {}, std::unique_ptr<Clock> programClock = {});
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    // The device and the level of what is played from now on. The device counts for ALSA's output only (a test's
    // output stays what it is); an open stream of another device is closed.
    void SetSound(const std::string& device, double levelDb);

    TransmitArray transmitArray = InitialTransmitArray(); // bytes 14 and 15 start as 238 and 255
    Synthesizer synthesizer;                              // phase and filter; the filter's alpha starts at 0.2
    Signal lastSignal; // the run of the last output: what "_qq.wav" holds before its silence, and what was played
    std::unique_ptr<SoundOutput> output; // the device: opened by a play, let go by Release
    LevelOutput sound;                   // "_qq.wav", the test tone and the trainer's tones, at the level
    std::unique_ptr<Clock> clock;        // the trainer's time and the wait at the end of a run
    // With ALSA's output: the trainer's beeps, on a stream of their own that a run keeps open (started and stopped
    // by the trainer page). With another output (a test's) there is none, and the beeps play through `sound`.
    std::unique_ptr<StreamBeeper> streamBeeper;
    SoundBeeper beeper;
    RecordingPorts ports;
    Speaker speaker; // the trainer's tones and waits (sound on from the start), through streamBeeper if any
};

} // namespace velmar
