/*
 * Runs a recording from start through pause and resume to the saved file. start stores the
 * choices, and beginStart resets the buffers and lets worker_ open the stream; results come back
 * through onMain, where the properties change. Capture callbacks convert chunks and append them to
 * pcm_ and micPCM_ under lock_, which also guards timeline_, frames_ and peak_. stop queues ending
 * the stream, giving the output back and saving, in that order. Queries for devices, applications
 * and access run on helpers_, outside the worker's order.
 */
#include "engine/recorder.h"
#include "engine/destination.h"

#include "engine/sampleconvert.h"
#include "storage/log.h"
#include "storage/settings.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <cmath>
#include <set>

namespace murmelo {
namespace {

const QString kConnecting = QStringLiteral("连接中…");
const QString kSaving = QStringLiteral("保存中…");
const QString kNoVirtualSink = QStringLiteral("无法创建静音虚拟输出，「不外放」未生效。");
const QString kNoMic = QStringLiteral("找不到麦克风设备，本次只录系统声音。");
// How old a snapshot of outputs and applications may be before shareableContent() asks the backend
// again.
constexpr auto kCacheLifetime = std::chrono::seconds(5);

// Negative values and NaN both fail the comparison and become zero; 0.02 gives 20 ms.
std::chrono::steady_clock::duration secondsAsDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds > 0 ? seconds : 0.0));
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

Recorder::Recorder(std::shared_ptr<CaptureBackend> backend, std::shared_ptr<EventSound> sound,
                   QObject* parent)
    : QObject(parent)
    , backend_(std::move(backend))
    , sound_(std::move(sound)) {
    // One worker keeps start, pause, resume and stop-and-save in the order
    // they were asked for; a pause's stop is done before the resume's start.
    worker_.setMaxThreadCount(1);
    // A negative timeout keeps the idle worker thread alive between tasks.
    worker_.setExpiryTimeout(-1);
    helpers_.setMaxThreadCount(2);
    // A start that worked in an earlier run counts as access until the next check or start asks
    // the backend.
    permissionGranted_ = backend_->captureAccess() || Settings::tccVerified();
    qRegisterMetaType<murmelo::SaveOutcome>();
    connect(this, &Recorder::isRecordingChanged, this, &Recorder::updateState);
    connect(this, &Recorder::isPausedChanged, this, &Recorder::updateState);
    connect(this, &Recorder::busyTextChanged, this, &Recorder::updateState);
    // What an earlier run left switched is given back before this one's first
    // start, which the single worker runs after it.
    runTask([this] { backend_->route().restoreLeftovers(); });
}

// Derives the single state from the busy text and the two flags. The busy texts are tested first,
// so connecting and saving win over the flags. They are compared by value, so a busy text other
// than these two constants leaves the flags to decide.
void Recorder::updateState() {
    RecorderState next = RecorderState::idle;
    if (busyText_ == kSaving)
        next = RecorderState::saving;
    else if (busyText_ == kConnecting)
        next = RecorderState::connecting;
    else if (isRecording_)
        next = isPaused_ ? RecorderState::paused : RecorderState::recording;
    set(state_, next, &Recorder::stateChanged);
}

// Stops the sources, whose callbacks hold this object, then waits for the queued tasks, which hold
// it too; a save already queued therefore runs to its end. The output is given back last because a
// start still in the queue may have switched it.
Recorder::~Recorder() {
    stopTicker();
    stopMic();
    if (stream_)
        stream_->stop();
    worker_.waitForDone();
    helpers_.waitForDone();
    restoreOutput();
}

void Recorder::runTask(std::function<void()> task) {
    worker_.start(std::move(task));
}

// Always queued, even from the main thread, so f runs after the caller has returned to the event
// loop. Qt drops it if this object is destroyed first.
void Recorder::onMain(std::function<void()> f) {
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

// Waits for the pools only: what the tasks posted with onMain still needs a pass of the event
// loop.
void Recorder::waitForTasks() {
    worker_.waitForDone();
    helpers_.waitForDone();
}

// ---- Transport ------------------------------------------------------------

void Recorder::start(const RecordingRequest& r) {
    if (state_ != RecorderState::idle)
        return;
    start(r.folder, r.scope, r.format, r.mic, r.micDevice, r.muteSpeaker, r.limitMinutes, r.gainDB);
}

void Recorder::start(const QString& folder, const RecordScope& scope, OutputFormat format,
                     MicMode mic, const std::optional<QString>& micDevice, bool muteSpeaker,
                     int limitMinutes, double gainDB) {
    set(errorMessage_, QString(), &Recorder::errorMessageChanged);
    set(lastSaved_, QString(), &Recorder::lastSavedChanged);
    savedFiles_.clear();
    set(permissionGranted_, backend_->captureAccess(), &Recorder::permissionGrantedChanged);
    if (isRecording_)
        return;

    // Kept for later steps: stop() reads the folder, format and microphone mode when it prepares
    // the save.
    destFolder_ = folder;
    outputFormat_ = format;
    micMode_ = mic;
    micDeviceUID_ = micDevice;
    muteSpeaker_ = muteSpeaker;
    durationLimitMinutes_ = limitMinutes;
    // Decibels of amplitude to a factor: 0 dB gives 1, 20 dB gives 10 and -6 dB about 0.5.
    gainLinear_ = std::pow(10.0, gainDB / 20.0);

    if (micMode_ == MicMode::off) {
        set(micDenied_, false, &Recorder::micDeniedChanged);
    } else {
        // A refused microphone does not stop the recording. micDenied_ keeps startMic() from
        // opening it, and the system audio is recorded alone.
        switch (backend_->micAuthorization()) {
        case MicAuthorization::Restricted:
        case MicAuthorization::Denied:
            set(micDenied_, true, &Recorder::micDeniedChanged);
            set(errorMessage_, micHint(), &Recorder::errorMessageChanged);
            break;
        case MicAuthorization::NotDetermined:
            // The start waits here for the user's answer and goes on in beginStart(), posted to
            // the main thread whichever thread brings the answer.
            backend_->requestMicAccess([this, mic, scope](bool granted) {
                onMain([this, mic, scope, granted] {
                    micMode_ = mic;
                    set(micDenied_, !granted, &Recorder::micDeniedChanged);
                    if (!granted)
                        set(errorMessage_, micHint(), &Recorder::errorMessageChanged);
                    beginStart(scope);
                });
            });
            return;
        case MicAuthorization::Authorized:
            set(micDenied_, false, &Recorder::micDeniedChanged);
            break;
        }
    }
    beginStart(scope);
}

// Clears what the last recording left and hands the connecting to the worker. The folder and the
// mute choice are copied here, on the main thread, so the worker does not read members that may
// change meanwhile; a mute choice that did change is applied in the last step.
void Recorder::beginStart(const RecordScope& scope) {
    set(isPaused_, false, &Recorder::isPausedChanged);
    set(limitReached_, false, &Recorder::limitReachedChanged);
    set(systemPeak_, 0.0, &Recorder::systemPeakChanged);
    set(micPeak_, 0.0, &Recorder::micPeakChanged);
    {
        std::lock_guard guard(lock_);
        pcm_.clear();
        micPCM_.clear();
        peak_ = 0;
        frames_ = 0;
        // A recording's start instants are its own; stale ones from the last
        // recording would misplace the microphone.
        timeline_ = Timeline();
    }
    set(busyText_, kConnecting, &Recorder::busyTextChanged);

    runTask([this, scope, folder = destFolder_, mute = muteSpeaker_] {
        // A folder that cannot take the file fails the start, before anything is recorded.
        if (auto problem = destination::prepare(folder)) {
            // The output has not been switched yet, so there is nothing to give back.
            onMain([this, text = destination::failureText(*problem)] {
                set(busyText_, QString(), &Recorder::busyTextChanged);
                set(errorMessage_, text, &Recorder::errorMessageChanged);
            });
            return;
        }
        // Chunks may arrive from here on, before isRecording_ is set; handle() takes them
        // regardless of that flag.
        auto started = startStream(scope);
        // The capture is attached before the streams move, so the switch loses
        // nothing of what plays.
        const bool unmuted = started && mute && !switchToVirtualSink();
        // A missing virtual sink only shows a message. The recording goes on with the speakers
        // audible.
        onMain([this, started = std::move(started), unmuted, mute]() mutable {
            if (unmuted)
                set(errorMessage_, kNoVirtualSink, &Recorder::errorMessageChanged);
            if (started) {
                // Handed over on the main thread rather than by the worker, since stop(), pause()
                // and resume() use stream_ without a lock.
                stream_ = std::move(*started);
                Settings::setTccVerified(true);
                set(permissionGranted_, true, &Recorder::permissionGrantedChanged);
                if (micMode_ != MicMode::off)
                    startMic();
                set(busyText_, QString(), &Recorder::busyTextChanged);
                set(isRecording_, true, &Recorder::isRecordingChanged);
                set(elapsed_, 0.0, &Recorder::elapsedChanged);
                startTicker();
                if (muteSpeaker_ != mute) // switched while connecting
                    setMuteSpeaker(muteSpeaker_);
                return;
            }
            set(busyText_, QString(), &Recorder::busyTextChanged);
            // Withdraws the remembered access, so the next run's constructor relies on the
            // backend's answer alone.
            Settings::setTccVerified(false);
            set(permissionGranted_, backend_->captureAccess(), &Recorder::permissionGrantedChanged);
            restoreOutput();
            set(errorMessage_, startFailureText(started.error()), &Recorder::errorMessageChanged);
        });
    });
}

// Sorts a failed start into a refused or missing connection, which gets its own advice, and
// everything else, which shows the backend's text.
QString Recorder::startFailureText(const Error& error) {
    const QString description = qs(error.message);
    const QString lower = description.toLower();
    // The words are a fallback for errors that carry none of these codes. They are searched in
    // lower-cased text, so "Declined" matches too.
    const bool permission =
        (error.domain == "murmelo" && error.code == captureerror::kNoServerAccess) ||
        error.code == -3801 || error.code == -3802 || lower.contains(QLatin1String("declined")) ||
        lower.contains(QStringLiteral("拒绝"));
    if (permission)
        return QStringLiteral("启动失败：无法连接系统声音服务。请确认 PipeWire 或 PulseAudio "
                              "正在运行，再点「未连接」重新连接。");
    return QStringLiteral("启动失败：") + description;
}

// Removes a running ticker first, so two timers can't count at once. With tickerAutomatic_ off no
// timer is made, and time advances only when something else calls tick().
void Recorder::startTicker() {
    stopTicker();
    if (!tickerAutomatic_)
        return;
    ticker_ = new QTimer(this);
    ticker_->setInterval(100);
    connect(ticker_, &QTimer::timeout, this, &Recorder::tick);
    ticker_->start();
}

void Recorder::stopTicker() {
    if (!ticker_)
        return;
    ticker_->stop();
    // tick() can reach this through stop() while the timer is still emitting its timeout, so the
    // timer must not be deleted on the spot.
    ticker_->deleteLater();
    ticker_ = nullptr;
}

// Adds 0.1 s a call to match the 100 ms interval, so elapsed_ counts ticks and is not read from a
// clock or from the recorded frames.
void Recorder::tick() {
    if (!isRecording_ || isPaused_)
        return;
    set(elapsed_, elapsed_ + 0.1, &Recorder::elapsedChanged);
    // A limit of 0 means none. A limit of 1 minute is reached after about 600 ticks.
    if (durationLimitMinutes_ > 0 && elapsed_ >= durationLimitMinutes_ * 60.0) {
        set(limitReached_, true, &Recorder::limitReachedChanged);
        Log::write(QStringLiteral("rec: 达到 %1 分钟上限，自动停止").arg(durationLimitMinutes_));
        if (sound_)
            sound_->play();
        stop();
    }
}

// Changes the flags at once and queues the slow part. With one worker, the final stop and the save
// run after any pause or restart still waiting in the queue.
void Recorder::stop() {
    if (!isRecording_)
        return;
    stopTicker();
    set(isRecording_, false, &Recorder::isRecordingChanged);
    set(isPaused_, false, &Recorder::isPausedChanged);
    set(busyText_, kSaving, &Recorder::busyTextChanged);
    stopMic();
    zeroLevels();

    // The task takes the stream over, so stream_ is empty as soon as this returns.
    std::shared_ptr<SystemAudioStream> stream = std::move(stream_);
    stream_.reset();
    // Copied now, because these members may change before the worker gets to the save.
    SaveJob job;
    job.destFolder = destFolder_;
    job.format = outputFormat_;
    job.micMode = micMode_;
    runTask([this, stream = std::move(stream), job = std::move(job)]() mutable {
        if (stream)
            stream->stop();
        // Comes after the stream has stopped, so the speakers return once the capture has ended,
        // and before the save, which may take long.
        restoreOutput();
        save(job);
    });
}

// Stops the sources but keeps stream_, which resume() starts again. The buffers stay as they are,
// so the paused time takes no room in the system audio.
void Recorder::pause() {
    if (!isRecording_ || isPaused_)
        return;
    set(isPaused_, true, &Recorder::isPausedChanged);
    stopTicker();
    stopMic();
    // The task holds its own reference, so the stream lives until this stop has run even if
    // stream_ is cleared first.
    if (auto stream = stream_)
        runTask([stream] { stream->stop(); });
    zeroLevels();
}

// Restarts the system stream on the worker, behind the pause's stop, and only then the microphone
// and the ticker on the main thread.
void Recorder::resume() {
    if (!isRecording_ || !isPaused_)
        return;
    set(isPaused_, false, &Recorder::isPausedChanged);
    auto stream = stream_;
    runTask([this, stream] {
        {
            // Set here, after the pause's stop has finished, so a chunk that
            // was in flight then does not count as the restart.
            std::lock_guard guard(lock_);
            // The next chunk from each source opens a new segment: the system's notes where and
            // when it resumed, the microphone's is padded to line up with it.
            timeline_.sysSegmentPending = true;
            timeline_.micSegmentPending = true;
        }
        if (stream)
            (void)stream->start(); // a failed restart is not reported
        onMain([this] {
            if (micMode_ != MicMode::off && !micDenied_)
                startMic();
            startTicker();
        });
    });
}

// ---- System intake --------------------------------------------------------

void Recorder::handle(const AudioChunk& chunk) {
    if (chunk.channels == 0 || chunk.frameCount < 1)
        return;
    // Atomic because save() reads both on the worker without taking lock_.
    sampleRate_.store(chunk.sampleRate, std::memory_order_relaxed);
    channels_.store(chunk.channels, std::memory_order_relaxed);
    // One scratch per capture thread: the conversion allocates only while a
    // chunk is larger than any before it.
    thread_local std::vector<std::int16_t> out;
    const double peak = sampleconvert::convertSystemChunk(chunk, systemGain(), out);
    // A negative result drops the chunk whole: nothing is appended and no frames are counted.
    if (peak < 0)
        return;
    commitSystemChunk(out, chunk.sampleRate, chunk.channels, chunk.frameCount, peak);
}

// Appends converted samples and counts their frames. The first chunk of a segment also records the
// instant it began and its frame position, the pair beginMicSegment() needs to turn an instant
// into a place in the system audio.
void Recorder::commitSystemChunk(std::span<const std::int16_t> samples, double sampleRate,
                                 std::uint32_t channels, std::int64_t frameCount, double peak) {
    sampleRate_.store(sampleRate, std::memory_order_relaxed);
    channels_.store(channels, std::memory_order_relaxed);
    const auto arrived = Clock::now();
    {
        std::lock_guard guard(lock_);
        if (timeline_.sysSegmentPending) {
            // The chunk's first frame was captured one chunk before it arrived.
            const auto began = arrived - secondsAsDuration(double(frameCount) / sampleRate);
            // Set once for the whole recording, as one end of the microphone delay;
            // sysSegmentStart below moves with every restart.
            if (!timeline_.sysStartDate)
                timeline_.sysStartDate = began;
            timeline_.sysSegmentStart = began;
            // Read before this chunk is added, so it is the position of the chunk's own first
            // frame.
            timeline_.sysFramesAtSegment = frames_;
            timeline_.sysSegmentPending = false;
        }
        pcm_.append(samples);
        if (peak > peak_)
            peak_ = peak;
        frames_ += frameCount;
    }
    const double level = sampleconvert::chunkLevel(peak);
    // Posted after lock_ is released, since the meter properties belong to the main thread.
    onMain([this, level, peak] { applyMeter(level, peak); });
}

// Smooths the level with 0.4 of the new value and 0.6 of the old: two chunks at 1.0 after silence
// give 0.4, then 0.64. A peak of 0.5 reads "-6 dB", and a peak of 0 shows a dash because its
// logarithm has no finite value.
void Recorder::applyMeter(double chunkLevel, double chunkPeak) {
    set(level_, 0.4 * chunkLevel + 0.6 * level_, &Recorder::levelChanged);
    set(peakText_,
        chunkPeak > 0 ? QString::asprintf("%.0f dB", 20.0 * std::log10(chunkPeak))
                      : QStringLiteral("—"),
        &Recorder::peakTextChanged);
    // One out and one in keeps the history at its length; removeFirst() needs a list that is not
    // empty.
    levels_.removeFirst();
    levels_.append(chunkLevel);
    emit levelsChanged();
    if (chunkPeak > systemPeak_)
        set(systemPeak_, chunkPeak, &Recorder::systemPeakChanged);
}

void Recorder::zeroLevels() {
    {
        std::lock_guard guard(lock_);
        peak_ = 0;
    }
    // Posted rather than done here, so meter updates already in the queue are applied first and
    // then wiped.
    onMain([this] {
        set(levels_, QList<double>(kMeterHistory, 0.0), &Recorder::levelsChanged);
        set(micLevels_, QList<double>(kMeterHistory, 0.0), &Recorder::micLevelsChanged);
        set(systemPeak_, 0.0, &Recorder::systemPeakChanged);
        set(micPeak_, 0.0, &Recorder::micPeakChanged);
        set(level_, 0.0, &Recorder::levelChanged);
        set(peakText_, QStringLiteral("—"), &Recorder::peakTextChanged);
    });
}

// Called by the stream when the capture breaks off. The message outlasts a normal save, because
// finish() leaves errorMessage_ alone.
void Recorder::handleStop(const Error& error) {
    const QString text = QStringLiteral("采集中断：") + qs(error.message);
    onMain([this, text] {
        set(errorMessage_, text, &Recorder::errorMessageChanged);
        // Unlike a plain halt, the interrupted recording is saved, the
        // microphone stopped and the speakers given back.
        stop();
    });
}

// ---- Microphone -----------------------------------------------------------

QString Recorder::micHint() {
    return QStringLiteral("无法访问麦克风，本次只录系统声音。请在声音设置中检查输入设备。");
}

// Works like handle() but without gain, and the converted samples are counted as 48 kHz stereo:
// 960 samples are 480 frames, or 10 ms.
void Recorder::handleMic(const AudioChunk& chunk) {
    if (chunk.channels == 0 || chunk.frameCount < 1)
        return;
    thread_local std::vector<std::int16_t> out;
    const double peak = sampleconvert::convertMicChunk(chunk, out);
    if (peak < 0)
        return;
    const auto arrived = Clock::now();
    {
        std::lock_guard guard(lock_);
        // Padding and samples go in under one hold of lock_, so frames_ and the system segment
        // cannot move between the two.
        if (timeline_.micSegmentPending)
            beginMicSegment(arrived - secondsAsDuration(double(out.size() / 2) / 48000.0));
        micPCM_.append(out);
    }
    const double level = sampleconvert::chunkLevel(peak);
    onMain([this, level, peak] { applyMicMeter(level, peak); });
}

// Seconds from the first system frame to the first microphone frame: positive when the microphone
// began later, negative when earlier, and 0 while either start is unknown.
double Recorder::Timeline::micDelay() const {
    if (!micStartDate || !sysStartDate)
        return 0.0;
    return std::chrono::duration<double>(*micStartDate - *sysStartDate).count();
}

// The caller must hold lock_. began is the instant the chunk's first frame was captured, not when
// it arrived.
void Recorder::beginMicSegment(Clock::time_point began) {
    timeline_.micSegmentPending = false;
    // The first segment needs no padding: its offset is carried by micDelay() and applied when the
    // tracks are mixed.
    if (!timeline_.micStartDate) {
        timeline_.micStartDate = began;
        return;
    }
    // A restart after a pause. The mixer places microphone frame k at system
    // frame delay + k; pad the microphone with silence so that its first new
    // frame lands where the system audio was at the instant it was captured.
    const double delay = timeline_.micDelay();
    // Say the delay is 0.1 s, or 4800 frames, and micPCM_ holds 384000 bytes, or 96000 frames of 4
    // bytes: the next frame would land at 100800. If the system resumed at frame 110000 and the
    // microphone 0.05 s later, the target is 112400, and 11600 frames, 46400 bytes, of silence are
    // added.
    const auto delayFrames = std::int64_t(std::trunc((delay > 0 ? delay : 0.0) * 48000.0));
    const std::int64_t position = delayFrames + std::int64_t(micPCM_.size() / 4);
    // Used while the system stream has not delivered since the restart: the microphone then lines
    // up with the end of the system audio so far.
    std::int64_t target = frames_;
    if (!timeline_.sysSegmentPending && timeline_.sysSegmentStart)
        target =
            timeline_.sysFramesAtSegment +
            std::int64_t(std::chrono::duration<double>(began - *timeline_.sysSegmentStart).count() *
                         48000.0);
    // A microphone track that is already at or past the target is left as it is; nothing is cut.
    if (target > position)
        micPCM_.appendZeros(std::size_t(target - position) * 4);
}

void Recorder::applyMicMeter(double chunkLevel, double chunkPeak) {
    micLevels_.removeFirst();
    micLevels_.append(chunkLevel);
    emit micLevelsChanged();
    if (chunkPeak > micPeak_)
        set(micPeak_, chunkPeak, &Recorder::micPeakChanged);
}

// Does nothing when the microphone is already running, switched off or refused, so callers need
// not track that. The source is created once and kept for later restarts.
void Recorder::startMic() {
    if (micActive_ || micMode_ == MicMode::off || micDenied_)
        return;
    if (!mic_)
        mic_ = backend_->createMicSource();
    std::optional<std::string> device;
    if (micDeviceUID_)
        device = micDeviceUID_->toStdString();
    CaptureCallbacks callbacks;
    callbacks.onChunk = [this](const AudioChunk& c) { handleMic(c); };
    // A microphone that goes away mid-recording leaves the system audio going.
    callbacks.onStoppedWithError = [](const Error&) {};
    if (!mic_ || !mic_->start(device, std::move(callbacks))) {
        set(errorMessage_, kNoMic, &Recorder::errorMessageChanged);
        // Off for the rest of this recording: resume() does not try again, and the save is told
        // there is no microphone track.
        micMode_ = MicMode::off;
        return;
    }
    micActive_ = true;
}

// micActive_ makes repeated calls harmless, for example a stop after a pause. mic_ is kept for the
// next start.
void Recorder::stopMic() {
    if (!micActive_)
        return;
    if (mic_)
        mic_->stop();
    micActive_ = false;
}

// A question the user has not answered yet does not count as denied.
void Recorder::refreshMicPermission() {
    const auto status = backend_->micAuthorization();
    set(micDenied_, status == MicAuthorization::Restricted || status == MicAuthorization::Denied,
        &Recorder::micDeniedChanged);
}

// done runs before this returns when the answer is already known, but later and on the main thread
// when the user has to be asked. Callers must cope with both.
void Recorder::requestMicAccess(std::function<void(bool)> done) {
    switch (backend_->micAuthorization()) {
    case MicAuthorization::Authorized:
        done(true);
        return;
    case MicAuthorization::NotDetermined:
        backend_->requestMicAccess([this, done = std::move(done)](bool granted) {
            onMain([done, granted] { done(granted); });
        });
        return;
    default:
        done(false);
    }
}

QList<AppEntry> Recorder::availableMics() const {
    const auto mics = backend_->availableMics();
    return QList<AppEntry>(mics.begin(), mics.end());
}

// Lists the devices on a helper thread and passes the result to done on the main thread.
void Recorder::listMics(std::function<void(QList<AppEntry>)> done) {
    helpers_.start([this, done = std::move(done)] {
        auto mics = availableMics();
        onMain([done, mics = std::move(mics)] { done(mics); });
    });
}

// ---- Capture access, snapshot, application list --------------------------

Result<ContentSnapshot> Recorder::shareableContent() {
    {
        // A snapshot younger than kCacheLifetime is returned as a copy, so a start soon after
        // prewarm() skips the query.
        std::lock_guard guard(cacheLock_);
        if (cachedContent_ && Clock::now() - cachedAt_ < kCacheLifetime)
            return *cachedContent_;
    }
    // Asked without cacheLock_, so a slow backend does not block other users of the cache. Two
    // callers may ask at the same time; the later result stays. An error is returned but not
    // cached.
    auto fresh = backend_->shareableContent();
    if (fresh) {
        std::lock_guard guard(cacheLock_);
        cachedContent_ = *fresh;
        cachedAt_ = Clock::now();
    }
    return fresh;
}

// Opens and starts the system capture for the scope. A missing output or application is found in
// the snapshot first and gets its own message instead of the backend's.
Result<std::shared_ptr<SystemAudioStream>> Recorder::startStream(const RecordScope& scope) {
    auto content = shareableContent();
    if (!content)
        return std::unexpected(content.error());
    if (content->displays.empty())
        return fail(captureerror::kNoDisplay, "找不到可采集的输出设备");
    if (scope.isApp()) {
        const auto& apps = content->applications;
        if (std::none_of(apps.begin(), apps.end(),
                         [&](const AppEntry& a) { return a.id == scope.appId(); }))
            return fail(captureerror::kAppNotFound,
                        "该 App 没有在运行，或它不出声。请先打开它并开始播放。");
    }
    CaptureCallbacks callbacks;
    callbacks.onChunk = [this](const AudioChunk& c) { handle(c); };
    callbacks.onStoppedWithError = [this](const Error& e) { handleStop(e); };
    auto created = backend_->createStream(*content, scope, std::move(callbacks));
    if (!created)
        return std::unexpected(created.error());
    std::shared_ptr<SystemAudioStream> stream = std::move(*created);
    // Only a running stream is handed back; when the start fails, this reference to it is dropped
    // on return.
    if (auto started = stream->start(); !started)
        return std::unexpected(started.error());
    return stream;
}

// Fills the cache ahead of a start, off the calling thread. Unlike shareableContent(), a failure
// here empties the cache, so the next start asks afresh.
void Recorder::prewarm() {
    if (!backend_->captureAccess())
        return;
    helpers_.start([this] {
        auto fresh = backend_->shareableContent();
        std::lock_guard guard(cacheLock_);
        cachedContent_ = fresh ? std::optional(*fresh) : std::nullopt;
        cachedAt_ = Clock::now();
    });
}

void Recorder::refreshPermission() {
    set(permissionGranted_, backend_->captureAccess(), &Recorder::permissionGrantedChanged);
}

// The request is made only when access is missing, as || stops at the first true.
bool Recorder::requestScreenPermission() {
    return backend_->captureAccess() || backend_->requestCaptureAccess();
}

void Recorder::requestScreenPermission(std::function<void(bool)> done) {
    helpers_.start([this, done = std::move(done)] {
        const bool ok = requestScreenPermission();
        onMain([done, ok] { done(ok); });
    });
}

// Asks the backend directly instead of the cache, so a refresh shows applications that have just
// appeared. No access and a failed query both give an empty list.
QList<AppEntry> Recorder::loadApps() {
    if (!backend_->captureAccess())
        return {};
    auto content = backend_->shareableContent();
    if (!content)
        return {};
    QList<AppEntry> list;
    std::set<std::string> seen;
    for (const auto& app : content->applications) {
        // Entries without an id are left out, and of several with the same id the first one stays.
        if (app.id.empty() || !seen.insert(app.id).second)
            continue;
        list.append(app);
    }
    QCollator collator; // the user's locale
    // A stable sort keeps the backend's order among names that compare equal.
    std::stable_sort(list.begin(), list.end(), [&](const AppEntry& a, const AppEntry& b) {
        return collator.compare(qs(a.name), qs(b.name)) < 0;
    });
    return list;
}

void Recorder::refreshApps() {
    helpers_.start([this] {
        auto list = loadApps();
        onMain([this, list = std::move(list)] { set(apps_, list, &Recorder::appsChanged); });
    });
}

// ---- Output routing -------------------------------------------------------

bool Recorder::switchToVirtualSink() {
    // Returns false only when there is no virtual sink to be had. Finding it already the default
    // counts as success.
    AudioRoute& route = backend_->route();
    const auto virt = route.virtualSinkID();
    if (!virt)
        return false;
    {
        std::lock_guard guard(routeLock_);
        virtualHeld_ = true;
    }
    const auto current = route.defaultOutputID();
    // If the virtual sink is already the default, there is no earlier output to remember and only
    // the hold is noted.
    if (current && *current != *virt) {
        {
            std::lock_guard guard(routeLock_);
            // Stored before the switch, so that once the output has moved a restore can find the
            // way back.
            previousOutput_ = current;
        }
        route.setDefaultOutput(*virt);
    }
    return true;
}

// Takes both notes out under routeLock_, so of the calls from a stop, a failed start and the
// destructor only the first gives anything back. The route itself is called after the lock is
// released.
void Recorder::restoreOutput() {
    std::optional<std::uint32_t> previous;
    bool held = false;
    {
        std::lock_guard guard(routeLock_);
        previous.swap(previousOutput_);
        held = std::exchange(virtualHeld_, false);
    }
    if (previous)
        backend_->route().setDefaultOutput(*previous);
    else if (held) // another recorder had switched it: only the hold is given back
        backend_->route().releaseVirtualSink();
}

// Outside a recording the choice is only stored. A change made while connecting is picked up by
// the last step of beginStart(), which calls this again once isRecording_ is set.
void Recorder::setMuteSpeaker(bool on) {
    muteSpeaker_ = on;
    if (!isRecording_)
        return;
    // Switching waits for the server: on the worker, in order with the stop's
    // restore.
    runTask([this, on] {
        if (!on)
            restoreOutput();
        else if (!switchToVirtualSink())
            onMain([this] { set(errorMessage_, kNoVirtualSink, &Recorder::errorMessageChanged); });
    });
}

void Recorder::probeVirtualSink(std::function<void(bool)> done) {
    helpers_.start([this, done = std::move(done)] {
        const bool ok = backend_->route().hasVirtualSink();
        onMain([done, ok] { done(ok); });
    });
}

// ---- Saving ---------------------------------------------------------------

QString Recorder::outputFolder() {
    // A stored folder wins, with a leading "~" replaced by the home folder: "~/Audio" becomes the
    // home path plus "/Audio". Without one, the music folder is used, and the home folder if there
    // is none.
    QString stored = Settings::outputFolder();
    if (!stored.isEmpty()) {
        if (stored.startsWith(QLatin1Char('~')))
            stored = QDir::homePath() + stored.mid(1);
        return stored;
    }
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty())
        return QDir(music).filePath(QStringLiteral("Murmelo"));
    return QDir(QDir::homePath()).filePath(QStringLiteral("Murmelo"));
}

QString Recorder::stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// Runs on the worker as the last step of stop(). It adds the audio, rate, channels and microphone
// delay to the settings that were copied when the stop was asked for.
void Recorder::save(const SaveJob& settings) {
    SaveJob job = settings;
    {
        std::lock_guard guard(lock_);
        job.system = pcm_.view();
        job.mic = micPCM_.view();
    }
    // The values of the last chunk received; they describe the whole recording to the encoder.
    job.sampleRate = sampleRate_.load(std::memory_order_relaxed);
    job.channels = channels_.load(std::memory_order_relaxed);
    if (job.micMode != MicMode::off) {
        std::lock_guard guard(lock_);
        job.micDelay = timeline_.micDelay();
    }

    // The time stamp is taken when the save begins, not when the recording started.
    const SaveOutcome outcome = pipeline_.run(job, stamp());
    // Each outcome clears busyText_, which ends the saving state, and emits saveFinished last, so
    // listeners find the properties already updated.
    switch (outcome.kind) {
    case SaveOutcome::Kind::saved:
        finish(outcome);
        break;
    // Files were written here too, so they are listed as after a normal save, but a message goes
    // with them.
    case SaveOutcome::Kind::fallback:
        onMain([this, outcome] {
            set(busyText_, QString(), &Recorder::busyTextChanged);
            set(level_, 0.0, &Recorder::levelChanged);
            savedFiles_ = outcome.files;
            set(lastSaved_, outcome.file, &Recorder::lastSavedChanged);
            set(errorMessage_, outcome.message, &Recorder::errorMessageChanged);
            emit saveFinished(outcome);
        });
        break;
    // savedFiles_ and lastSaved_ stay as start() left them, empty, since there is no file to point
    // to.
    case SaveOutcome::Kind::writeFailed:
        onMain([this, outcome] {
            set(busyText_, QString(), &Recorder::busyTextChanged);
            set(errorMessage_, outcome.message, &Recorder::errorMessageChanged);
            emit saveFinished(outcome);
        });
        break;
    }
}

// Publishes a successful save on the main thread.
void Recorder::finish(SaveOutcome outcome) {
    onMain([this, outcome]() mutable {
        set(busyText_, QString(), &Recorder::busyTextChanged);
        set(level_, 0.0, &Recorder::levelChanged);
        savedFiles_ = outcome.files;
        set(lastSaved_, outcome.file, &Recorder::lastSavedChanged);
        // A note that came with the outcome is kept; otherwise one is made from the file's name
        // without its folder.
        if (outcome.note.isEmpty())
            outcome.note = QStringLiteral("已保存：") + QFileInfo(outcome.file).fileName();
        set(savedNote_, outcome.note, &Recorder::savedNoteChanged);
        emit saveFinished(outcome);
    });
}

} // namespace murmelo
