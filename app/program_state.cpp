// The program's run-long state, with ALSA's device and the steady clock unless others are given.
#include "program_state.hpp"

#include "alsa_output.hpp"

namespace velmar {

ProgramState::ProgramState(std::unique_ptr<SoundOutput> soundOutput, std::unique_ptr<Clock> programClock)
    : output(soundOutput ? std::move(soundOutput) : std::make_unique<AlsaOutput>()),
      clock(programClock ? std::move(programClock) : std::make_unique<SteadyClock>()), beeper(*output),
      speaker(beeper, ports, *clock) {}

void ProgramState::OpenSoundEarly() {
    if (auto* alsa = dynamic_cast<AlsaOutput*>(output.get())) {
        try {
            alsa->Open();
        } catch (const SoundError&) {
        }
    }
}

} // namespace velmar
