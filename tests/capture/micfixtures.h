#pragma once

#include "capture/capturebackend.h"
#include "capture/pulse/pulsebackend.h"
#include "capture/pulse/route/pulseroute.h"
#include "recording/recorder.h"
#include "support/eventloop.h"
#include "support/tempdir.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::test {

/// `pactl` with these arguments; its output without the trailing newline.
std::string pactlOut(const std::vector<std::string>& args);
/// Loads a module through `pactl`; its index.
std::uint32_t loadModule(const std::vector<std::string>& args);
void unloadModule(std::uint32_t module);
std::string defaultSink();
/// Makes `name` the default and waits until the server shows it, which
/// PipeWire's session manager may take seconds to do on a busy machine.
void setDefaultSink(const std::string& name);
bool sinkExists(const std::string& name);
/// The sink (by name) a playback stream is on; empty when it is gone.
std::string sinkOfInput(std::uint32_t sinkInput);
/// How many record streams take from the source named `source` now.
int recordStreamsOn(const std::string& source);
/// How often a wait asks the server (each question runs `pactl`).
constexpr int kServerPollMs = 50;
/// How long a change may take to show on the server: PipeWire's session
/// manager carries out defaults and moves on its own time, seconds when the
/// machine is busy. Only a failing check waits this long.
constexpr int kServerChangeMs = 10000;
using murmelo::testing::waitUntil;

/// A microphone for the tests: a null sink "<name>_in" whose monitor is
/// remapped into the source `name` (mono when asked). Whatever plays on the
/// null sink is what the microphone hears. Removed by the destructor.
class TestMic {
public:
    explicit TestMic(std::string name, int channels = 2);
    ~TestMic();
    TestMic(const TestMic&) = delete;
    TestMic& operator=(const TestMic&) = delete;

    const std::string& source() const { return name_; }
    std::string sink() const { return name_ + "_in"; }
    /// Unplugs it: both modules unloaded.
    void unplug();

private:
    std::string name_;
    std::uint32_t sinkModule_ = 0;
    std::uint32_t sourceModule_ = 0;
    int reader_ = -1;
    bool plugged_ = false;
};

/// A microphone that hears the speakers' right channel (on both of its
/// channels), so one sound played on the speakers reaches the system capture
/// and the microphone at the same instant.
class EchoMic {
public:
    EchoMic();
    ~EchoMic();
    EchoMic(const EchoMic&) = delete;
    EchoMic& operator=(const EchoMic&) = delete;
    static constexpr const char* kName = "echomic";

private:
    std::uint32_t module_ = 0;
    int reader_ = -1;
    int echoReader_ = -1;
};

/// A WAV file holding two bursts at the same instant: `kLeftHz` on the left
/// channel and `kRightHz` on the right, `kLeadSec` after its start.
class BurstFile {
public:
    static constexpr double kLeftHz = 2000;
    static constexpr double kRightHz = 6000;
    static constexpr double kLeadSec = 0.3;
    BurstFile();
    const std::string& path() const { return path_; }
    /// Plays it on the speakers and waits until it has played.
    void play() const;

private:
    murmelo::testing::TempDir dir_;
    std::string path_;
};

/// Seconds at which a burst of `frequency` begins in the left channel of
/// `samples`, searched within [fromSec, toSec); none when no burst is there.
std::optional<double> burstOnset(const std::vector<float>& samples, double frequency,
                                 double fromSec, double toSec);

/// The real backend, with another route in place of its own.
class RouteOverride final : public CaptureBackend {
public:
    RouteOverride(std::shared_ptr<pulse::PulseBackend> backend, std::string extraArguments);
    /// A route over the backend's server reached through `connection`.
    RouteOverride(std::shared_ptr<pulse::PulseBackend> backend,
                  pulse::PulseRoute::ConnectionSource connection);
    bool captureAccess() override { return backend_->captureAccess(); }
    bool requestCaptureAccess() override { return backend_->requestCaptureAccess(); }
    Result<ContentSnapshot> shareableContent() override { return backend_->shareableContent(); }
    Result<std::unique_ptr<SystemAudioStream>> createStream(const ContentSnapshot& snapshot,
                                                            const RecordScope& scope,
                                                            CaptureCallbacks callbacks) override {
        return backend_->createStream(snapshot, scope, std::move(callbacks));
    }
    MicAuthorization micAuthorization() override { return backend_->micAuthorization(); }
    void requestMicAccess(std::function<void(bool)> done) override {
        backend_->requestMicAccess(std::move(done));
    }
    std::vector<AppEntry> availableMics() override { return backend_->availableMics(); }
    std::unique_ptr<MicSource> createMicSource() override { return backend_->createMicSource(); }
    AudioRoute& route() override { return route_; }

private:
    std::shared_ptr<pulse::PulseBackend> backend_;
    pulse::PulseRoute route_;
};

/// A recorder over the real backend writing into its own folder.
struct RecorderRig {
    explicit RecorderRig(std::shared_ptr<CaptureBackend> backend = {});
    ~RecorderRig();
    void start(MicMode mic, std::optional<std::string> device = std::nullopt, bool mute = false,
               OutputFormat format = OutputFormat::mp3);
    /// Waits until recording (fails the test when it does not start).
    void awaitRecording();
    /// Stops and waits for the save; the saved files, the main one first.
    std::vector<std::string> stopAndSave();
    std::string fileEndingIn(const std::string& suffix) const;

    murmelo::testing::TempDir dir;
    std::unique_ptr<Recorder> recorder;
};

} // namespace murmelo::test
