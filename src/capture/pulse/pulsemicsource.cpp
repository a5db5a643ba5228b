#include "capture/pulse/pulsemicsource.h"

#include "base/uitext.h"
#include "capture/capturebackend.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>

namespace murmelo::pulse {

namespace {

// Code of the failure to open a microphone; the engine shows its own text.
constexpr int kNoMicrophone = 4;
std::string noMicText() {
    return MURMELO_TR("Capture", "找不到麦克风设备，本次只录系统声音。");
}
constexpr std::uint32_t kFragmentUsec = 20000;
// What the delivery thread hands over at a time: as long as a system chunk.
constexpr std::size_t kChunkFrames = PulseMicSource::kRate / 25;
constexpr auto kOpenTimeout = std::chrono::seconds(3);
constexpr std::size_t kFrameBytes = sizeof(std::int16_t) * PulseMicSource::kChannels;
std::chrono::steady_clock::duration duration(std::size_t frames) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(frames) / PulseMicSource::kRate));
}

const pa_sample_spec kSpec{PA_SAMPLE_S16LE, PulseMicSource::kRate, PulseMicSource::kChannels};

/// Lock held: the server's default source name, empty when it has none.
std::string defaultSourceName(PulseConnection& c) {
    std::string name;
    auto server = [&](const pa_server_info& i) {
        if (i.default_source_name)
            name = i.default_source_name;
    };
    if (!c.roundTrip(
            {pa_context_get_server_info(c.context(), info<pa_server_info>(server), &server)}))
        return {};
    return name;
}

/// The source to record: the chosen one while it exists, else the default
/// unless that is a monitor, else the first microphone; empty when none.
std::string chooseSource(const std::vector<SourceState>& sources,
                         const std::optional<std::string>& chosen, const std::string& fallback) {
    auto microphone = [&](const std::string& name) {
        return !name.empty() && std::ranges::any_of(sources, [&](const SourceState& s) {
            return !s.isMonitor && s.name == name;
        });
    };
    if (chosen && microphone(*chosen))
        return *chosen;
    if (microphone(fallback))
        return fallback;
    for (const SourceState& s : sources)
        if (!s.isMonitor)
            return s.name;
    return {};
}

} // namespace

PulseMicSource::PulseMicSource(ConnectionSource connection,
                               std::shared_ptr<std::atomic<bool>> refused)
    : connectionSource_(std::move(connection))
    , refused_(std::move(refused)) {}

PulseMicSource::~PulseMicSource() {
    stop();
}

std::string PulseMicSource::sourceName() const {
    std::lock_guard guard(queueMutex_);
    return sourceName_;
}

Result<void> PulseMicSource::start(const std::optional<std::string>& deviceId,
                                   CaptureCallbacks callbacks) {
    stop();
    auto c = connectionSource_();
    if (!c)
        return fail(kNoMicrophone, noMicText());
    auto sources = (*c)->querySources();
    if (!sources)
        return fail(kNoMicrophone, noMicText());

    std::shared_ptr<PulseConnection> connection = *c;
    auto lock = connection->lock();
    if (lock.onLoopThread())
        return fail(kNoMicrophone, noMicText());
    const std::string source = chooseSource(*sources, deviceId, defaultSourceName(*connection));
    if (source.empty())
        return fail(kNoMicrophone, noMicText());

    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    ProplistPtr props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_NAME, "Murmelo 麦克风");
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "production");
    StreamPtr stream(pa_stream_new_with_proplist(connection->context(), "Murmelo 麦克风", &kSpec,
                                                 &map, props.get()));
    if (!stream)
        return fail(kNoMicrophone, noMicText());

    {
        std::lock_guard guard(queueMutex_);
        queue_.clear();
        stopping_ = false;
        ended_ = false;
        gathering_ = true;
        first_ = Item();
        clock_.reset();
        clockAnchor_ = Clock::now();
    }
    connection_ = connection;
    callbacks_ = std::move(callbacks);
    streamReady_ = false;
    streamDead_ = false;
    pa_stream_set_state_callback(stream.get(), &PulseMicSource::onState, this);
    pa_stream_set_read_callback(stream.get(), &PulseMicSource::onRead, this);
    pa_stream_set_moved_callback(stream.get(), &PulseMicSource::onMoved, this);
    onMonitor_ = false;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // Small fragments: PipeWire otherwise delivers in bursts of seconds, and
    // the arrival of the first one stamps the microphone's start.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &kSpec));
    if (pa_stream_connect_record(stream.get(), source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) <
        0) {
        connection_.reset();
        return fail(kNoMicrophone, noMicText());
    }
    stream_ = std::move(stream);
    connection->wait([&] { return streamReady_ || streamDead_; }, kOpenTimeout);
    if (!streamReady_) {
        const int code = pa_context_errno(connection->context());
        if (code == PA_ERR_ACCESS)
            refused_->store(true);
        stream_.reset();
        connection_.reset();
        return fail(kNoMicrophone, noMicText());
    }
    refused_->store(false);
    {
        std::lock_guard guard(queueMutex_);
        sourceName_ = source;
    }
    // The delivery thread starts before the first fragment can be read: the
    // read callback needs the loop's lock, which this call still holds.
    thread_ = std::thread([this] { deliverLoop(); });
    return {};
}

void PulseMicSource::stop() {
    if (connection_) {
        auto lock = connection_->lock();
        // No fragment is read after this: the callbacks go with the stream.
        for (auto& op : ops_)
            if (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING)
                pa_operation_cancel(op.get());
        ops_.clear();
        stream_.reset();
    }
    {
        std::lock_guard guard(queueMutex_);
        releaseFirst();
    }
    if (thread_.joinable()) {
        {
            std::lock_guard guard(queueMutex_);
            stopping_ = true;
        }
        queueChanged_.notify_all();
        thread_.join();
    }
    connection_.reset();
    callbacks_ = {};
}

void PulseMicSource::onRead(pa_stream* s, std::size_t, void* ud) {
    auto* self = static_cast<PulseMicSource*>(ud);
    // Stamped when the loop reads it, as the system capture stamps its
    // audio on the same loop: a busy machine that reads late moves both alike.
    const auto now = Clock::now();
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            break;
        // A hole (no data) still took its time: it is kept as silence, as is
        // what a monitor the server put the stream on would give.
        self->enqueue(self->onMonitor_ ? nullptr : data, bytes, now);
        pa_stream_drop(s);
    }
}

void PulseMicSource::onState(pa_stream* s, void* ud) {
    auto* self = static_cast<PulseMicSource*>(ud);
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        self->streamReady_ = true;
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        self->streamDead_ = true;
        if (self->streamReady_) {
            const int code = pa_context_errno(pa_stream_get_context(s));
            self->enqueueEnd(Error{"pulse", code, pa_strerror(code)});
        }
        break;
    default:
        break;
    }
    self->connection_->signal();
}

void PulseMicSource::onMoved(pa_stream*, void* ud) {
    static_cast<PulseMicSource*>(ud)->checkSource();
}

void PulseMicSource::checkSource() {
    if (!stream_)
        return;
    std::erase_if(ops_, [](const OperationPtr& op) {
        return pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING;
    });
    ops_.emplace_back(pa_context_get_source_info_by_index(
        connection_->context(), pa_stream_get_device_index(stream_.get()),
        [](pa_context* c, const pa_source_info* i, int eol, void* ud) {
            auto* self = static_cast<PulseMicSource*>(ud);
            if (eol != 0 || !i)
                return;
            const bool monitor = i->monitor_of_sink != PA_INVALID_INDEX;
            self->onMonitor_ = monitor;
            if (!monitor)
                return;
            // Find a microphone and go there; the moved callback checks again.
            self->candidate_ = PA_INVALID_INDEX;
            self->ops_.emplace_back(pa_context_get_source_info_list(
                c,
                [](pa_context* c, const pa_source_info* i, int eol, void* ud) {
                    auto* self = static_cast<PulseMicSource*>(ud);
                    if (eol == 0 && i) {
                        if (self->candidate_ == PA_INVALID_INDEX &&
                            i->monitor_of_sink == PA_INVALID_INDEX)
                            self->candidate_ = i->index;
                        return;
                    }
                    if (self->candidate_ == PA_INVALID_INDEX || !self->stream_)
                        return; // no microphone left: silence until one comes
                    self->ops_.emplace_back(pa_context_move_source_output_by_index(
                        c, pa_stream_get_index(self->stream_.get()), self->candidate_, nullptr,
                        nullptr));
                },
                self));
        },
        this));
}

void PulseMicSource::enqueue(const void* data, std::size_t bytes, Clock::time_point now) {
    const std::size_t frames = bytes / kFrameBytes;
    if (frames == 0)
        return;
    const auto nowFrames = static_cast<std::int64_t>(
        std::chrono::duration<double>(now - clockAnchor_).count() * kRate);
    auto fill = [&](std::vector<std::int16_t>& out) {
        clock_.append(out, static_cast<const std::int16_t*>(data),
                      static_cast<std::int64_t>(frames), kChannels, nowFrames);
    };
    bool sealed = false;
    {
        std::lock_guard guard(queueMutex_);
        if (ended_ || stopping_)
            return;
        if (gathering_) {
            // Stamped as the system capture stamps its audio: when the first
            // fragment's first frame was captured. No fragment is read before
            // it was captured, so each one bounds that instant; the fragment
            // read least late bounds it closest (a first read a busy loop or
            // the server held back would otherwise place the microphone late).
            if (first_.samples.empty()) {
                firstArrival_ = now;
                gatheredFrames_ = 0;
                startEstimate_ = now - duration(frames);
            }
            gatheredFrames_ += frames;
            startEstimate_ = std::min(startEstimate_, now - duration(gatheredFrames_));
            first_.captured = startEstimate_;
            fill(first_.samples);
            if (now - firstArrival_ >= kFirstChunk)
                releaseFirst();
            return;
        }
        // Fragments are gathered into chunks, so the delivery thread and the
        // engine wake once a chunk rather than once a fragment.
        if (queue_.empty() || queue_.back().sealed) {
            Item item;
            if (!spare_.empty()) {
                item.samples = std::move(spare_.back());
                spare_.pop_back();
            }
            item.samples.clear();
            item.captured = now - duration(frames);
            queue_.push_back(std::move(item));
        }
        Item& item = queue_.back();
        fill(item.samples);
        if (item.samples.size() >= kChunkFrames * kChannels) {
            item.sealed = sealed = true;
            item.due = std::max(now + kDeliveryLag, lastDue_);
            lastDue_ = item.due;
        }
    }
    if (sealed)
        queueChanged_.notify_one();
}

void PulseMicSource::releaseFirst() {
    if (!gathering_)
        return;
    gathering_ = false;
    if (first_.samples.empty())
        return;
    first_.due = startEstimate_ + kDeliveryLag + duration(first_.samples.size() / kChannels);
    first_.sealed = true;
    lastDue_ = first_.due;
    queue_.push_back(std::move(first_));
    first_ = Item();
    queueChanged_.notify_one();
}

void PulseMicSource::enqueueEnd(const Error& error) {
    {
        std::lock_guard guard(queueMutex_);
        if (ended_ || stopping_)
            return;
        ended_ = true;
        releaseFirst();
        const auto due = std::max(Clock::now() + kDeliveryLag, lastDue_);
        if (!queue_.empty() && !queue_.back().sealed) {
            queue_.back().sealed = true;
            queue_.back().due = due;
        }
        Item item;
        item.due = due;
        item.sealed = true;
        item.error = error;
        queue_.push_back(std::move(item));
    }
    queueChanged_.notify_one();
}

void PulseMicSource::deliverLoop() {
    pthread_setname_np(pthread_self(), "murmelo.mic");
    std::unique_lock lock(queueMutex_);
    for (;;) {
        if (queue_.empty() && stopping_)
            return;
        if (queue_.empty() || (!stopping_ && !queue_.front().sealed)) {
            queueChanged_.wait(lock);
            continue;
        }
        // A stop delivers what is left at once; otherwise each chunk waits
        // for its due instant.
        if (!stopping_ && Clock::now() < queue_.front().due) {
            queueChanged_.wait_until(lock, queue_.front().due);
            continue;
        }
        Item item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        if (item.error) {
            if (callbacks_.onStoppedWithError)
                callbacks_.onStoppedWithError(*item.error);
        } else if (callbacks_.onChunk) {
            const AudioBuffer buffer{item.samples.data(),
                                     item.samples.size() * sizeof(std::int16_t)};
            AudioChunk chunk;
            chunk.sampleRate = kRate;
            chunk.formatFlags = 0; // signed 16-bit, interleaved
            chunk.channels = kChannels;
            chunk.frameCount = static_cast<std::int64_t>(item.samples.size() / kChannels);
            chunk.buffers = std::span<const AudioBuffer>(&buffer, 1);
            chunk.captured = item.captured;
            callbacks_.onChunk(chunk);
        }
        lock.lock();
        if (!item.samples.empty() && spare_.size() < 64)
            spare_.push_back(std::move(item.samples));
    }
}

} // namespace murmelo::pulse
