#pragma once

#include "base/result.h"
#include "capture/capturebackend.h"
#include "recording/intake.h"
#include "recording/outputrouting.h"

#include <QString>
#include <QThreadPool>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace murmelo {

/// The capture side of the recorder: starts, pauses, resumes and stops the
/// system capture and the microphone, and switches the speakers to the silent
/// sink and back.
///
/// Every operation is called on the main thread, returns at once and runs on
/// one worker of its own, in the order asked for, so a pause's stop is done
/// before the resume's start and a stop's before the next start. The stream
/// and the microphone are touched only there. Results come back through the
/// `toMain` function given at construction, which runs them on the main thread.
class Transport {
public:
    using Post = std::function<void(std::function<void()>)>;

    Transport(std::shared_ptr<CaptureBackend> backend, std::shared_ptr<Intake> intake, Post toMain);
    /// Stops the capture and the microphone and gives the speakers back.
    ~Transport();

    struct StartPlan {
        RecordScope scope = RecordScope::system();
        /// The recording's token, carried by the capture's stop report.
        std::uint64_t generation = 0;
        bool mute = false;
        bool mic = false;
        std::optional<std::string> micDevice;
        /// Where the recording will be saved; proven writable before capturing.
        QString folder;
    };
    struct Started {
        /// The system capture's start: audio flows, or the error.
        Result<void> stream;
        /// The microphone was wanted and could not be opened.
        bool micFailed = false;
        /// Muting was wanted and did not happen (no silent sink, or the switch failed).
        bool muteFailed = false;
        /// Muting was refused because its record could not be written: the system's text.
        std::optional<QString> muteUnrecorded;
        /// The folder cannot take the file: the system's text (nothing started).
        std::optional<QString> destinationProblem;
    };
    /// Makes and probes the destination folder, silences the speakers if
    /// asked, starts the system capture (on the output the streams now play
    /// on) and then the microphone. A destination that cannot be written
    /// starts nothing; a failed capture gives the speakers back and starts
    /// nothing else. `done` runs on the main thread.
    void start(StartPlan plan, std::function<void(Started)> done);

    /// Stops the microphone and the system capture; `done` on the main thread.
    void pause(std::function<void()> done);

    struct Resumed {
        Result<void> stream;
        bool micFailed = false;
    };
    /// Starts the system capture again and, when `mic`, the microphone.
    void resume(bool mic, std::function<void(Resumed)> done);

    /// Stops the microphone and the system capture, forgets the stream and
    /// gives the speakers back; then runs `then(speakersBack)` on the worker,
    /// false when the default may still be the silent sink.
    void stop(std::function<void(bool)> then);

    struct Muted {
        /// Silenced or given back as asked.
        bool ok = true;
        /// Silencing was refused because its record could not be written.
        std::optional<QString> unrecorded;
    };
    /// Silences the speakers or gives them back; `done` on the main thread.
    void setMute(bool on, std::function<void(Muted)> done);
    /// Whether the silent sink exists or can be had; blocks, any thread.
    bool silentSinkAvailable() { return routing_.available(); }

    /// A snapshot of what can be captured, reused for five seconds. Blocks
    /// on the server when it is older; any thread.
    Result<ContentSnapshot> shareableContent();
    /// Takes a fresh snapshot into the cache. Blocks; any thread.
    void refreshContent();

    /// Blocks until every queued operation has run.
    void waitForDone();

private:
    using Clock = std::chrono::steady_clock;

    void run(std::function<void()> task);
    /// What the start captures from: fails when the scope has nothing to capture.
    Result<ContentSnapshot> captureContent(const StartPlan& plan);
    Result<void> startStream(const ContentSnapshot& content, const StartPlan& plan);
    bool startMic();
    void stopMic();
    void stopStream();

    std::shared_ptr<CaptureBackend> backend_;
    std::shared_ptr<Intake> intake_;
    Post toMain_;
    OutputRouting routing_;

    // Worker only (and the destructor once the worker is idle).
    std::unique_ptr<SystemAudioStream> stream_;
    std::unique_ptr<MicSource> mic_;
    bool micActive_ = false;
    std::optional<std::string> micDevice_;

    std::mutex cacheLock_;
    std::optional<ContentSnapshot> cachedContent_;
    Clock::time_point cachedAt_ = Clock::time_point::min();

    QThreadPool worker_;
};

} // namespace murmelo
