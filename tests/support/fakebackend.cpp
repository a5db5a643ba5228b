/*
 * Drives the recorder from a test with in-memory audio. Each fake capture owns a thread and a job
 * queue, and start, stop, delivery and failure are queued there and waited for, so the capture's
 * callbacks run on that thread and the caller resumes once the work is done. The microphone,
 * stream and backend classes are thin layers that forward to captures held by shared pointer and
 * record what was asked for.
 */
#include "support/fakebackend.h"

#include <algorithm>
#include <cstring>

namespace murmelo::testing {

// The thread starts running at once, so thread_ has to stay the last member declared: run() uses
// the mutex, conditions and queue.
FakeCapture::FakeCapture(ChunkFormat format)
    : format_(std::move(format))
    , thread_([this] { run(); }) {}

FakeCapture::~FakeCapture() {
    {
        std::lock_guard guard(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void FakeCapture::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
        // Quitting waits for an empty queue, so jobs posted before destruction still run.
        if (quit_ && jobs_.empty())
            return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // Jobs run unlocked, so other threads can queue more work while a callback is busy.
        lock.unlock();
        job();
        lock.lock();
        ++finished_;
        done_.notify_all();
    }
}

// Jobs finish in posting order, so a ticket is a position: with four posted so far, this one gets
// 5 and waits until finished_ is at least 5. Calling it from a job would wait forever, as the only
// thread that could finish it is the one waiting.
void FakeCapture::post(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    const std::uint64_t ticket = ++posted_;
    wake_.notify_all();
    done_.wait(lock, [&] { return finished_ >= ticket; });
}

Result<void> FakeCapture::start(CaptureCallbacks callbacks) {
    ++starts_;
    // The error is used up by one start, which still counts in starts_.
    if (startError_) {
        Error e = *startError_;
        startError_.reset();
        return std::unexpected(e);
    }
    // Set on the capture thread, so a chunk in flight never sees half a change.
    post([this, cb = std::move(callbacks)]() mutable {
        callbacks_ = std::move(cb);
        running_ = true;
    });
    return {};
}

void FakeCapture::stop() {
    post([this] {
        // A repeated stop, such as a stream's destructor after an explicit stop, delivers no
        // second tail.
        if (!running_)
            return;
        const std::int64_t per = std::max<std::int64_t>(1, format_.framesPerChunk);
        // Rounds up to whole chunks: 500 tail frames at 480 per chunk give 979 / 480 = 2. running_
        // is cleared only afterwards because deliverNow() sends nothing without it.
        deliverNow(int((format_.stopTailFrames + per - 1) / per));
        running_ = false;
    });
}

void FakeCapture::failNextStart(Error error) {
    startError_ = std::move(error);
}

void FakeCapture::deliver(int chunks) {
    post([this, chunks] { deliverNow(chunks); });
}

void FakeCapture::deliverNow(int chunks) {
    {
        const ChunkFormat& f = format_;
        const auto n = static_cast<std::size_t>(f.framesPerChunk);
        const std::size_t sampleBytes = f.isFloat ? 4 : 2;
        std::vector<std::vector<std::byte>> storage(f.planar ? f.channels : 1);
        std::vector<AudioBuffer> buffers(storage.size());
        for (int i = 0; i < chunks && running_; ++i) {
            for (std::size_t b = 0; b < storage.size(); ++b) {
                const std::size_t samples = f.planar ? n : n * f.channels;
                storage[b].assign(samples * sampleBytes, std::byte{0});
                for (std::size_t s = 0; s < samples; ++s) {
                    // Interleaved samples take turns by channel: with two channels, sample 5 is
                    // frame 2, channel 1. In planar layout the buffer index is the channel.
                    const std::int64_t frame = frame_ + std::int64_t(f.planar ? s : s / f.channels);
                    const auto ch = std::uint32_t(f.planar ? b : s % f.channels);
                    const float x = f.signal(frame, ch);
                    if (f.isFloat) {
                        std::memcpy(storage[b].data() + s * 4, &x, 4);
                    } else {
                        // Clamping first keeps the product within 16 bits; the cast then
                        // truncates, so 0.5 becomes 16383.
                        const auto v = std::int16_t(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
                        std::memcpy(storage[b].data() + s * 2, &v, 2);
                    }
                }
                // These point into storage that the next chunk refills, so a receiver must copy
                // what it keeps before onChunk returns.
                buffers[b] = {storage[b].data(), storage[b].size()};
            }
            AudioChunk chunk;
            chunk.sampleRate = f.sampleRate;
            chunk.channels = f.channels;
            chunk.frameCount = f.framesPerChunk;
            chunk.formatFlags = (f.isFloat ? AudioChunk::kFlagIsFloat : 0) |
                                (f.planar ? AudioChunk::kFlagNonInterleaved : 0);
            chunk.buffers = buffers;
            callbacks_.onChunk(chunk);
            // Starting again does not reset this, so the signal continues where it left off.
            frame_ += f.framesPerChunk;
        }
    }
}

void FakeCapture::failWith(Error error) {
    post([this, error] {
        if (!running_)
            return;
        // Cleared first, so the error callback already sees the capture as stopped.
        running_ = false;
        callbacks_.onStoppedWithError(error);
    });
}

Result<void> FakeMic::start(const std::optional<std::string>& deviceId,
                            CaptureCallbacks callbacks) {
    if (requested_)
        *requested_ = deviceId.value_or(std::string());
    if (devices_->empty())
        return fail(10, "no microphone");
    const bool known =
        deviceId && std::any_of(devices_->begin(), devices_->end(),
                                [&](const AppEntry& d) { return d.id == *deviceId; });
    // An unknown id falls back to the default device, recorded as an empty string, while
    // requested_ keeps the id asked for.
    openedDevice = known ? *deviceId : std::string();
    return capture_->start(std::move(callbacks));
}

std::vector<AudioDevice> FakeRoute::devices() {
    std::lock_guard guard(mutex);
    return sinks;
}

bool FakeRoute::setDefaultOutput(std::uint32_t id) {
    std::lock_guard guard(mutex);
    defaultOutput = id;
    switches.push_back(id);
    return true;
}

std::optional<std::uint32_t> FakeRoute::virtualSinkID() {
    std::lock_guard guard(mutex);
    if (!virtualSinkPossible)
        return std::nullopt;
    // The silent sink joins the list on first request; the check keeps later calls from adding it
    // twice.
    if (std::none_of(sinks.begin(), sinks.end(),
                     [](const AudioDevice& d) { return d.id == kVirtualId; }))
        sinks.push_back({kVirtualId, "Murmelo 静音输出"});
    return kVirtualId;
}

FakeBackend::FakeBackend(ChunkFormat systemFormat, ChunkFormat micFormat)
    : system(std::make_shared<FakeCapture>(std::move(systemFormat)))
    , mic(std::make_shared<FakeCapture>(std::move(micFormat))) {}

Result<ContentSnapshot> FakeBackend::shareableContent() {
    ++snapshots;
    // Unlike a capture's start error, this one stays until the test clears it.
    if (snapshotError)
        return std::unexpected(*snapshotError);
    return snapshot;
}

Result<std::unique_ptr<SystemAudioStream>> FakeBackend::createStream(const ContentSnapshot&,
                                                                     const RecordScope& scope,
                                                                     CaptureCallbacks callbacks) {
    lastScope = scope;
    return std::make_unique<FakeStream>(system, std::move(callbacks));
}

void FakeBackend::requestMicAccess(std::function<void(bool)> done) {
    std::lock_guard lock(micRequestMutex);
    pendingMicRequest = std::move(done);
}

bool FakeBackend::micRequestPending() {
    std::lock_guard lock(micRequestMutex);
    return static_cast<bool>(pendingMicRequest);
}

void FakeBackend::answerMicRequest(bool granted) {
    std::function<void(bool)> done;
    {
        std::lock_guard lock(micRequestMutex);
        // Taken out under the lock but called without it, so the callback may itself ask for
        // access again. A request must be pending, since calling an empty function throws.
        done = std::move(pendingMicRequest);
        pendingMicRequest = nullptr;
    }
    micAuth = granted ? MicAuthorization::Authorized : MicAuthorization::Denied;
    // Joining means the answer has been fully handled on return.
    std::thread([done = std::move(done), granted] { done(granted); }).join();
}

std::unique_ptr<MicSource> FakeBackend::createMicSource() {
    // The microphone keeps pointers into this backend, which must outlive it.
    return std::make_unique<FakeMic>(mic, &mics, &requestedMicDevice);
}

} // namespace murmelo::testing
