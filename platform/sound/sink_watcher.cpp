// A sink's removal, as the sound server announces it to a client subscribed to its sink events.
#include "sink_watcher.hpp"

#include "pulse_calls.hpp"
#include "shared_library.hpp"

#include <cstdint>
#include <string_view>

namespace velmar {

std::string SinkWatcher::SinkOfDevice(const std::string& device) {
    constexpr std::string_view prefix = "pulse:";
    if (!device.starts_with(prefix)) {
        return {};
    }
    std::string sink = device.substr(prefix.size());
    // Only a plain sink name: the plugin's other arguments (DEVICE=..., several of them) are left unwatched.
    if (sink.find_first_of("=,{}'\"") != std::string::npos) {
        return {};
    }
    return sink;
}

SinkWatcher::SinkWatcher(std::string sink, std::function<void()> onRemoved)
    : sink_(std::move(sink)), onRemoved_(std::move(onRemoved)) {
    try {
        Pulse();
    } catch (const MissingLibrary&) {
        return; // no client library: the sink stays unwatched, as with a server that cannot be reached
    }
    loop_ = Pulse().threadedMainloopNew();
    if (loop_ == nullptr) {
        return;
    }
    context_ = Pulse().contextNew(Pulse().threadedMainloopGetApi(loop_), "velmar sink watcher");
    if (context_ == nullptr) {
        return;
    }
    Pulse().contextSetStateCallback(context_, OnState, this);
    Pulse().contextSetSubscribeCallback(
        context_,
        [](pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* data) {
            auto* self = static_cast<SinkWatcher*>(data);
            if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK &&
                (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE && self->index_ >= 0 &&
                index == static_cast<std::uint32_t>(self->index_)) {
                self->Removed();
            }
        },
        this);
    if (Pulse().contextConnect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        Pulse().threadedMainloopStart(loop_) < 0) {
        Pulse().contextUnref(context_);
        context_ = nullptr;
    }
}

SinkWatcher::~SinkWatcher() {
    if (loop_ != nullptr) {
        Pulse().threadedMainloopStop(loop_); // the callbacks have all returned
    }
    if (context_ != nullptr) {
        Pulse().contextDisconnect(context_);
        Pulse().contextUnref(context_);
    }
    if (loop_ != nullptr) {
        Pulse().threadedMainloopFree(loop_);
    }
}

// Once connected: sink events first, then the sink's index. The server answers in order, so a sink removed before
// the look-up is not found, and one removed after it is announced by an event carrying the index.
void SinkWatcher::OnState(pa_context* context, void* data) {
    if (Pulse().contextGetState(context) != PA_CONTEXT_READY) {
        return;
    }
    if (pa_operation* subscribed = Pulse().contextSubscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr)) {
        Pulse().operationUnref(subscribed);
    } else {
        return;
    }
    pa_operation* lookup = Pulse().contextGetSinkInfoByName(
        context, static_cast<SinkWatcher*>(data)->sink_.c_str(),
        [](pa_context* context, const pa_sink_info* info, int eol, void* data) {
            auto* self = static_cast<SinkWatcher*>(data);
            if (info != nullptr) {
                self->index_ = info->index;
            } else if (eol != 0 && self->index_ < 0 && Pulse().contextErrno(context) == PA_ERR_NOENTITY) {
                self->Removed(); // not there any more
            }
        },
        data);
    if (lookup != nullptr) {
        Pulse().operationUnref(lookup);
    }
}

void SinkWatcher::Removed() {
    if (!removed_) {
        removed_ = true;
        onRemoved_();
    }
}

} // namespace velmar
