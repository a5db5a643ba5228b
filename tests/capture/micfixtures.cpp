/*
 * Builds fake microphones and test sounds on a running sound server and drives a recorder against
 * them. The server is controlled through pactl, whose text output is trimmed or split into rows
 * for the queries and waits. A fake microphone is a remapped source over a sink's monitor, so a
 * test makes it hear something by playing into that sink. Helper processes keep the latency low
 * while a fixture lives, and destructors end them before unloading the modules they read from. A
 * rig is started, awaited and then stopped, after which its temporary folder holds the files to
 * decode.
 */
#include "capture/micfixtures.h"

#include "capture/audiocheck.h"
#include "capture/capturetesting.h"
#include "support/eventloop.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <sstream>
#include <thread>

namespace murmelo::test {

// A failing command marks the test as failed but still returns what was printed. The first
// argument is used in the message, so the list must not be empty.
std::string pactlOut(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = run(argv);
    EXPECT_EQ(r.status, 0) << "pactl " << args.front() << ": " << r.err;
    // The trailing newline has to go, or comparing the result with a plain device name would never
    // succeed.
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' '))
        r.out.pop_back();
    return r.out;
}

// pactl prints the index of the new module, which is kept for unloading. Empty output, as after a
// failed load, gives 0 and spares std::stoul the exception it throws on an empty string.
std::uint32_t loadModule(const std::vector<std::string>& args) {
    std::vector<std::string> full{"load-module"};
    full.insert(full.end(), args.begin(), args.end());
    const std::string out = pactlOut(full);
    return out.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(out));
}

void unloadModule(std::uint32_t module) {
    // Calls run directly and ignores the status, so cleaning up a module that is already gone does
    // not fail a test.
    run({"pactl", "unload-module", std::to_string(module)});
}

std::string defaultSink() {
    return pactlOut({"get-default-sink"});
}

void setDefaultSink(const std::string& name) {
    run({"pactl", "set-default-sink", name});
    // The command's own status is not looked at; what counts is that the server reports the new
    // default within the time limit.
    EXPECT_TRUE(waitUntil([&] { return defaultSink() == name; }, kServerChangeMs, kServerPollMs))
        << "the server did not take " << name << " as its default";
}

namespace {

// Splits the tab-separated listing into rows. For sinks and sources column 0 is the index and
// column 1 the name; for streams column 1 is the index of the device they are attached to. Empty
// fields in between are kept, so the columns do not shift.
std::vector<std::vector<std::string>> shortList(const std::string& what) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(pactlOut({"list", "short", what}));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, '\t');)
            fields.push_back(field);
        rows.push_back(std::move(fields));
    }
    return rows;
}

} // namespace

bool sinkExists(const std::string& name) {
    for (const auto& row : shortList("sinks"))
        if (row.size() > 1 && row[1] == name)
            return true;
    return false;
}

// Needs two lookups, because a stream's row names its sink only by index: input 7 on sink 2 leads
// to the row of sink 2, and from there to its name. An unknown input or sink gives an empty
// string.
std::string sinkOfInput(std::uint32_t sinkInput) {
    std::string sinkIndex;
    for (const auto& row : shortList("sink-inputs"))
        if (row.size() > 1 && row[0] == std::to_string(sinkInput))
            sinkIndex = row[1];
    if (sinkIndex.empty())
        return {};
    for (const auto& row : shortList("sinks"))
        if (row.size() > 1 && row[0] == sinkIndex)
            return row[1];
    return {};
}

// Streams refer to their source by index, so the name is resolved first. A source that does not
// exist counts as having no streams.
int recordStreamsOn(const std::string& source) {
    std::string index;
    for (const auto& row : shortList("sources"))
        if (row.size() > 1 && row[1] == source)
            index = row[0];
    int n = 0;
    for (const auto& row : shortList("source-outputs"))
        n += row.size() > 1 && !index.empty() && row[1] == index;
    return n;
}

TestMic::TestMic(std::string name, int channels)
    : name_(std::move(name)) {
    // The sink has to be loaded first, since the remapped source names its monitor as master and
    // cannot attach without it.
    sinkModule_ = loadModule({"module-null-sink", "sink_name=" + sink(),
                              "sink_properties=device.description=" + name_ + "_in"});
    std::vector<std::string> remap{"module-remap-source", "source_name=" + name_,
                                   "master=" + sink() + ".monitor",
                                   "source_properties=device.description=" + name_ + "-desc"};
    // The mono variant takes just the front left channel of the sink, so a sound on the right
    // alone would not reach it.
    if (channels == 1) {
        remap.push_back("channels=1");
        remap.push_back("master_channel_map=front-left");
        remap.push_back("channel_map=mono");
    }
    sourceModule_ = loadModule(remap);
    // Keep the null sink rendering in small blocks, as the speakers are kept.
    reader_ = spawn(
        {"parec", "--latency-msec=20", "--device=" + sink() + ".monitor", "--raw", "/dev/null"});
    plugged_ = true;
    if (serverKind() == "pulseaudio") {
        // What a fresh PulseAudio null sink rendered ahead plays out first (up
        // to 2 s); until then the microphone would hear nothing.
        EXPECT_TRUE(waitUntil(
            [&] {
                // Finds this sink's block in the long listing and reads the first latency after
                // it. The newline in the pattern stops a longer name with the same beginning from
                // matching. The number starts 9 characters on, past the label, and is in
                // microseconds, so the wait ends below 100 ms.
                const std::string all = pactlOut({"list", "sinks"});
                const auto at = all.find("Name: " + sink() + "\n");
                const auto lat = all.find("Latency: ", at);
                return at != std::string::npos && lat != std::string::npos &&
                       std::stol(all.substr(lat + 9)) < 100000;
            },
            6000, kServerPollMs));
    }
    // The microphone is usable only once the server lists it, so construction ends there and tests
    // can name it at once.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto& row : shortList("sources"))
                if (row.size() > 1 && row[1] == name_)
                    return true;
            return false;
        },
        kServerChangeMs, kServerPollMs));
}

TestMic::~TestMic() {
    unplug();
}

// Can be called more than once: the flag is cleared first, so the destructor does nothing after a
// test has unplugged the microphone itself.
void TestMic::unplug() {
    if (!plugged_)
        return;
    plugged_ = false;
    if (reader_ > 0) {
        ::kill(reader_, SIGTERM);
        // Collects the ended child so it does not stay as a zombie, and makes sure it has let go
        // of the monitor before the modules go.
        waitFor(reader_);
        reader_ = -1;
    }
    // Reverse order of loading: the source depends on the sink's monitor.
    unloadModule(sourceModule_);
    unloadModule(sinkModule_);
}

EchoMic::EchoMic() {
    // Mono: PipeWire renders a map that names one master channel twice as
    // silence. The recording asks for stereo, so the server widens it.
    module_ =
        loadModule({"module-remap-source", std::string("source_name=") + kName,
                    "master=speakers.monitor", "master_channel_map=front-right", "channel_map=mono",
                    "channels=1", "source_properties=device.description=EchoMic"});
    // The remapped source hears the speakers a block of theirs late, and its
    // own blocks follow its most demanding reader: keep both short, so the
    // microphone's own delay stays a few milliseconds.
    reader_ =
        spawn({"parec", "--latency-msec=6", "--device=speakers.monitor", "--raw", "/dev/null"});
    echoReader_ = spawn(
        {"parec", "--latency-msec=4", std::string("--device=") + kName, "--raw", "/dev/null"});
    // A reader shortens the blocks only once its stream is attached, so the constructor waits
    // until both sources have one.
    EXPECT_TRUE(waitUntil(
        [] { return recordStreamsOn(kName) > 0 && recordStreamsOn("speakers.monitor") > 0; }, 3000,
        kServerPollMs));
}

EchoMic::~EchoMic() {
    // The reader of the remapped source ends first, then that of the speakers, and both before the
    // module that provides the source is unloaded.
    for (int pid : {echoReader_, reader_}) {
        ::kill(pid, SIGTERM);
        waitFor(pid);
    }
    unloadModule(module_);
}

BurstFile::BurstFile() {
    path_ = (dir_ / "burst.wav").string();
    constexpr int rate = 48000;
    const int lead = static_cast<int>(kLeadSec * rate);
    // In frames at 48000 per second: the burst is 1440 (30 ms), each ramp 48 (1 ms) and the silent
    // tail 14400 (0.3 s).
    const int burst = rate * 30 / 1000, ramp = rate / 1000, tail = rate * 3 / 10;
    const int frames = lead + burst + tail;
    // Two samples per frame, all zero, so the lead and the tail are silent without being written.
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2, 0);
    for (int i = 0; i < burst; ++i) {
        // Short ramps keep each burst in its own band.
        double env = 1;
        // A raised cosine: 0 at the first frame, 0.5 at frame 24 and 1 at frame 48; the other
        // branch mirrors it at the end.
        if (i < ramp)
            env = 0.5 - 0.5 * std::cos(std::numbers::pi * i / ramp);
        else if (i > burst - ramp)
            env = 0.5 - 0.5 * std::cos(std::numbers::pi * (burst - i) / ramp);
        const double t = double(i) / rate;
        // Left and right get different pitches in the same frames. The echo microphone takes only
        // the right one, so in a mix the pitch tells the system's burst from the microphone's
        // copy.
        pcm[2 * (lead + i)] =
            static_cast<std::int16_t>(16000 * env * std::sin(2 * std::numbers::pi * kLeftHz * t));
        pcm[2 * (lead + i) + 1] =
            static_cast<std::int16_t>(16000 * env * std::sin(2 * std::numbers::pi * kRightHz * t));
    }
    std::ofstream out(path_, std::ios::binary);
    // Writes the bytes in the machine's own order, which matches WAV's little-endian fields on a
    // little-endian machine.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
    // data header make 36, plus the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // A 16-byte format chunk: PCM, two channels, the rate, 192000 bytes per second, 4 bytes per
    // frame, 16 bits per sample.
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

void BurstFile::play() const {
    // Names the speakers outright, so the burst reaches the monitor the echo microphone listens to
    // whatever the default sink is. Blocks until playback is over.
    const ProcessResult r = run({"paplay", "--device=speakers", path_});
    EXPECT_EQ(r.status, 0) << r.err;
}

// Slides a window of 96 frames along in steps of 12 and takes the first one that reaches half of
// the loudest amplitude in the range. Relative to the peak, the onset does not depend on how loud
// the burst was recorded. Returns nothing when the range is shorter than one window or holds no
// burst.
std::optional<double> burstOnset(const std::vector<float>& samples, double frequency,
                                 double fromSec, double toSec) {
    constexpr std::size_t window = 96, hop = 12;
    const std::size_t from = static_cast<std::size_t>(std::max(fromSec, 0.0) * kRate);
    // Samples are interleaved stereo, so half their number is the frame count. A range past the
    // end is cut there, and one that starts past it yields no windows.
    const std::size_t to = std::min(static_cast<std::size_t>(toSec * kRate), samples.size() / 2);
    std::vector<double> amp;
    for (std::size_t i = from; i + window <= to; i += hop)
        amp.push_back(toneAmplitude(samples, frequency, i, i + window));
    if (amp.empty())
        return std::nullopt;
    const double top = *std::ranges::max_element(amp);
    // Without a floor, half of a noise peak would pass for an onset.
    if (top < 0.05)
        return std::nullopt;
    for (std::size_t k = 0; k < amp.size(); ++k)
        if (amp[k] >= top / 2)
            return double(from + k * hop + window / 2) / kRate;
    return std::nullopt;
}

// The route asks the backend for its connection on each call instead of keeping one. The lambda
// holds a bare pointer, so backend_ has to be set before route_ and keep the backend alive for as
// long as the route may call it.
RouteOverride::RouteOverride(std::shared_ptr<pulse::PulseBackend> backend,
                             std::string extraArguments)
    : backend_(std::move(backend))
    , route_([b = backend_.get()] { return b->connection(); }, std::move(extraArguments)) {}

// Here the caller decides which connection the route sees; the backend is still held for the
// lifetime of the override.
RouteOverride::RouteOverride(std::shared_ptr<pulse::PulseBackend> backend,
                             pulse::PulseRoute::ConnectionSource connection)
    : backend_(std::move(backend))
    , route_(std::move(connection)) {}

RecorderRig::RecorderRig(std::shared_ptr<CaptureBackend> backend) {
    // Tests that need to question or prepare the backend pass their own; the others get a fresh
    // connection.
    if (!backend)
        backend = std::shared_ptr<CaptureBackend>(connectBackend());
    recorder = std::make_unique<Recorder>(std::move(backend));
}

// A failed assertion can leave a test in mid-recording. The recording is stopped and background
// work finished here, before the recorder and the temporary folder are destroyed.
RecorderRig::~RecorderRig() {
    if (recorder) {
        if (recorder->isRecording())
            stopAndSave();
        recorder->waitForTasks();
    }
}

void RecorderRig::start(MicMode mic, std::optional<std::string> device, bool mute,
                        OutputFormat format) {
    // Stays empty when the test names no device, which is different from naming one with an empty
    // string.
    std::optional<QString> id;
    if (device)
        id = QString::fromStdString(*device);
    RecordingRequest request;
    request.folder = QString::fromStdString(dir.path().string());
    request.format = format;
    request.mic = mic;
    request.micDevice = id;
    request.muteSpeaker = mute;
    recorder->start(request);
}

void RecorderRig::awaitRecording() {
    // Starting is not immediate, so the recording state is polled for up to 8 s. On failure only
    // this method returns, and the recorder's own message explains why.
    ASSERT_TRUE(murmelo::testing::waitUntil([&] { return recorder->isRecording(); }, 8000))
        << recorder->errorMessage().toStdString();
}

std::vector<std::string> RecorderRig::stopAndSave() {
    recorder->stop();
    // The recording state ends before saving does, so the busy text has to be empty as well.
    EXPECT_TRUE(murmelo::testing::waitUntil(
        [&] { return !recorder->isRecording() && recorder->busyText().isEmpty(); }, 20000));
    recorder->waitForTasks();
    // Results that the finished tasks have queued for the event loop are delivered here, before
    // the saved path is read.
    murmelo::testing::drainEvents();
    std::vector<std::string> files;
    // The path the recorder reports comes first, so files[0] is that one when it is set. The rest
    // of the folder follows without repeating it: three files for a separate recording, one for a
    // mix.
    if (!recorder->lastSaved().isEmpty())
        files.push_back(recorder->lastSaved().toStdString());
    for (const QString& f :
         QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files))
        if (const std::string p = (dir.path() / f.toStdString()).string();
            std::ranges::find(files, p) == files.end())
            files.push_back(p);
    return files;
}

// Returns the full path of the first match, or an empty string, which the tests assert against
// before decoding.
std::string RecorderRig::fileEndingIn(const std::string& suffix) const {
    for (const QString& f :
         QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files))
        if (f.toStdString().ends_with(suffix))
            return (dir.path() / f.toStdString()).string();
    return {};
}

} // namespace murmelo::test
