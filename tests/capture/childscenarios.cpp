#include "capture/childscenarios.h"

#include "capture/audiocheck.h"
#include "capture/capturetesting.h"
#include "capture/toneplayer.h"
#include "recording/recorder.h"
#include "support/eventloop.h"
#include "support/tempdir.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace murmelo::test {
namespace {

double secondsBetween(std::chrono::steady_clock::time_point from,
                      std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

/// A failed check in a child scenario: printed, and the scenario fails.
int failures = 0;
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "child scenario: %s\n", what.c_str());
        ++failures;
    }
}

/// Kills this private server's processes outright, as a crash would.
void killServer() {
    const char* pids = std::getenv("MURMELO_SOUND_SERVER_PIDS");
    check(pids && *pids, "MURMELO_SOUND_SERVER_PIDS is not set");
    std::istringstream in(pids ? pids : "");
    int pid = 0;
    while (in >> pid)
        ::kill(pid, SIGKILL);
}

TonePlayer::Options tone440() {
    TonePlayer::Options o;
    o.binary = "appA";
    o.name = "appA player";
    o.frequency = 440;
    return o;
}

// The stream reports the server's description when the server dies, after
// delivering what it captured; the backend then reports no access.
void serverGoneStream() {
    auto backend = connectBackend();
    check(backend != nullptr, "no backend");
    if (!backend)
        return;
    TonePlayer player(tone440());
    sleepFor(std::chrono::milliseconds(300));
    Recording r(*backend, RecordScope::system());
    r.start();
    sleepUntil(r, 1.2);
    killServer();
    for (int i = 0; i < 100 && !r.collector().stopped(); ++i)
        sleepFor(std::chrono::milliseconds(50));
    check(r.collector().stopped(), "onStoppedWithError was not called");
    const auto error = r.collector().error();
    check(error && !error->message.empty(), "the error has no description");
    if (error)
        std::fprintf(stderr, "server gone: %s/%d %s\n", error->domain.c_str(), error->code,
                     error->message.c_str());
    const auto s = r.samples();
    check(seconds(s) > 0.9 && seconds(s) < 1.5,
          "captured " + std::to_string(seconds(s)) + " s before the server went");
    check(toneAt(s, 440, 0.1, 0.9) > 0.1, "the tone is missing from what was captured");
    r.stop(); // after the interruption: nothing happens
    check(!backend->captureAccess(), "capture access still reported");
    check(!backend->requestCaptureAccess(), "reconnected to a dead server");
    check(!backend->shareableContent().has_value(), "a snapshot from a dead server");
}

// The engine saves what was recorded up to the interruption.
void serverGoneRecorder() {
    auto backend = connectBackend();
    if (!backend) {
        check(false, "no backend");
        return;
    }
    murmelo::testing::TempDir dir;
    TonePlayer player(tone440());
    sleepFor(std::chrono::milliseconds(300));
    Recorder recorder(std::shared_ptr<CaptureBackend>(std::move(backend)));
    RecordingRequest request;
    request.folder = QString::fromStdString(dir.path().string());
    const auto asked = std::chrono::steady_clock::now();
    recorder.start(request);
    check(murmelo::testing::waitUntil([&] { return recorder.isRecording(); }, 5000),
          "the recording did not start: " + recorder.errorMessage().toStdString());
    const auto recording = std::chrono::steady_clock::now();
    murmelo::testing::runFor(1500);
    const auto killed = std::chrono::steady_clock::now();
    killServer();
    check(murmelo::testing::waitUntil(
              [&] {
                  return !recorder.isRecording() && recorder.busyText().isEmpty() &&
                         !recorder.lastSaved().isEmpty();
              },
              10000),
          "nothing was saved after the interruption");
    check(recorder.errorMessage().startsWith(QStringLiteral("采集中断：")),
          "message: " + recorder.errorMessage().toStdString());
    const auto s = decode(recorder.lastSaved().toStdString());
    // All that was captured before the server went, and nothing after: a
    // busy machine may stretch the test's own steps, so they set the bounds.
    const double least = secondsBetween(recording, killed) - 0.4;
    const double most = secondsBetween(asked, killed) + 0.2;
    check(seconds(s) > least && seconds(s) < most, "saved " + std::to_string(seconds(s)) +
                                                       " s, expected " + std::to_string(least) +
                                                       "–" + std::to_string(most));
    check(toneAt(s, 440, 0.2, 1.0) > 0.1, "the saved file lacks the tone");
}

// The headless recorder prints the saved file and exits with an error.
/// How many record streams the server has.
int recordStreams() {
    const ProcessResult r = run({"pactl", "list", "short", "source-outputs"});
    return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
}

void serverGoneHeadless() {
    murmelo::testing::TempDir dir;
    TonePlayer player(tone440());
    sleepFor(std::chrono::milliseconds(300));
    const std::string out = (dir / "stdout").string();
    const int before = recordStreams();
    const auto asked = std::chrono::steady_clock::now();
    const int pid = spawn(
        {MURMELO_EXECUTABLE, "record", "--format", "m4a", "--out", (dir / "rec").string()}, out);
    // The server goes 1.5 s after the recording runs, however long a busy
    // machine takes to start it.
    for (int i = 0; i < 300 && recordStreams() <= before; ++i)
        sleepFor(std::chrono::milliseconds(50));
    const auto recording = std::chrono::steady_clock::now();
    sleepFor(std::chrono::milliseconds(1500));
    const auto killed = std::chrono::steady_clock::now();
    killServer();
    const int status = waitFor(pid);
    check(status == 1, "exit status " + std::to_string(status));
    std::ifstream in(out);
    std::string path;
    std::getline(in, path);
    check(!path.empty(), "no saved file printed");
    if (path.empty())
        return;
    const auto s = decode(path);
    // The stream is seen a poll after it opens; the file ends at the kill.
    const double least = secondsBetween(recording, killed) - 0.5;
    const double most = secondsBetween(asked, killed) + 0.2;
    check(seconds(s) > least && seconds(s) < most, "saved " + std::to_string(seconds(s)) +
                                                       " s, expected " + std::to_string(least) +
                                                       "–" + std::to_string(most));
    check(toneAt(s, 440, 0.3, 1.0) > 0.1, "the saved file lacks the tone");
}

// No sink at all: no access, no display, code 1 for the engine and the stream.
void noSink() {
    const ProcessResult modules = run({"pactl", "list", "short", "modules"});
    // Module lines start with the index and a tab; arguments may span lines.
    std::istringstream lines(modules.out);
    std::string line;
    while (std::getline(lines, line))
        // module-always-sink: PipeWire's pulse server adds a fallback sink
        // when none is left, as PulseAudio does with that module loaded.
        if (line.find("module-null-sink") != std::string::npos ||
            line.find("module-always-sink") != std::string::npos)
            run({"pactl", "unload-module", line.substr(0, line.find('\t'))});
    sleepFor(std::chrono::milliseconds(500));
    auto backend = connectBackend();
    if (!backend) {
        check(false, "no backend");
        return;
    }
    const ProcessResult sinks = run({"pactl", "list", "short", "sinks"});
    check(sinks.out.empty(), "sinks left: " + sinks.out);
    check(!backend->captureAccess(), "capture access without a sink");
    auto snapshot = backend->shareableContent();
    check(snapshot && snapshot->displays.empty(), "a display without a sink");
    auto stream = backend->createStream({}, RecordScope::system(), {});
    check(stream.has_value(), "no stream object");
    if (stream) {
        auto started = (*stream)->start();
        check(!started && started.error().code == captureerror::kNoDisplay,
              "the stream started without a sink");
    }
    murmelo::testing::TempDir dir;
    Recorder recorder(std::shared_ptr<CaptureBackend>(std::move(backend)));
    RecordingRequest request;
    request.folder = QString::fromStdString(dir.path().string());
    recorder.start(request);
    check(murmelo::testing::waitUntil(
              [&] { return recorder.busyText().isEmpty() && !recorder.errorMessage().isEmpty(); },
              5000),
          "no start failure");
    check(recorder.errorMessage() == QStringLiteral("启动失败：找不到可采集的输出设备"),
          "message: " + recorder.errorMessage().toStdString());
    check(!recorder.isRecording(), "recording without a sink");
}

// A recording killed outright (SIGKILL) at some point of its life; the
// parent finds it saved at the next start. The folder comes from
// MURMELO_CRASH_OUT, the moment from the scenario's name.
void killedRecorder(bool pauseFirst) {
    auto backend = connectBackend();
    const char* out = std::getenv("MURMELO_CRASH_OUT");
    if (!backend || !out) {
        check(false, "no backend or no MURMELO_CRASH_OUT");
        return;
    }
    Recorder recorder(std::shared_ptr<CaptureBackend>(std::move(backend)));
    RecordingRequest request;
    request.folder = QString::fromUtf8(out);
    recorder.start(request);
    check(murmelo::testing::waitUntil([&] { return recorder.isRecording(); }, 5000),
          "the recording did not start: " + recorder.errorMessage().toStdString());
    murmelo::testing::runFor(1500);
    if (pauseFirst) {
        recorder.pause();
        murmelo::testing::runFor(700);
    } else {
        recorder.stop();
        murmelo::testing::runFor(20);
    }
    std::fflush(nullptr);
    ::raise(SIGKILL);
}

} // namespace

int runChildScenario(const char* name) {
    const std::map<std::string, std::function<void()>> scenarios{
        {"server-gone-stream", serverGoneStream},
        {"server-gone-recorder", serverGoneRecorder},
        {"server-gone-headless", serverGoneHeadless},
        {"no-sink", noSink},
        {"killed-paused", [] { killedRecorder(true); }},
        {"killed-finishing", [] { killedRecorder(false); }},
    };
    auto it = scenarios.find(name);
    if (it == scenarios.end()) {
        std::fprintf(stderr, "unknown child scenario %s\n", name);
        return 1;
    }
    it->second();
    return failures == 0 ? 0 : 1;
}

void expectChildScenario(const char* name) {
    ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
    const ProcessResult r = run({std::string(MURMELO_SOURCE_DIR) + "/scripts/sound-server",
                                 serverKind(), "--", selfPath(), "--child", name});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

} // namespace murmelo::test
