/*
 * Runs the capture's operations one after another on a single worker thread. Each public operation
 * is wrapped in a closure that `run` queues; the closure fills a small result struct and, except
 * for `stop`, hands it to the main thread through `toMain_`. A start goes destination, content,
 * speakers, stream, microphone, and the teardown goes microphone, stream, speakers. The stream and
 * microphone need no lock because of that single worker, while the content cache is reached from
 * other threads and has `cacheLock_`.
 */
#include "recording/transport.h"

#include "save/destination.h"

#include <QCoreApplication>
#include <algorithm>

namespace murmelo {
namespace {

constexpr auto kCacheLifetime = std::chrono::seconds(5);

} // namespace

Transport::Transport(std::shared_ptr<CaptureBackend> backend, std::shared_ptr<Intake> intake,
                     Post toMain)
    : backend_(std::move(backend))
    , intake_(std::move(intake))
    , toMain_(std::move(toMain))
    , routing_(backend_->route()) {
    // One worker keeps the operations in the order they were asked for.
    worker_.setMaxThreadCount(1);
    // A negative timeout keeps the idle thread alive, so later operations run on the same thread
    // instead of a newly made one.
    worker_.setExpiryTimeout(-1);
    // What an earlier run left switched is given back before this one's first
    // start, which the same worker runs after it.
    run([this] { backend_->route().restoreLeftovers(); });
}

Transport::~Transport() {
    // Queued closures hold `this` and use the stream and microphone without a lock, so they must
    // all have run before the teardown below touches either.
    worker_.waitForDone();
    stopMic();
    stopStream();
    routing_.restore();
}

void Transport::run(std::function<void()> task) {
    worker_.start(std::move(task));
}

// Must not be called from a task on the worker, such as the `then` given to `stop`: it would wait
// for itself.
void Transport::waitForDone() {
    worker_.waitForDone();
}

void Transport::start(StartPlan plan, std::function<void(Started)> done) {
    run([this, plan = std::move(plan), done = std::move(done)]() mutable {
        Started started;
        // Checked first, while there is nothing to undo: neither the speakers nor a stream has
        // been touched yet.
        started.destinationProblem = destination::prepare(plan.folder);
        if (started.destinationProblem) {
            toMain_([done = std::move(done), started = std::move(started)] { done(started); });
            return;
        }
        auto content = captureContent(plan);
        if (!content) {
            started.stream = std::unexpected(content.error());
            toMain_([done = std::move(done), started = std::move(started)] { done(started); });
            return;
        }
        // The speakers go silent before the capture opens, so it starts on the
        // output the streams play on and never straddles their move: each
        // moment reaches the recording once, from one source.
        if (plan.mute) {
            // A refusal does not end the start; the recording goes on with the speakers audible
            // and the caller learns it from `muteFailed`.
            if (auto refused = routing_.silence()) {
                started.muteFailed = true;
                if (refused->unrecorded)
                    started.muteUnrecorded = QString::fromStdString(*refused->unrecorded);
            }
        }
        started.stream = startStream(*content, plan);
        if (!started.stream && plan.mute)
            routing_.restore(); // nothing records: the speakers come back
        if (started.stream && plan.mic) {
            // Kept because `resume` receives only a flag and reopens the microphone with this id.
            micDevice_ = plan.micDevice;
            started.micFailed = !startMic();
        }
        toMain_([done = std::move(done), started = std::move(started)] { done(started); });
    });
}

void Transport::pause(std::function<void()> done) {
    run([this, done = std::move(done)] {
        stopMic();
        // The stream is stopped but kept, so `resume` can start the same object. The speakers stay
        // as they are.
        if (stream_)
            stream_->stop();
        toMain_(done);
    });
}

void Transport::resume(bool mic, std::function<void(Resumed)> done) {
    run([this, mic, done = std::move(done)] {
        // Marked here, after the pause's stop has finished, so a chunk that
        // was in flight then does not count as the restart.
        intake_->markRestart();
        Resumed resumed;
        // With no stream the result counts as a success, so the microphone may still be started.
        resumed.stream = stream_ ? stream_->start() : Result<void>{};
        if (resumed.stream && mic)
            resumed.micFailed = !startMic();
        toMain_([done = std::move(done), resumed = std::move(resumed)] { done(resumed); });
    });
}

void Transport::stop(std::function<void(bool)> then) {
    run([this, then = std::move(then)] {
        stopMic();
        stopStream();
        // Called directly on the worker, so the next queued operation waits until `then` returns.
        then(routing_.restore());
    });
}

void Transport::setMute(bool on, std::function<void(Muted)> done) {
    run([this, on, done = std::move(done)] {
        Muted muted;
        if (!on) {
            // `restore` gives only a yes or no, whereas a refused `silence` may also carry a text.
            muted.ok = routing_.restore();
        } else if (auto refused = routing_.silence()) {
            muted.ok = false;
            if (refused->unrecorded)
                muted.unrecorded = QString::fromStdString(*refused->unrecorded);
        }
        toMain_([done = std::move(done), muted = std::move(muted)] { done(muted); });
    });
}

Result<ContentSnapshot> Transport::captureContent(const StartPlan& plan) {
    auto content = shareableContent();
    if (!content)
        return std::unexpected(content.error());
    if (content->displays.empty())
        return fail(captureerror::kNoDisplay,
                    QCoreApplication::translate("murmelo::Transport", "找不到可采集的输出设备")
                        .toStdString());
    // The app is looked up in the same snapshot the stream is then created from, which may come
    // from the cache.
    if (plan.scope.isApp()) {
        const auto& apps = content->applications;
        if (std::none_of(apps.begin(), apps.end(),
                         [&](const AppEntry& a) { return a.id == plan.scope.appId(); }))
            return fail(
                captureerror::kAppNotFound,
                QCoreApplication::translate("murmelo::Transport",
                                            "该 App 没有在运行，或它不出声。请先打开它并开始播放。")
                    .toStdString());
    }
    return content;
}

Result<void> Transport::startStream(const ContentSnapshot& content, const StartPlan& plan) {
    auto created = backend_->createStream(content, plan.scope,
                                          Intake::systemCallbacks(intake_, plan.generation));
    if (!created)
        return std::unexpected(created.error());
    // Started before it is stored: one that fails is destroyed here, and `stream_` never holds a
    // stream whose first start failed.
    if (auto started = (*created)->start(); !started)
        return std::unexpected(started.error());
    stream_ = std::move(*created);
    return {};
}

void Transport::stopStream() {
    if (!stream_)
        return;
    stream_->stop();
    stream_.reset();
}

bool Transport::startMic() {
    if (micActive_)
        return true;
    // The source is made once and reused after a pause; `micActive_`, not `mic_`, tells whether it
    // is running.
    if (!mic_)
        mic_ = backend_->createMicSource();
    if (!mic_ || !mic_->start(micDevice_, Intake::micCallbacks(intake_)))
        return false;
    micActive_ = true;
    return true;
}

void Transport::stopMic() {
    if (!micActive_)
        return;
    if (mic_)
        mic_->stop();
    micActive_ = false;
}

Result<ContentSnapshot> Transport::shareableContent() {
    {
        std::lock_guard guard(cacheLock_);
        // The content is tested first because `cachedAt_` begins at the clock's minimum, and
        // subtracting that would overflow. A snapshot taken at 10 s is reused at 14.9 s but not at
        // 15 s.
        if (cachedContent_ && Clock::now() - cachedAt_ < kCacheLifetime)
            return *cachedContent_;
    }
    // Asked without the lock, so a slow answer does not hold up other callers; two that miss
    // together both ask.
    auto fresh = backend_->shareableContent();
    if (fresh) {
        std::lock_guard guard(cacheLock_);
        cachedContent_ = *fresh;
        cachedAt_ = Clock::now();
    }
    return fresh;
}

void Transport::refreshContent() {
    auto fresh = backend_->shareableContent();
    std::lock_guard guard(cacheLock_);
    // A failure empties the cache, so the next `shareableContent` asks again instead of returning
    // the older snapshot.
    cachedContent_ = fresh ? std::optional(*fresh) : std::nullopt;
    cachedAt_ = Clock::now();
}

} // namespace murmelo
