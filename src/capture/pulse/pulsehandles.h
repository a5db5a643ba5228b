#pragma once

#include <memory>
#include <pulse/pulseaudio.h>

namespace murmelo::pulse {

// Owners of the libpulse handles. Except for the main loop, every one of them
// must be released with the main loop's lock held (or on the loop's thread).

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const {
        pa_threaded_mainloop_stop(m);
        pa_threaded_mainloop_free(m);
    }
};
using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;

struct ContextDeleter {
    void operator()(pa_context* c) const {
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;

struct StreamDeleter {
    void operator()(pa_stream* s) const {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_read_callback(s, nullptr, nullptr);
        pa_stream_set_moved_callback(s, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
            pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;

struct OperationDeleter {
    void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;

struct ProplistDeleter {
    void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};
using ProplistPtr = std::unique_ptr<pa_proplist, ProplistDeleter>;

/// A timer event of the loop; freed through the loop's API it was made with.
struct TimeEventDeleter {
    pa_mainloop_api* api = nullptr;
    void operator()(pa_time_event* e) const { api->time_free(e); }
};
using TimeEventPtr = std::unique_ptr<pa_time_event, TimeEventDeleter>;

} // namespace murmelo::pulse
