// The functions of libpulse that the device list and the sink watcher call, loaded when first needed: a program
// that only makes signal files never loads the sound server's client library.
#pragma once

#include <pulse/pulseaudio.h>

namespace velmar {

struct PulseCalls {
    decltype(&pa_mainloop_new) mainloopNew;
    decltype(&pa_mainloop_free) mainloopFree;
    decltype(&pa_mainloop_get_api) mainloopGetApi;
    decltype(&pa_mainloop_prepare) mainloopPrepare;
    decltype(&pa_mainloop_poll) mainloopPoll;
    decltype(&pa_mainloop_dispatch) mainloopDispatch;
    decltype(&pa_mainloop_iterate) mainloopIterate;
    decltype(&pa_threaded_mainloop_new) threadedMainloopNew;
    decltype(&pa_threaded_mainloop_free) threadedMainloopFree;
    decltype(&pa_threaded_mainloop_get_api) threadedMainloopGetApi;
    decltype(&pa_threaded_mainloop_start) threadedMainloopStart;
    decltype(&pa_threaded_mainloop_stop) threadedMainloopStop;
    decltype(&pa_context_new) contextNew;
    decltype(&pa_context_connect) contextConnect;
    decltype(&pa_context_disconnect) contextDisconnect;
    decltype(&pa_context_unref) contextUnref;
    decltype(&pa_context_get_state) contextGetState;
    decltype(&pa_context_errno) contextErrno;
    decltype(&pa_context_set_state_callback) contextSetStateCallback;
    decltype(&pa_context_set_subscribe_callback) contextSetSubscribeCallback;
    decltype(&pa_context_subscribe) contextSubscribe;
    decltype(&pa_context_get_sink_info_list) contextGetSinkInfoList;
    decltype(&pa_context_get_source_info_list) contextGetSourceInfoList;
    decltype(&pa_context_get_sink_info_by_name) contextGetSinkInfoByName;
    decltype(&pa_operation_cancel) operationCancel;
    decltype(&pa_operation_unref) operationUnref;
};

// libpulse.so.0 (or the file VELMAR_PULSE_LIBRARY names), loaded on the first call; throws MissingLibrary, and
// tries again on the next call.
const PulseCalls& Pulse();

} // namespace velmar
