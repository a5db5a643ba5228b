/*
 * Drives a recording from the request to the saved file as a state machine on the main thread:
 * idle, connecting, recording, paused, saving. Work that may block runs elsewhere: captures and
 * output switching on the transport, probes and listings on helpers_, journals and saves on
 * saver_. Results come back through a mailbox; answers to a start, pause or resume are compared
 * with generation_ or step_ and ignored when something newer has taken over. Audio goes from the
 * backend straight to the intake, and drainMeters fetches the levels from there. Each save ends in
 * finish, which returns the state to idle and announces the outcome.
 */
#include "recording/recorder.h"
#include "save/destination.h"

#include "recording/applist.h"
#include "storage/log.h"
#include "storage/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cmath>
#include <cstring>

namespace murmelo {
namespace {

// Only marked for translation here; tr looks the text up at each use, so the context named must be
// the class's own.
const char* const kConnecting = QT_TRANSLATE_NOOP("murmelo::Recorder", "连接中…");
const char* const kSaving = QT_TRANSLATE_NOOP("murmelo::Recorder", "保存中…");
const char* const kNoVirtualSink =
    QT_TRANSLATE_NOOP("murmelo::Recorder", "无法创建静音虚拟输出，「不外放」未生效。");
const char* const kUnrecorded =
    QT_TRANSLATE_NOOP("murmelo::Recorder", "无法保存扬声器的恢复记录，本次不静音：%1");
const char* const kStillSilent =
    QT_TRANSLATE_NOOP("murmelo::Recorder", "扬声器可能仍在静音输出上，请在系统声音设置中切回。");
const char* const kNoMic =
    QT_TRANSLATE_NOOP("murmelo::Recorder", "找不到麦克风设备，本次只录系统声音。");
// The meters reach the window at most this often (about 30 times a second).
constexpr int kMeterIntervalMs = 33;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

std::mutex soundServerLock;
std::optional<LibraryVersion> soundServerLibrary;

} // namespace

// Carries calls from workers and capture threads to the main thread. Tasks share it by pointer, so
// one that ends after the recorder still has something valid to post to; its call is then dropped.
class Recorder::Mailbox {
public:
    explicit Mailbox(Recorder* target)
        : target_(target) {}
    void post(std::function<void()> f) {
        // Held across invokeMethod, so close cannot return while a post is still using the target.
        std::lock_guard guard(lock_);
        if (target_)
            QMetaObject::invokeMethod(target_, std::move(f), Qt::QueuedConnection);
    }
    void close() {
        std::lock_guard guard(lock_);
        target_ = nullptr;
    }

private:
    std::mutex lock_;
    Recorder* target_;
};

Recorder::Recorder(std::shared_ptr<CaptureBackend> backend, std::shared_ptr<EventSound> sound,
                   QObject* parent)
    : QObject(parent)
    , mailbox_(std::make_shared<Mailbox>(this))
    , backend_(std::move(backend))
    , sound_(std::move(sound)) {
    // Two threads, so one helper waiting for the sound server does not hold up the next.
    helpers_.setMaxThreadCount(2);
    // One thread makes this a queue: opening, dropping and saving a journal run in the order asked
    // for, and liveSave_, used only there, needs no lock.
    saver_.setMaxThreadCount(1);
    // A start that succeeded earlier counts too, until one whose capture fails clears the mark in
    // started.
    permissionGranted_ = backend_->captureAccess() || Settings::tccVerified();
    qRegisterMetaType<murmelo::SaveOutcome>();
    qRegisterMetaType<murmelo::RecorderState>();

    meterTimer_ = new QTimer(this);
    meterTimer_->setSingleShot(true);
    connect(meterTimer_, &QTimer::timeout, this, &Recorder::drainMeters);

    Intake::Listener listener;
    // Runs on a capture thread: the recorder pointer is only carried along and first used in the
    // posted call, on the main thread, while the recorder still exists.
    listener.metersReady = [mailbox = mailbox_, this] { mailbox->post([this] { drainMeters(); }); };
    listener.captureStopped = [mailbox = mailbox_, this](const Error& e, std::uint64_t generation) {
        mailbox->post([this, e, generation] { captureStopped(e, generation); });
    };
    intake_->attach(std::move(listener));
    transport_ = std::make_unique<Transport>(
        backend_, intake_,
        [mailbox = mailbox_](std::function<void()> f) { mailbox->post(std::move(f)); });
}

Recorder::~Recorder() {
    // First of all, so nothing that finishes during the waits below can call into a half-destroyed
    // recorder.
    mailbox_->close();
    intake_->detach();
    stopTicker();
    // Helper tasks (probes, listings) use the transport: let them finish
    // before it goes. Their answers are dropped by the closed mailbox.
    helpers_.waitForDone();
    // Stops the captures and gives the speakers back; a capture's last chunks
    // go to the intake, which outlives this object if they need it.
    transport_.reset();
    // After the transport, because the callback of its stop queues the save here.
    saver_.waitForDone();
}

void Recorder::onMain(std::function<void()> f) {
    mailbox_->post(std::move(f));
}

void Recorder::waitForTasks() {
    // The transport comes first because its stop callback queues a save on saver_. Results posted
    // to the main thread still need its event loop after this returns.
    transport_->waitForDone();
    saver_.waitForDone();
    helpers_.waitForDone();
}

void Recorder::setState(RecorderState state) {
    set(state_, state, &Recorder::stateChanged);
}

// ---- Transport ------------------------------------------------------------

void Recorder::start(const RecordingRequest& r) {
    // awaitingMic_ is tested by itself: while the microphone question is open the state has not
    // yet moved to connecting.
    if (state_ == RecorderState::connecting || state_ == RecorderState::saving || awaitingMic_)
        return;
    set(errorMessage_, QString(), &Recorder::errorMessageChanged);
    savedFiles_.clear();
    set(lastSaved_, QString(), &Recorder::lastSavedChanged);
    set(permissionGranted_, backend_->captureAccess(), &Recorder::permissionGrantedChanged);
    if (isRecording_)
        return;

    destFolder_ = r.folder;
    outputFormat_ = r.format;
    micMode_ = r.mic;
    micDeviceUID_ = r.micDevice;
    muteSpeaker_ = r.muteSpeaker;
    durationLimitMinutes_ = r.limitMinutes;
    // Decibels to an amplitude factor: 0 dB gives 1, 20 dB gives 10 and -20 dB gives 0.1.
    intake_->setGain(std::pow(10.0, r.gainDB / 20.0));
    // Callbacks of this recording carry the number and compare it when they arrive, so an answer
    // meant for an earlier one is ignored.
    const std::uint64_t generation = ++generation_;

    if (micMode_ == MicMode::off) {
        set(micDenied_, false, &Recorder::micDeniedChanged);
    } else {
        switch (backend_->micAuthorization()) {
        // Not a reason to give up: micDenied_ keeps the microphone out of the plan and the system
        // audio is recorded alone.
        case MicAuthorization::Restricted:
        case MicAuthorization::Denied:
            set(micDenied_, true, &Recorder::micDeniedChanged);
            set(errorMessage_, micHint(), &Recorder::errorMessageChanged);
            break;
        case MicAuthorization::NotDetermined: {
            // Asking may wait for the server; the answer continues the start.
            awaitingMic_ = true;
            const MicMode mic = r.mic;
            const RecordScope scope = r.scope;
            helpers_.start([this, mailbox = mailbox_, generation, mic, scope] {
                // The answer may come after the helper task has ended, when the destructor no
                // longer waits for it; it therefore holds the mailbox and touches the recorder
                // only through it.
                backend_->requestMicAccess([mailbox, this, generation, mic, scope](bool granted) {
                    mailbox->post([this, generation, mic, scope, granted] {
                        if (generation != generation_ || !awaitingMic_)
                            return;
                        awaitingMic_ = false;
                        micMode_ = mic;
                        set(micDenied_, !granted, &Recorder::micDeniedChanged);
                        if (!granted)
                            set(errorMessage_, micHint(), &Recorder::errorMessageChanged);
                        // Refused or granted, the recording starts; beginStart reads micDenied_ to
                        // decide on the microphone.
                        beginStart(scope);
                    });
                });
            });
            return;
        }
        case MicAuthorization::Authorized:
            set(micDenied_, false, &Recorder::micDeniedChanged);
            break;
        }
    }
    beginStart(r.scope);
}

void Recorder::beginStart(const RecordScope& scope) {
    take_.reset();
    set(isPaused_, false, &Recorder::isPausedChanged);
    set(limitReached_, false, &Recorder::limitReachedChanged);
    set(systemPeak_, 0.0, &Recorder::systemPeakChanged);
    set(micPeak_, 0.0, &Recorder::micPeakChanged);
    intake_->setMetering(false);
    // Must come before the epoch is read for openJournal below, or the journal would carry the old
    // epoch and be refused.
    intake_->reset();
    JournalInfo info;
    info.startedAt = QDateTime::currentDateTime();
    info.id = JournalWriter::newId(info.startedAt);
    info.format = outputFormat_;
    info.micMode = micMode_;
    info.destFolder = destFolder_;
    // Written on the save worker: chunks that come first wait in the intake.
    saver_.start(
        [this, info = std::move(info), epoch = intake_->epoch(), encoders = encoders_]() mutable {
            openJournal(std::move(info), epoch, encoders);
        });
    set(busyText_, tr(kConnecting), &Recorder::busyTextChanged);
    setState(RecorderState::connecting);

    Transport::StartPlan plan;
    plan.scope = scope;
    plan.generation = generation_;
    // Remembered so that started can tell whether the setting was changed while the capture was
    // connecting.
    plan.mute = plannedMute_ = muteSpeaker_;
    plan.mic = micMode_ != MicMode::off && !micDenied_;
    plan.folder = destFolder_;
    if (micDeviceUID_)
        plan.micDevice = micDeviceUID_->toStdString();
    // Makes the answer of any pause or resume still under way stale.
    ++step_;
    transport_->start(std::move(plan),
                      [this, generation = generation_](const Transport::Started& result) {
                          started(generation, result);
                      });
}

void Recorder::started(std::uint64_t generation, const Transport::Started& result) {
    if (generation != generation_ || state_ != RecorderState::connecting)
        return;
    // A failed mute does not stop the start. errorMessage_ holds one text, so a graver problem
    // further down replaces this one.
    if (result.muteUnrecorded)
        set(errorMessage_, tr(kUnrecorded).arg(*result.muteUnrecorded),
            &Recorder::errorMessageChanged);
    else if (result.muteFailed)
        set(errorMessage_, tr(kNoVirtualSink), &Recorder::errorMessageChanged);
    // A start that fails leaves no journal: nothing was recorded into it.
    auto dropJournal = [this] {
        // Queued behind the openJournal of beginStart, so a journal that could be made is already
        // with the intake when it is taken here.
        saver_.start([this] {
            liveSave_.reset();
            if (auto writer = intake_->takeJournal()) {
                (void)writer->finish();
                removeJournal(writer->dir());
            }
        });
    };
    if (result.destinationProblem) {
        // Found before anything was captured or switched.
        set(busyText_, QString(), &Recorder::busyTextChanged);
        set(errorMessage_, destination::failureText(*result.destinationProblem),
            &Recorder::errorMessageChanged);
        dropJournal();
        setState(RecorderState::idle);
        return;
    }
    if (!result.stream) {
        set(busyText_, QString(), &Recorder::busyTextChanged);
        // The remembered success no longer holds; from here the permission shown rests on
        // captureAccess alone.
        Settings::setTccVerified(false);
        set(permissionGranted_, backend_->captureAccess(), &Recorder::permissionGrantedChanged);
        set(errorMessage_, startFailureText(result.stream.error()), &Recorder::errorMessageChanged);
        dropJournal();
        // Last, so an observer of the state sees every property of the outcome.
        setState(RecorderState::idle);
        return;
    }
    Settings::setTccVerified(true);
    set(permissionGranted_, true, &Recorder::permissionGrantedChanged);
    if (result.micFailed) {
        set(errorMessage_, tr(kNoMic), &Recorder::errorMessageChanged);
        // Read again by resume and by stopAt, so later runs do not ask for the microphone and the
        // save job is told there is none.
        micMode_ = MicMode::off;
        // After the journal's creation, which was queued first.
        saver_.start([this] {
            intake_->updateJournal([](JournalInfo& info) { info.micMode = MicMode::off; });
        });
    }
    set(busyText_, QString(), &Recorder::busyTextChanged);
    set(isRecording_, true, &Recorder::isRecordingChanged);
    set(elapsed_, 0.0, &Recorder::elapsedChanged);
    // Chunks that came while connecting are already recorded; only their meters were left out.
    intake_->setMetering(true);
    setState(RecorderState::recording);
    recordedBefore_ = {};
    manualNow_ = Intake::Clock::now();
    beginRun();
    startTicker();
    if (muteSpeaker_ != plannedMute_)
        setMuteSpeaker(muteSpeaker_); // toggled while connecting
}

QString Recorder::startFailureText(const Error& error) {
    const QString description = qs(error.message);
    // The compatibility capture's errors are complete sentences of their own.
    const bool compatibility =
        error.domain == captureerror::kAlsaDomain ||
        (error.domain == "murmelo" && (error.code == captureerror::kNoLoopback ||
                                       error.code == captureerror::kLoopbackUnreadable));
    if (compatibility)
        return description;
    const QString lower = description.toLower();
    // Two codes count whatever their domain, and so does a text containing one of the two words;
    // everything else is shown with its own text behind a prefix.
    const bool permission =
        (error.domain == "murmelo" && error.code == captureerror::kNoServerAccess) ||
        error.code == -3801 || error.code == -3802 || lower.contains(QLatin1String("declined")) ||
        lower.contains(QStringLiteral("拒绝"));
    if (permission)
        return tr("启动失败：无法连接系统声音服务。请确认 PipeWire 或 PulseAudio "
                  "正在运行，再点「未连接」重新连接。");
    return tr("启动失败：%1").arg(description);
}

void Recorder::startTicker() {
    stopTicker();
    // With manual ticks no timer is made: tick is called directly and moves its own clock.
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
    // Not deleted at once: tick can end the recording, so this may run inside the timer's own
    // timeout signal.
    ticker_->deleteLater();
    ticker_ = nullptr;
}

Intake::Clock::time_point Recorder::now() const {
    return tickerAutomatic_ ? Intake::Clock::now() : manualNow_;
}

Intake::Clock::duration Recorder::recorded(Intake::Clock::time_point at) const {
    // With 10 s from earlier runs and a run begun at 100 s, instant 103 s gives 13 s; a first
    // frame captured at 99.8 s makes it 13.2 s. Between runs only the earlier 10 s count.
    auto start = runStart_;
    // The run is timed from its first captured frame once that has come, so
    // a limit gives that much audio however late the start reached us.
    if (start && tickerAutomatic_)
        if (auto captured = intake_->runStart(); captured && *captured < *start)
            start = captured;
    return recordedBefore_ + (start ? at - *start : Intake::Clock::duration{});
}

void Recorder::beginRun() {
    runStart_ = now();
}

void Recorder::endRun(Intake::Clock::time_point at) {
    recordedBefore_ = recorded(at);
    runStart_.reset();
    set(elapsed_, std::chrono::duration<double>(recordedBefore_).count(),
        &Recorder::elapsedChanged);
}

void Recorder::tick() {
    // Between resume and resumed the state is recording but no run has begun, so there is no time
    // to count.
    if (!isRecording_ || isPaused_ || !runStart_)
        return;
    // The same step as the timer's interval, so manual ticks measure like real ones.
    if (!tickerAutomatic_)
        manualNow_ += std::chrono::milliseconds(100);
    const auto at = now();
    const auto ran = recorded(at);
    set(elapsed_, std::chrono::duration<double>(ran).count(), &Recorder::elapsedChanged);
    const auto limit = std::chrono::duration_cast<Intake::Clock::duration>(
        std::chrono::minutes(std::max(durationLimitMinutes_, 0)));
    const bool limited = durationLimitMinutes_ > 0;
    // The take wins only when it is shorter than the limit; at equal lengths the branch below ends
    // the recording, with its sound and limitReached_.
    if (take_ && ran >= *take_ && (!limited || *take_ < limit)) {
        // With a take of 60 s and 60.07 s run, the end is set 0.07 s back, so 60 s remain.
        stopAt(at - (ran - *take_));
        return;
    }
    if (!limited || ran < limit)
        return;
    set(limitReached_, true, &Recorder::limitReachedChanged);
    Log::write(QStringLiteral("rec: 达到 %1 分钟上限，自动停止").arg(durationLimitMinutes_));
    if (sound_)
        sound_->play();
    // The take ends where the limit fell, however late this tick came.
    stopAt(at - (ran - limit));
}

void Recorder::clearErrorMessage() {
    set(errorMessage_, QString(), &Recorder::errorMessageChanged);
}

void Recorder::stop() {
    if (!isRecording_)
        return;
    stopAt(now());
}

void Recorder::stopAt(Intake::Clock::time_point at) {
    stopTicker();
    // Already cleared when the stop comes during a pause or before a resume has taken effect;
    // elapsed_ then keeps the value the pause gave it.
    if (runStart_)
        endRun(at);
    set(isRecording_, false, &Recorder::isRecordingChanged);
    set(isPaused_, false, &Recorder::isPausedChanged);
    set(busyText_, tr(kSaving), &Recorder::busyTextChanged);
    setState(RecorderState::saving);
    // The recording ends then, not once the captures have wound down; a
    // test's ticks may run ahead of the real clock, and no cut is in the future.
    intake_->endAt(std::min(at, Intake::Clock::now()));
    intake_->setMetering(false);
    zeroLevels();
    ++step_;

    // The save works from this copy and not from the members, which belong to the main thread.
    SaveJob job;
    job.destFolder = destFolder_;
    job.format = outputFormat_;
    job.micMode = micMode_;
    transport_->stop([this, job = std::move(job), generation = generation_,
                      encoders = encoders_](bool speakersBack) {
        // The capture has stopped: its last chunks were not metered, and the
        // meters are zeroed once more in case anything reached them.
        onMain([this, generation, speakersBack] {
            // Told whatever the generation: the speakers may be silent now, whichever recording
            // caused it.
            if (!speakersBack)
                set(errorMessage_, tr(kStillSilent), &Recorder::errorMessageChanged);
            if (generation == generation_ && state_ == RecorderState::saving)
                zeroLevels();
        });
        // Queued only after the captures have stopped, and behind openJournal on the same worker,
        // so even a very short recording finds its journal opened or given up.
        saver_.start([this, job, encoders] { save(job, encoders); });
    });
}

void Recorder::pause() {
    if (!isRecording_ || isPaused_)
        return;
    set(isPaused_, true, &Recorder::isPausedChanged);
    setState(RecorderState::paused);
    stopTicker();
    const auto at = now();
    endRun(at);
    // The run ends now; the resume lifts this.
    intake_->endAt(std::min(at, Intake::Clock::now()));
    intake_->setMetering(false);
    zeroLevels();
    // A quick resume raises step_ again, so the late answer of this pause does not wipe the new
    // run's meters.
    const std::uint64_t step = ++step_;
    // The capture's last chunks arrive while it stops; they are recorded but
    // not metered, and the meters are zeroed once more when it has stopped.
    transport_->pause([this, step] {
        if (step == step_ && isPaused_)
            zeroLevels();
    });
}

void Recorder::resume() {
    if (!isRecording_ || !isPaused_)
        return;
    set(isPaused_, false, &Recorder::isPausedChanged);
    // Shown at once, though the clock, the ticker and the meters wait for resumed.
    setState(RecorderState::recording);
    const std::uint64_t step = ++step_;
    transport_->resume(micMode_ != MicMode::off && !micDenied_,
                       [this, step](const Transport::Resumed& result) { resumed(step, result); });
}

void Recorder::resumed(std::uint64_t step, const Transport::Resumed& result) {
    // A pause, stop or second resume since then has taken over; the worker
    // has already undone or redone this one's capture work in order.
    if (step != step_ || !isRecording_ || isPaused_)
        return;
    if (!result.stream) {
        set(errorMessage_, tr("采集中断：%1").arg(qs(result.stream.error().message)),
            &Recorder::errorMessageChanged);
        // Saves what was recorded before the pause. No run is open, so the elapsed time stays as
        // the pause left it.
        stop();
        return;
    }
    // The microphone audio recorded before the pause stays in the recording.
    if (result.micFailed)
        set(errorMessage_, tr(kNoMic), &Recorder::errorMessageChanged);
    intake_->setMetering(true);
    // Counted from here and not from the request, so the time the capture took to come back is
    // left out; recorded moves the start back to the first captured frame if that was earlier.
    beginRun();
    startTicker();
}

// ---- System intake --------------------------------------------------------

void Recorder::handle(const AudioChunk& chunk) {
    intake_->handleSystem(chunk);
}

void Recorder::commitSystemChunk(std::span<const std::int16_t> samples, double sampleRate,
                                 std::uint32_t channels, std::int64_t frameCount, double peak) {
    intake_->commitSystem(samples, sampleRate, channels, frameCount, peak);
}

double Recorder::systemGain() const {
    return intake_->gain();
}

void Recorder::drainMeters() {
    // Ten ms after the last drain the timer is set for 23 ms. Calls meanwhile find it active and
    // return; the entries wait in the intake.
    if (lastMeters_.isValid() && lastMeters_.elapsed() < kMeterIntervalMs) {
        if (!meterTimer_->isActive())
            meterTimer_->start(int(kMeterIntervalMs - lastMeters_.elapsed()));
        return;
    }
    lastMeters_.start();
    // Taken even when not recording, because only takeMeters lets the intake announce again; the
    // entries are then dropped.
    const auto meters = intake_->takeMeters();
    if (state_ == RecorderState::recording)
        applyMeters(meters);
}

void Recorder::applyMeters(const std::vector<Intake::Meter>& meters) {
    bool system = false;
    bool mic = false;
    double level = level_;
    double peak = -1;
    for (const Intake::Meter& m : meters) {
        if (m.source == Intake::Meter::Source::system) {
            system = true;
            // Each entry moves the level 40 percent of the way: from 0, entries of 1 give 0.4,
            // 0.64 and 0.784.
            level = 0.4 * m.level + 0.6 * level;
            peak = m.peak;
            // One out and one in keeps the history at kMeterHistory entries, the length zeroLevels
            // gives it.
            levels_.removeFirst();
            levels_.append(m.level);
            if (m.peak > systemPeak_)
                set(systemPeak_, m.peak, &Recorder::systemPeakChanged);
        } else {
            mic = true;
            micLevels_.removeFirst();
            micLevels_.append(m.level);
            if (m.peak > micPeak_)
                set(micPeak_, m.peak, &Recorder::micPeakChanged);
        }
    }
    // Level, text and history are signalled once per batch, however many entries it held. A peak
    // of 0.5 reads -6 dB; 0 has no finite logarithm and shows a dash.
    if (system) {
        set(level_, level, &Recorder::levelChanged);
        set(peakText_,
            peak > 0 ? QString::asprintf("%.0f dB", 20.0 * std::log10(peak)) : QStringLiteral("—"),
            &Recorder::peakTextChanged);
        emit levelsChanged();
    }
    if (mic)
        emit micLevelsChanged();
}

void Recorder::zeroLevels() {
    intake_->resetPeak();
    set(levels_, QList<double>(kMeterHistory, 0.0), &Recorder::levelsChanged);
    set(micLevels_, QList<double>(kMeterHistory, 0.0), &Recorder::micLevelsChanged);
    set(systemPeak_, 0.0, &Recorder::systemPeakChanged);
    set(micPeak_, 0.0, &Recorder::micPeakChanged);
    set(level_, 0.0, &Recorder::levelChanged);
    set(peakText_, QStringLiteral("—"), &Recorder::peakTextChanged);
}

void Recorder::handleStop(const Error& error) {
    // generation_ is read when the call runs on the main thread, so the error counts against
    // whichever recording is current then.
    onMain([this, error] { captureStopped(error, generation_); });
}

void Recorder::captureStopped(const Error& error, std::uint64_t generation) {
    // A report of an earlier recording's capture is not this one's business.
    if (generation != generation_)
        return;
    set(errorMessage_, tr("采集中断：%1").arg(qs(error.message)), &Recorder::errorMessageChanged);
    // Unlike a plain halt, the interrupted recording is saved, the
    // microphone stopped and the speakers given back.
    stop();
}

// ---- Microphone -----------------------------------------------------------

QString Recorder::micHint() {
    return tr("无法访问麦克风，本次只录系统声音。请在声音设置中检查输入设备。");
}

void Recorder::handleMic(const AudioChunk& chunk) {
    intake_->handleMic(chunk);
}

void Recorder::refreshMicPermission() {
    // An undecided permission does not count as denied; start asks for it.
    const auto status = backend_->micAuthorization();
    set(micDenied_, status == MicAuthorization::Restricted || status == MicAuthorization::Denied,
        &Recorder::micDeniedChanged);
}

void Recorder::requestMicAccess(std::function<void(bool)> done) {
    // done is called on the main thread in each branch. As in start, the backend's answer goes
    // through the mailbox because it may come after this task.
    helpers_.start([this, mailbox = mailbox_, done = std::move(done)] {
        switch (backend_->micAuthorization()) {
        case MicAuthorization::Authorized:
            mailbox->post([done] { done(true); });
            return;
        case MicAuthorization::NotDetermined:
            backend_->requestMicAccess([mailbox, done](bool granted) {
                mailbox->post([done, granted] { done(granted); });
            });
            return;
        default:
            mailbox->post([done] { done(false); });
        }
    });
}

QList<AppEntry> Recorder::availableMics() const {
    const auto mics = backend_->availableMics();
    return QList<AppEntry>(mics.begin(), mics.end());
}

void Recorder::listMics(std::function<void(QList<AppEntry>)> done) {
    helpers_.start([this, done = std::move(done)] {
        auto mics = availableMics();
        onMain([done, mics = std::move(mics)] { done(mics); });
    });
}

// ---- Capture access, snapshot, application list --------------------------

void Recorder::prewarm() {
    if (!backend_->captureAccess())
        return;
    helpers_.start([this] { transport_->refreshContent(); });
}

void Recorder::refreshPermission() {
    set(permissionGranted_, backend_->captureAccess(), &Recorder::permissionGrantedChanged);
}

bool Recorder::requestScreenPermission() {
    // The request is made only when access is missing, and on the caller's thread; the overload
    // below moves it to a helper.
    return backend_->captureAccess() || backend_->requestCaptureAccess();
}

void Recorder::requestScreenPermission(std::function<void(bool)> done) {
    helpers_.start([this, done = std::move(done)] {
        const bool ok = requestScreenPermission();
        onMain([done, ok] { done(ok); });
    });
}

void Recorder::refreshApps() {
    helpers_.start([this] {
        auto list = capturableApps(*backend_);
        onMain([this, list = std::move(list)] { set(apps_, list, &Recorder::appsChanged); });
    });
}

// ---- Output routing -------------------------------------------------------

void Recorder::setMuteSpeaker(bool on) {
    // Stored even when nothing runs, since a start under way compares it with plannedMute_ and
    // makes up for a change.
    muteSpeaker_ = on;
    // While connecting, the start applies it once the recording runs.
    if (!isRecording_)
        return;
    plannedMute_ = on;
    transport_->setMute(on, [this, generation = generation_, on](const Transport::Muted& muted) {
        if (muted.ok || generation != generation_ || !isRecording_)
            return;
        // The text for a switch back that failed; switching on has its own for a missing sink, and
        // an unwritten restore record takes precedence over both.
        QString text = tr(kStillSilent);
        if (muted.unrecorded)
            text = tr(kUnrecorded).arg(*muted.unrecorded);
        else if (on)
            text = tr(kNoVirtualSink);
        set(errorMessage_, text, &Recorder::errorMessageChanged);
    });
}

void Recorder::probeVirtualSink(std::function<void(bool)> done) {
    helpers_.start([this, done = std::move(done)] {
        const bool ok = transport_->silentSinkAvailable();
        onMain([done, ok] { done(ok); });
    });
}

// ---- About ----------------------------------------------------------------

std::vector<LibraryVersion> Recorder::libraryVersions() {
    std::vector<LibraryVersion> out;
    out.push_back({"Qt", qVersion(), "LGPL 3.0", {}});
    {
        std::lock_guard guard(soundServerLock);
        if (soundServerLibrary)
            out.push_back(*soundServerLibrary);
    }
    for (auto& codec : codecLibraries())
        out.push_back(std::move(codec));
    return out;
}

void Recorder::registerSoundServerLibrary(LibraryVersion library) {
    std::lock_guard guard(soundServerLock);
    soundServerLibrary = std::move(library);
}

// ---- Saving ---------------------------------------------------------------

QString Recorder::outputFolder() {
    QString stored = Settings::outputFolder();
    if (!stored.isEmpty()) {
        // A leading tilde becomes the home directory: ~/Rec turns into the home path followed by
        // /Rec.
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

void Recorder::setEncoders(JournalSave::EncoderFactory encoders) {
    // Each task copies the factory when it is queued, so a change reaches only work queued
    // afterwards.
    encoders_ = std::move(encoders);
}

namespace {

// A failure without files: only the readable message is filled, made from the system's text as for
// a failed destination check.
SaveOutcome writeFailed(const std::string& system) {
    return {SaveOutcome::Kind::writeFailed,
            {},
            {},
            destination::failureText(QString::fromStdString(system)),
            {}};
}

} // namespace

void Recorder::save(const SaveJob& settings, const JournalSave::EncoderFactory& encoders) {
    SaveJob job = settings;
    // From here the intake no longer has the journal; a straggling chunk would go to its buffers
    // and not into the recording being saved.
    const std::shared_ptr<JournalWriter> writer = intake_->takeJournal();
    // Needed with a journal too: its description takes the rate and channel count from job.
    intake_->fill(job);
    const QString stopStamp = stamp();
    SaveOutcome outcome;
    if (writer) {
        writer->update([&](JournalInfo& info) {
            info.stopStamp = stopStamp;
            info.micMode = job.micMode;
            info.sampleRate = job.sampleRate;
            info.channels = job.channels;
        });
        outcome = saveJournal(Unsaved{writer, writer->dir(), writer->lock(), stopStamp},
                              job.destFolder, std::move(liveSave_), encoders);
    } else {
        // Held in memory: the same save, from the intake's buffers.
        outcome = JournalSave::inMemory(job, encoders)->finish(stopStamp);
    }
    liveSave_.reset();
    report(std::move(outcome));
}

void Recorder::report(SaveOutcome outcome) {
    if (outcome.kind == SaveOutcome::Kind::saved && outcome.note.isEmpty())
        outcome.note = tr("已保存：%1").arg(QFileInfo(outcome.file).fileName());
    onMain([this, outcome = std::move(outcome)] { finish(outcome); });
}

void Recorder::openJournal(JournalInfo info, std::uint64_t epoch,
                           const JournalSave::EncoderFactory& encoders) {
    auto created = JournalWriter::create(journalRoot(), std::move(info));
    if (!created) {
        // Recorded in memory as before: the recording must not fail for it.
        onMain([message = qs(created.error().message)] {
            Log::write(QStringLiteral("无法创建录音暂存：") + message);
        });
        return;
    }
    std::shared_ptr<JournalWriter> writer = std::move(*created);
    // The writer may outlive the recorder (the intake holds it): only the
    // mailbox, which is closed when the recorder goes, is reached from it.
    writer->setStatusHandler([mailbox = mailbox_, this](const std::optional<Error>& error) {
        if (!error)
            return;
        mailbox->post([this, text = qs(error->message)] {
            set(errorMessage_, tr("录音暂存写入失败：%1").arg(text),
                &Recorder::errorMessageChanged);
        });
    });
    std::unique_ptr<JournalSave> live;
    // No folder is given, so the live save uses the journal's own. If it cannot open, the
    // recording is still journalled and saveJournal opens it at the end.
    if (auto opened = JournalSave::open(writer->dir(), writer->lock(), std::nullopt, encoders);
        opened)
        live = std::move(*opened);
    if (!intake_->setJournal(writer, epoch)) {
        // That recording is over already (its start failed).
        live.reset();
        (void)writer->finish();
        // After finish, and with the live save gone, so neither is still at work in the directory.
        removeJournal(writer->dir());
        return;
    }
    if (live)
        live->follow();
    liveSave_ = std::move(live);
}

SaveOutcome Recorder::saveJournal(Unsaved unsaved, const QString& folder,
                                  std::unique_ptr<JournalSave> live,
                                  const JournalSave::EncoderFactory& encoders) {
    SaveOutcome outcome;
    // What is still pending must reach the journal first: on a full disk it
    // stays in memory, and the save waits for room or another try.
    if (auto flushed = unsaved.writer ? unsaved.writer->finish() : Result<void>{}; !flushed) {
        outcome = writeFailed(flushed.error().message);
    } else {
        // The save that followed the recording goes on into its own folder;
        // any other opens the journal for `folder`.
        if (!live) {
            if (auto opened = JournalSave::open(unsaved.dir, unsaved.lock, folder, encoders))
                live = std::move(*opened);
            else
                outcome = writeFailed(opened.error().message);
        }
        // Null when opening failed just above; outcome then keeps that failure.
        if (live)
            outcome = live->finish(unsaved.stamp);
    }
    if (outcome.kind == SaveOutcome::Kind::writeFailed) {
        // The writer, directory and lock stay together in unsaved_ for retrySave; after any other
        // outcome they are released with the parameter. The mutex is needed because the main
        // thread asks hasUnsavedRecording.
        std::lock_guard guard(unsavedLock_);
        unsaved_ = std::move(unsaved);
    }
    return outcome;
}

bool Recorder::hasUnsavedRecording() const {
    std::lock_guard guard(unsavedLock_);
    return unsaved_.has_value();
}

void Recorder::retrySave(const QString& folder) {
    if (state_ != RecorderState::idle || !hasUnsavedRecording())
        return;
    set(busyText_, tr(kSaving), &Recorder::busyTextChanged);
    setState(RecorderState::saving);
    saver_.start([this, folder, encoders = encoders_] {
        std::optional<Unsaved> u;
        {
            std::lock_guard guard(unsavedLock_);
            // Taken out before the try; saveJournal puts it back if this one fails as well.
            u = std::exchange(unsaved_, std::nullopt);
        }
        // Even with nothing left to save an outcome is reported, or the state would stay at
        // saving.
        if (!u)
            report(writeFailed(std::strerror(ENOENT)));
        else
            report(saveJournal(std::move(*u), folder, nullptr, encoders));
    });
}

void Recorder::recoverUnsaved(std::function<void(QList<SaveOutcome>)> done) {
    const QString fallback = outputFolder();
    saver_.start([this, fallback, done = std::move(done)] {
        QList<SaveOutcome> outcomes;
        int kept = 0;
        // Of one saved, one write failure and one error, done gets two outcomes: the saved one and
        // a summary counting 2.
        for (const RecoveredJournal& r : recoverJournals(journalRoot(), fallback)) {
            // A save that failed keeps its journal too: told with the others.
            if (r.outcome && r.outcome->kind != SaveOutcome::Kind::writeFailed)
                outcomes << *r.outcome;
            else if (r.error || r.outcome)
                ++kept;
        }
        if (kept > 0)
            outcomes << SaveOutcome{SaveOutcome::Kind::writeFailed, {}, {}, keptText(kept), {}};
        // Called even when the list is empty, so the caller learns that recovery is over.
        onMain([outcomes, done] {
            if (done)
                done(outcomes);
        });
    });
}

QString Recorder::recoveredText(const SaveOutcome& outcome) {
    QString text = tr("已恢复上次未保存的录音：%1").arg(QFileInfo(outcome.file).fileName());
    // What else there is to know: a WAV instead, another folder.
    if (outcome.kind != SaveOutcome::Kind::writeFailed && !outcome.message.isEmpty())
        text += QLatin1Char('\n') + outcome.message;
    return text;
}

QString Recorder::keptText(int count) {
    return tr("有 %1 段未保存的录音无法恢复，已原样保留：%2")
        .arg(count)
        .arg(QDir::toNativeSeparators(QString::fromStdString(journalRoot().string())));
}

void Recorder::finish(SaveOutcome outcome) {
    set(busyText_, QString(), &Recorder::busyTextChanged);
    switch (outcome.kind) {
    case SaveOutcome::Kind::saved:
        set(level_, 0.0, &Recorder::levelChanged);
        savedFiles_ = outcome.files;
        set(lastSaved_, outcome.file, &Recorder::lastSavedChanged);
        set(savedNote_, outcome.note, &Recorder::savedNoteChanged);
        break;
    // The audio was kept, but not as asked for: the files are offered like saved ones and the
    // message tells what differs.
    case SaveOutcome::Kind::fallback:
        set(level_, 0.0, &Recorder::levelChanged);
        savedFiles_ = outcome.files;
        set(lastSaved_, outcome.file, &Recorder::lastSavedChanged);
        set(errorMessage_, outcome.message, &Recorder::errorMessageChanged);
        break;
    // lastSaved_ and savedFiles_ stay as they are. A journalled recording can be tried again
    // through retrySave.
    case SaveOutcome::Kind::writeFailed:
        set(errorMessage_, outcome.message, &Recorder::errorMessageChanged);
        break;
    }
    // After the properties and before the signal: an observer of either sees the full outcome, and
    // a saveFinished handler can start or retry at once.
    setState(RecorderState::idle);
    emit saveFinished(outcome);
}

} // namespace murmelo
