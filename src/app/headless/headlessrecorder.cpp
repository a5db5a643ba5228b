/*
 * Runs one recording, or one listing or recovery, from a terminal. record() moves through the
 * phases connecting, recording, saving and done, driven by the recorder's signals and by a pipe
 * that carries SIGINT and SIGTERM into the event loop. update() follows the recorder's state,
 * requestStop() acts according to the phase, and saved() prints the files and sets the exit status
 * through finish(), which is what ends the wait in record(). Results go to stdout and messages to
 * stderr, so a script can read the paths or listing lines alone.
 */
#include "app/headless/headlessrecorder.h"

#include "save/destination.h"
#include "storage/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSocketNotifier>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace murmelo {

namespace {
// Global because a signal handler gets no object to work on. -1 means not opened yet; once open,
// the pipe stays for later calls to record().
int signalPipe[2] = {-1, -1};
} // namespace

QString HeadlessRecorder::terminalText(const QString& message) {
    // The recorder's text, looked up in its own context so that a translated
    // run matches too; its hint names the window's connection chip.
    const QString noServer = QCoreApplication::translate(
        "murmelo::Recorder", "启动失败：无法连接系统声音服务。请确认 PipeWire 或 PulseAudio "
                             "正在运行，再点「未连接」重新连接。");
    // Compares the whole text, so the literal above must stay identical to the recorder's own
    // message, or the hint about the window's button reaches the terminal.
    if (message == noServer)
        return tr(
            "启动失败：无法连接系统声音服务。请确认 PipeWire 或 PulseAudio 正在运行，再重试。");
    return destination::forCommandLine(message);
}

QString HeadlessRecorder::listingField(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Goes by UTF-16 units. Halves of a surrogate pair match none of the escaped categories, so
    // characters such as emoji pass through unchanged. The backslash is doubled so that a real one
    // cannot be mistaken for the start of an escape.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            continue;
        case '\n':
            out += QLatin1String("\\n");
            continue;
        case '\t':
            out += QLatin1String("\\t");
            continue;
        case '\r':
            out += QLatin1String("\\r");
            continue;
        default:
            break;
        }
        // The other controls (C0, DEL, C1) and the Unicode line breaks would
        // end a line or drive the terminal.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString HeadlessRecorder::listingLine(const AppEntry& entry) {
    return listingField(QString::fromStdString(entry.id)) + QLatin1Char('\t') +
           listingField(QString::fromStdString(entry.name));
}

HeadlessRecorder::HeadlessRecorder(Recorder& recorder, QObject* parent)
    : QObject(parent)
    , recorder_(recorder)
    , out_(stdout)
    , err_(stderr) {}

// Gives both signals back their default action, so a later Ctrl+C ends the process instead of
// writing to a pipe nobody reads.
HeadlessRecorder::~HeadlessRecorder() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

void HeadlessRecorder::onSignal(int signal) {
    // Only async-signal-safe work here; the loop reads the pipe. The
    // interrupted code keeps its errno, whatever the write does to it.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    // When the pipe is full the write fails at once, and nothing is lost: unread bytes already
    // wake the loop.
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

int HeadlessRecorder::record(const RecordOptions& options) {
    // Non-blocking at both ends: the handler must not hang on a full pipe, nor the reader on an
    // empty one. Close-on-exec keeps the pipe out of programs this process starts.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        err_ << tr("无法设置信号处理") << Qt::endl;
        return 1;
    }
    signals_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signals_, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        // Empties the pipe, so several quick signals become one stop request. The byte's value is
        // not used.
        while (::read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        requestStop();
    });
    struct sigaction action = {};
    action.sa_handler = &HeadlessRecorder::onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted carry on after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    // Installed once the pipe exists, so the handler has a valid descriptor to write to, and
    // before the recovery below, so a Ctrl+C during it is remembered as a stop request and does
    // not kill the process.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    for (const SaveOutcome& recovered : recoverLeftovers()) {
        if (recovered.kind == SaveOutcome::Kind::writeFailed)
            err_ << terminalText(recovered.message) << Qt::endl;
        else
            err_ << terminalText(Recorder::recoveredText(recovered)) << Qt::endl;
    }

    seconds_ = options.seconds;
    const QString folder =
        options.folder ? QDir(*options.folder).absolutePath() : Recorder::outputFolder();
    // Done before the start, so an unusable folder ends the run before any audio is captured.
    if (auto problem = destination::prepare(folder)) {
        err_ << destination::commandLineFailureText(*problem) << Qt::endl;
        return 1;
    }
    const OutputFormat format = options.format.value_or(Settings::outputFormat());
    const RecordScope scope =
        options.appId ? RecordScope::app(options.appId->toStdString()) : RecordScope::system();

    // Connected before start(), so state changes made during that call are seen too.
    connect(&recorder_, &Recorder::stateChanged, this, &HeadlessRecorder::update);
    connect(&recorder_, &Recorder::saveFinished, this, &HeadlessRecorder::saved);

    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    RecordingRequest request;
    request.folder = folder;
    request.scope = scope;
    request.format = format;
    request.mic = options.mic;
    request.micDevice = options.micDevice;
    request.muteSpeaker = options.mute;
    request.gainDB = options.gainDB;
    recorder_.start(request);
    // Reads the state once directly, so the phase does not depend on a signal having arrived.
    update();
    // Sleeps until there are events. The slots run inside this call, and finish() only sets the
    // phase, so the loop ends after the current batch.
    while (phase_ != Phase::done)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return status_;
}

void HeadlessRecorder::update() {
    const RecorderState state = recorder_.state();
    switch (phase_) {
    case Phase::connecting:
        if (state == RecorderState::connecting) {
            connected_ = true;
        } else if (state == RecorderState::recording) {
            // Set before requestStop() below, which in the connecting phase would merely note the
            // request again.
            phase_ = Phase::recording;
            // Kept so that saved() can tell this known message from a new problem.
            warning_ = terminalText(recorder_.errorMessage());
            if (!warning_.isEmpty())
                err_ << warning_ << Qt::endl;
            if (stopRequested_) {
                requestStop();
            } else if (seconds_) {
                // Timed by the recorder from the audio, so a busy machine
                // neither stretches nor shortens the take.
                recorder_.stopAfter(std::chrono::milliseconds(std::llround(*seconds_ * 1000)));
            }
        } else if (state == RecorderState::idle && connected_) {
            // The start failed; the recorder says why. (Idle before connecting
            // is the wait for the microphone question's answer.)
            const QString message = terminalText(recorder_.errorMessage());
            err_ << (message.isEmpty() ? tr("启动失败") : message) << Qt::endl;
            finish(1);
        }
        break;
    case Phase::recording:
        if (state == RecorderState::saving || state == RecorderState::idle)
            phase_ = Phase::saving; // stopped by us, or interrupted
        break;
    case Phase::saving:
    case Phase::done:
        break;
    }
}

// Can arrive before update() has seen the saving state, so it sets the phase itself. A second
// outcome after the end is ignored.
void HeadlessRecorder::saved(const SaveOutcome& outcome) {
    if (phase_ == Phase::done)
        return;
    phase_ = Phase::saving;
    for (const QString& file : outcome.files)
        out_ << file << Qt::endl;
    const QString message = terminalText(recorder_.errorMessage());
    // A missing microphone reported at the start leaves the same message here and does not count;
    // a different text is printed and makes the status 1.
    const bool problem = !message.isEmpty() && message != warning_;
    if (problem)
        err_ << message << Qt::endl;
    // The status is 1 when there is no main file or when a new problem came up, even if other
    // files were printed.
    finish(outcome.file.isEmpty() || problem ? 1 : 0);
}

void HeadlessRecorder::requestStop() {
    switch (phase_) {
    case Phase::connecting:
        stopRequested_ = true;
        break;
    case Phase::recording:
        recorder_.stop();
        // Picks up a state that stop() may already have changed.
        update();
        break;
    case Phase::saving:
    case Phase::done:
        break;
    }
}

void HeadlessRecorder::finish(int status) {
    status_ = status;
    phase_ = Phase::done;
}

int HeadlessRecorder::listApps() {
    recorder_.refreshApps();
    // Waits for the recorder's tasks, then runs the events queued for this thread, before the list
    // is read.
    recorder_.waitForTasks();
    QCoreApplication::processEvents();
    for (const AppEntry& app : recorder_.apps())
        out_ << listingLine(app) << Qt::endl;
    return 0;
}

// The callback writes to locals by reference, so this must not return before it has run.
QList<SaveOutcome> HeadlessRecorder::recoverLeftovers() {
    QList<SaveOutcome> outcomes;
    bool done = false;
    QEventLoop loop;
    recorder_.recoverUnsaved([&](QList<SaveOutcome> result) {
        outcomes = std::move(result);
        done = true;
        loop.quit();
    });
    // A callback that ran at once has already called quit(), which has no effect on a loop not yet
    // started; exec() would then wait for ever.
    if (!done)
        loop.exec();
    return outcomes;
}

// Static, so it works without a Recorder and opens its own streams. One failure does not stop the
// rest: each journal is handled and the status stays 1.
int HeadlessRecorder::recover() {
    QTextStream out(stdout);
    QTextStream err(stderr);
    int status = 0;
    for (const RecoveredJournal& r : recoverJournals(journalRoot(), Recorder::outputFolder())) {
        // No outcome but an error means the journal was kept. With neither, there is nothing to
        // report and the status is unchanged.
        if (!r.outcome) {
            // Kept as it is, audio and all: the user is told where and why.
            if (r.error) {
                err << tr("未能恢复，已保留：%1：%2")
                           .arg(QString::fromStdString(r.dir.string()),
                                QString::fromStdString(r.error->message))
                    << Qt::endl;
                status = 1;
            }
            continue;
        }
        const SaveOutcome& outcome = *r.outcome;
        for (const QString& saved : outcome.files)
            out << saved << Qt::endl;
        if (!outcome.message.isEmpty())
            err << terminalText(outcome.message) << Qt::endl;
        // Files and message have been printed by now; only this kind of outcome changes the
        // status.
        if (outcome.kind == SaveOutcome::Kind::writeFailed)
            status = 1;
    }
    return status;
}

int HeadlessRecorder::listMics() {
    for (const AppEntry& mic : recorder_.availableMics())
        out_ << listingLine(mic) << Qt::endl;
    return 0;
}

} // namespace murmelo
