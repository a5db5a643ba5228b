/*
 * Plays a sine tone through PulseAudio's threaded main loop, whose own thread runs the callbacks
 * while the test's thread waits. The constructor connects a context, then a playback stream, and
 * sleeps until the started callback sets started_ or the wait runs out. From then on the server's
 * requests for data drive onWrite, which synthesizes samples on demand and carries phase_ from one
 * call to the next. The test's thread holds the loop's lock for its calls on the live connection,
 * and close() takes everything down in reverse order.
 */
#include "capture/toneplayer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <pulse/pulseaudio.h>
#include <thread>
#include <vector>

namespace murmelo::test {

namespace {
constexpr std::uint32_t kRate = 48000;
const pa_sample_spec kSpec{PA_SAMPLE_FLOAT32LE, kRate, 2};

// Wakes whichever thread sits in pa_threaded_mainloop_wait; the waiter then checks the state again
// itself, so the callback need not pass on what changed.
void signal(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}
void signalStream(pa_stream*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}
void signalSuccess(pa_stream*, int, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}
} // namespace

TonePlayer::TonePlayer(Options options)
    : options_(std::move(options)) {
    loop_ = pa_threaded_mainloop_new();
    pa_proplist* props = pa_proplist_new();
    if (!options_.binary.empty())
        pa_proplist_sets(props, PA_PROP_APPLICATION_PROCESS_BINARY, options_.binary.c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, options_.name.c_str());
    if (!options_.iconName.empty())
        pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, options_.iconName.c_str());
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_),
                                            options_.name.c_str(), props);
    // Set before connecting, so that no state change goes by without a signal. The loop thread is
    // not running yet, which is why these calls need no lock.
    pa_context_set_state_callback(context_, &signal, loop_);
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_start(loop_);
    pa_threaded_mainloop_lock(loop_);
    // The wait releases the lock while it sleeps, letting the loop thread make progress. Testing
    // for a good state as well ends the loop on failure, when READY would never come.
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
           pa_context_get_state(context_) != PA_CONTEXT_READY)
        pa_threaded_mainloop_wait(loop_);
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
        // The stream carries the same properties, so they win over whatever
        // the library fills in for this process.
        stream_ = pa_stream_new_with_proplist(context_, "tone", &kSpec, nullptr, props);
        pa_stream_set_state_callback(stream_, &signalStream, loop_);
        pa_stream_set_write_callback(stream_, &TonePlayer::onWrite, this);
        pa_stream_set_started_callback(
            stream_, [](pa_stream*, void* ud) { static_cast<TonePlayer*>(ud)->started_ = true; },
            this);
        // The server's default buffering, as an ordinary player has: a
        // short buffer would make the server run its outputs the player's
        // way, and would run dry on a busy machine.
        pa_stream_connect_playback(
            stream_, options_.sink.empty() ? nullptr : options_.sink.c_str(), nullptr,
            options_.pinned ? PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS, nullptr, nullptr);
        while (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) &&
               pa_stream_get_state(stream_) != PA_STREAM_READY)
            pa_threaded_mainloop_wait(loop_);
        ok_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
        if (ok_)
            index_ = pa_stream_get_index(stream_);
    }
    pa_threaded_mainloop_unlock(loop_);
    // Return once the server plays the tone (PipeWire may first wake the sink).
    for (int i = 0; ok_ && i < 300 && !started_.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The context and the stream hold their own copies of the properties.
    pa_proplist_free(props);
    if (!ok_)
        ADD_FAILURE() << "tone player " << options_.name
                      << " could not start: " << pa_strerror(pa_context_errno(context_));
}

TonePlayer::~TonePlayer() {
    close();
}

void TonePlayer::onWrite(pa_stream* s, std::size_t bytes, void* ud) {
    auto* self = static_cast<TonePlayer*>(ud);
    // A frame is one float for each of two channels, 8 bytes: a request for 4096 bytes gives 512
    // frames.
    const std::size_t frames = bytes / (2 * sizeof(float));
    std::vector<float> buf(frames * 2);
    // Phase advance per frame in radians: 440 Hz at 48000 gives about 0.0576, a full cycle in some
    // 109 frames.
    const double step = 2 * std::numbers::pi * self->options_.frequency / kRate;
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(self->options_.amplitude * std::sin(self->phase_));
        buf[2 * i] = v;
        buf[2 * i + 1] = v;
        // Wrapping keeps the phase small, so precision does not fade over a long tone, and the
        // next call continues the wave without a click.
        self->phase_ = std::fmod(self->phase_ + step, 2 * std::numbers::pi);
    }
    pa_stream_write(s, buf.data(), frames * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

void TonePlayer::cork(bool paused) {
    if (!stream_)
        return;
    pa_threaded_mainloop_lock(loop_);
    pa_operation* op = pa_stream_cork(stream_, paused ? 1 : 0, &signalSuccess, loop_);
    // The operation ends once the server has answered, and signalSuccess wakes this wait.
    while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop_);
    if (op)
        pa_operation_unref(op);
    pa_threaded_mainloop_unlock(loop_);
}

void TonePlayer::close() {
    // A null loop_ marks a player already closed, so the destructor can follow an explicit
    // close().
    if (!loop_)
        return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
        // Callbacks go first, so that disconnecting cannot call back into this object.
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_started_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    // Stopping joins the loop thread, which needs the lock to finish; holding it here would
    // deadlock.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

} // namespace murmelo::test
