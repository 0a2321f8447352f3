// Loading libpulse's functions.
#include "pulse_calls.hpp"

#include "shared_library.hpp"

namespace velmar {

// Returns the table of libpulse functions, resolved on the first call. Every later call returns
// the same table without touching the library again.
const PulseCalls& Pulse() {
    // C++ initializes a function-local static once, even across threads. If the lambda throws, for
    // example because the library or one of its symbols cannot be found, the static stays
    // uninitialized and the next call runs the lambda again.
    static const PulseCalls calls = [] {
        // Loads libpulse.so.0, or the file that VELMAR_PULSE_LIBRARY names, through SharedLibrary.
        const SharedLibrary library("libpulse.so.0", "VELMAR_PULSE_LIBRARY", "libpulse0");
        // This is aggregate initialization, so the entries fill PulseCalls in declaration order. A
        // new function needs its Find at the same position as its field, typed by decltype of that
        // same pa_ function.
        return PulseCalls{
            library.Find<decltype(pa_mainloop_new)>("pa_mainloop_new"),
            library.Find<decltype(pa_mainloop_free)>("pa_mainloop_free"),
            library.Find<decltype(pa_mainloop_get_api)>("pa_mainloop_get_api"),
            library.Find<decltype(pa_mainloop_prepare)>("pa_mainloop_prepare"),
            library.Find<decltype(pa_mainloop_poll)>("pa_mainloop_poll"),
            library.Find<decltype(pa_mainloop_dispatch)>("pa_mainloop_dispatch"),
            library.Find<decltype(pa_mainloop_iterate)>("pa_mainloop_iterate"),
            library.Find<decltype(pa_threaded_mainloop_new)>("pa_threaded_mainloop_new"),
            library.Find<decltype(pa_threaded_mainloop_free)>("pa_threaded_mainloop_free"),
            library.Find<decltype(pa_threaded_mainloop_get_api)>("pa_threaded_mainloop_get_api"),
            library.Find<decltype(pa_threaded_mainloop_start)>("pa_threaded_mainloop_start"),
            library.Find<decltype(pa_threaded_mainloop_stop)>("pa_threaded_mainloop_stop"),
            library.Find<decltype(pa_context_new)>("pa_context_new"),
            library.Find<decltype(pa_context_connect)>("pa_context_connect"),
            library.Find<decltype(pa_context_disconnect)>("pa_context_disconnect"),
            library.Find<decltype(pa_context_unref)>("pa_context_unref"),
            library.Find<decltype(pa_context_get_state)>("pa_context_get_state"),
            library.Find<decltype(pa_context_errno)>("pa_context_errno"),
            library.Find<decltype(pa_context_set_state_callback)>("pa_context_set_state_callback"),
            library.Find<decltype(pa_context_set_subscribe_callback)>("pa_context_set_subscribe_callback"),
            library.Find<decltype(pa_context_subscribe)>("pa_context_subscribe"),
            library.Find<decltype(pa_context_get_sink_info_list)>("pa_context_get_sink_info_list"),
            library.Find<decltype(pa_context_get_source_info_list)>("pa_context_get_source_info_list"),
            library.Find<decltype(pa_context_get_sink_info_by_name)>("pa_context_get_sink_info_by_name"),
            library.Find<decltype(pa_operation_cancel)>("pa_operation_cancel"),
            library.Find<decltype(pa_operation_unref)>("pa_operation_unref"),
        };
    }();
    // The reference stays valid for the rest of the program, so callers such as SinkWatcher may
    // call Pulse() each time they need a function.
    return calls;
}

} // namespace velmar
