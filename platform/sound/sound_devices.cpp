// Listing sound devices from ALSA's device hints and from the PulseAudio (or PipeWire) server's sinks and sources,
// the latter through libpulse, loaded on the first listing.
#include "sound_devices.hpp"

#include "pulse_calls.hpp"
#include "shared_library.hpp"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace velmar {

namespace {

std::string TakeHint(void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    if (value == nullptr) {
        return {};
    }
    std::string text = value;
    std::free(value);
    return text;
}

// "Card, Device\nDefault Audio Device" becomes "Card, Device (Default Audio Device)".
std::string OneLine(std::string text) {
    // Only the first newline becomes the parenthesis; any later newline turns into a space, so
    // "A\nB\nC" gives "A (B C)". Text without a newline comes back unchanged.
    const auto newline = text.find('\n');
    if (newline != std::string::npos) {
        text = text.substr(0, newline) + " (" + text.substr(newline + 1) + ")";
        std::replace(text.begin(), text.end(), '\n', ' ');
    }
    return text;
}

bool Wanted(const std::string& name) {
    // The plain plugins (rate converters, mixers, null) make no sense as a destination of the signal; the card
    // entries other than the card's default and its converting device address the same hardware once more.
    return name == "pulse" || name == "pipewire" || name == "jack" || name.starts_with("sysdefault:") ||
           name.starts_with("plughw:");
}

void AddAlsaHints(std::vector<SoundDevice>& devices, SoundDirection direction) {
    void** hints = nullptr;
    // Card -1 asks ALSA for the hints of every card. If this fails, the list is left as it was, so
    // ALSA's part is simply missing from the result.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) {
        return;
    }
    // A hint with no IOID gives an empty string, which never equals the unwanted direction. Such a
    // device, usable both ways, is therefore kept for playback and for capture.
    const char* unwanted = direction == SoundDirection::Playback ? "Input" : "Output";
    for (void** hint = hints; *hint != nullptr; ++hint) {
        const std::string name = TakeHint(*hint, "NAME");
        if (name.empty() || TakeHint(*hint, "IOID") == unwanted || !Wanted(name)) {
            continue;
        }
        devices.push_back({name, OneLine(TakeHint(*hint, "DESC"))});
    }
    // The hint array is freed only after the loop. Every field was copied out by TakeHint, so the
    // pushed devices outlive the array.
    snd_device_name_free_hint(hints);
}

// With these deleters, every early return in ServerDevices frees the loop and context. A context
// is disconnected before its reference is dropped.
struct MainloopDeleter {
    void operator()(pa_mainloop* loop) const { Pulse().mainloopFree(loop); }
};
struct ContextDeleter {
    void operator()(pa_context* context) const {
        Pulse().contextDisconnect(context);
        Pulse().contextUnref(context);
    }
};

// Shared between the list callback (through its void* argument) and the wait predicate in
// RunUntil. done is set by the end marker, and also when no info arrives.
struct ServerQuery {
    std::vector<SoundDevice> found;
    bool done = false;
};

// Called once per sink or source, then once more with eol set. The "pulse:" prefix makes ALSA's
// pulse plugin open that sink or source, and the description falls back to the name.
template <typename Info> void Collect(pa_context*, const Info* info, int eol, void* data) {
    auto* query = static_cast<ServerQuery*>(data);
    if (eol != 0 || info == nullptr) {
        query->done = true;
        return;
    }
    query->found.push_back(
        {std::string("pulse:") + info->name, info->description != nullptr ? info->description : info->name});
}

// Runs the loop until done() or the deadline; false at the deadline.
template <typename Done> bool RunUntil(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline, Done done) {
    // An iteration with timeout 0 never blocks, and a negative result means the loop quit or
    // failed. The poll is capped at 20000 µs, so the deadline is checked about every 20 ms even
    // when the server is silent.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline || Pulse().mainloopIterate(loop, 0, nullptr) < 0) {
            return false;
        }
        Pulse().mainloopPrepare(loop, 20000);
        Pulse().mainloopPoll(loop);
        Pulse().mainloopDispatch(loop);
    }
    return true;
}

std::vector<SoundDevice> ServerDevices(SoundDirection direction, std::string* serverProblem) {
    try {
        // Loads libpulse on first use. Only a library that cannot be loaded fills serverProblem;
        // every other failure below returns an empty list and leaves serverProblem as it was.
        Pulse();
    } catch (const MissingLibrary& missing) {
        if (serverProblem != nullptr) {
            *serverProblem = missing.what();
        }
        return {};
    }
    // One deadline covers both connecting and listing, so the whole query takes about a second at
    // most, plus one 20 ms poll.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::unique_ptr<pa_mainloop, MainloopDeleter> loop(Pulse().mainloopNew());
    if (!loop) {
        return {};
    }
    // Declared after the loop, so it is destroyed first: the context is disconnected while the
    // loop it was made on still exists.
    std::unique_ptr<pa_context, ContextDeleter> context(
        Pulse().contextNew(Pulse().mainloopGetApi(loop.get()), "velmar device list"));
    // With NOAUTOSPAWN, no server is started just to list devices. A missing server makes the
    // connect fail or end in a failed state.
    if (!context || Pulse().contextConnect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return {};
    }
    const auto settled = [&] {
        const pa_context_state_t state = Pulse().contextGetState(context.get());
        // Stops waiting at READY or at any failed or terminated state; the state is checked again
        // after the wait to tell these apart.
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!RunUntil(loop.get(), deadline, settled) || Pulse().contextGetState(context.get()) != PA_CONTEXT_READY) {
        return {};
    }
    ServerQuery query;
    // The callback writes into query on this stack frame. The operation is cancelled before
    // returning, so no later callback can reach it.
    pa_operation* operation = direction == SoundDirection::Playback
                                  ? Pulse().contextGetSinkInfoList(context.get(), Collect<pa_sink_info>, &query)
                                  : Pulse().contextGetSourceInfoList(context.get(), Collect<pa_source_info>, &query);
    if (operation == nullptr) {
        return {};
    }
    const bool complete = RunUntil(loop.get(), deadline, [&] { return query.done; });
    Pulse().operationCancel(operation);
    Pulse().operationUnref(operation);
    // A listing cut off by the deadline gives nothing rather than a partial list.
    return complete ? query.found : std::vector<SoundDevice>{};
}

} // namespace

std::vector<SoundDevice> ListSoundDevices(SoundDirection direction, std::string* serverProblem) {
    // "default" comes first, and the first occurrence of a name is the one kept, so it stays
    // first.
    std::vector<SoundDevice> devices{{"default", "the system's default device"}};
    std::vector<SoundDevice> alsa;
    AddAlsaHints(alsa, direction);
    // The sound server first, then its sinks or sources, then the cards.
    for (const SoundDevice& device : alsa) {
        if (device.name == "pulse" || device.name == "pipewire") {
            devices.push_back(device);
        }
    }
    for (SoundDevice& device : ServerDevices(direction, serverProblem)) {
        devices.push_back(std::move(device));
    }
    for (const SoundDevice& device : alsa) {
        if (device.name != "pulse" && device.name != "pipewire") {
            devices.push_back(device);
        }
    }
    // Each name once: a configuration may hint the same device twice.
    std::vector<SoundDevice> unique;
    for (SoundDevice& device : devices) {
        // Keeps the first entry of each name and the order of the rest. For example, a second
        // "pulse" hint is dropped while the one placed before the server's sinks stays.
        if (std::none_of(unique.begin(), unique.end(), [&](const SoundDevice& d) { return d.name == device.name; })) {
            unique.push_back(std::move(device));
        }
    }
    return unique;
}

} // namespace velmar
