/*
 * Opens a recording stream on the monitor of a given sink and discards whatever arrives, so that
 * the stream's small fragment size is its only effect. Opening looks up the monitor, connects to
 * it and waits for the outcome; the members are set only once the stream is ready, so a failure at
 * any step leaves the pacer closed. Closing frees the stream first and gives up the connection
 * after it.
 */
#include "capture/pulse/route/routepacer.h"

#include "capture/pulse/route/routequeries.h"

#include <chrono>
#include <string>

namespace murmelo::pulse {

namespace {

// One stream set-up, a few tens of milliseconds.
constexpr auto kConnectTimeout = std::chrono::seconds(1);

} // namespace

void RoutePacer::open(const std::shared_ptr<PulseConnection>& owner, std::uint32_t sink) {
    PulseConnection& c = *owner;
    const std::uint32_t monitor = queryMonitor(c, sink);
    if (monitor == PA_INVALID_INDEX)
        return;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    StreamPtr stream(pa_stream_new(c.context(), "Murmelo 静音输出", &spec, nullptr));
    if (!stream)
        return;
    // Read and dropped: only its small fragments matter.
    pa_stream_set_read_callback(
        stream.get(),
        [](pa_stream* s, std::size_t, void*) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            // Zero bytes means the buffer is empty, and nothing may be dropped then. A hole has
            // null data but a size, and must be dropped like real data.
            while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0)
                pa_stream_drop(s);
        },
        nullptr);
    pa_stream_set_state_callback(
        stream.get(), [](pa_stream*, void* ud) { static_cast<PulseConnection*>(ud)->signal(); },
        &c);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // 20 ms: 48000 frames/s of 4 bytes each make 960 frames, or 3840 bytes.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &spec));
    const std::string device = std::to_string(monitor);
    if (pa_stream_connect_record(
            stream.get(), device.c_str(), &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
        return;
    c.wait(
        [&] {
            // A failed stream ends the wait too, rather than using up the whole timeout.
            const auto state = pa_stream_get_state(stream.get());
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        kConnectTimeout);
    if (pa_stream_get_state(stream.get()) != PA_STREAM_READY) {
        pa_stream_set_state_callback(stream.get(), nullptr, nullptr);
        return;
    }
    pa_stream_set_state_callback(stream.get(), nullptr, nullptr);
    connection_ = owner;
    stream_ = std::move(stream);
}

void RoutePacer::close() {
    if (!stream_)
        return;
    {
        auto lock = connection_->lock();
        stream_.reset();
    }
    // Last, since the lock released above belongs to this connection, which may have no other
    // owner.
    connection_.reset();
}

} // namespace murmelo::pulse
