// Watching one sink of the PulseAudio (or PipeWire) server for its removal while a sound plays on it.
#pragma once

#include <functional>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;

namespace velmar {

// Watches the named sink from a thread of its own, from construction to destruction. When the server removes the
// sink (or it is not there when first looked up), onRemoved is called once, on that thread. Nothing blocks: the
// connection is made while the sound already plays, and a server that cannot be reached leaves the sink unwatched.
// A server that goes away is no removal: the stream on it fails by itself.
class SinkWatcher {
public:
    SinkWatcher(std::string sink, std::function<void()> onRemoved);
    ~SinkWatcher();
    SinkWatcher(const SinkWatcher&) = delete;
    SinkWatcher& operator=(const SinkWatcher&) = delete;

    // The sink a device name of ALSA's pulse plugin ("pulse:SINK") plays on; empty for any other device.
    static std::string SinkOfDevice(const std::string& device);

private:
    static void OnState(pa_context* context, void* self);
    void Removed();

    std::string sink_;
    std::function<void()> onRemoved_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    long long index_ = -1; // the sink's index, once looked up (the loop's thread only)
    bool removed_ = false; // onRemoved was called (the loop's thread only)
};

} // namespace velmar
