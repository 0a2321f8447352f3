// The program's run-long state, with ALSA's device and the steady clock unless others are given.
#include "program_state.hpp"

#include "alsa_output.hpp"

namespace velmar {

ProgramState::ProgramState(std::unique_ptr<SoundOutput> soundOutput, std::unique_ptr<Clock> programClock)
    : output(soundOutput ? std::move(soundOutput) : std::make_unique<AlsaOutput>()), sound(*output),
      clock(programClock ? std::move(programClock) : std::make_unique<SteadyClock>()),
      streamBeeper(dynamic_cast<AlsaOutput*>(output.get()) != nullptr ? std::make_unique<StreamBeeper>() : nullptr),
      beeper(sound), speaker(streamBeeper ? static_cast<Beeper&>(*streamBeeper) : beeper, ports, *clock) {}

void ProgramState::SetSound(const std::string& device, double levelDb) {
    if (auto* alsa = dynamic_cast<AlsaOutput*>(output.get())) {
        alsa->SetDevice(device);
    }
    sound.SetLevelDb(levelDb);
}

} // namespace velmar
