// The sound devices an operator can choose from: ALSA's device hints and the sinks or sources of a PulseAudio or
// PipeWire server, each by the name ALSA opens it with.
#pragma once

#include <string>
#include <vector>

namespace velmar {

enum class SoundDirection { Playback, Capture };

struct SoundDevice {
    std::string name;        // what snd_pcm_open takes: "default", "pulse:alsa_output.usb-...", "plughw:CARD=U0x,DEV=0"
    std::string description; // one line for a person: "USB Audio Device, USB Audio"
    bool operator==(const SoundDevice&) const = default;
};

// "default" first, then the sound server ("pulse", "pipewire") and each of its sinks (playback) or sources
// (capture) as "pulse:NAME", then each card by its name ("sysdefault:CARD=..." and "plughw:CARD=...,DEV=..."), each
// name once. Asking the sound server waits at most about a second; without one its part is left out. Never
// throws: what cannot be listed is not listed. Where the sound server's client library cannot be loaded, its part
// is left out and serverProblem, if given, says why (a server that does not answer leaves it empty).
std::vector<SoundDevice> ListSoundDevices(SoundDirection direction = SoundDirection::Playback,
                                          std::string* serverProblem = nullptr);

} // namespace velmar
