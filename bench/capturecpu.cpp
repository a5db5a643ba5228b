// CPU time of whole-system capture: `murmelo record` against `parec` recording
// the same monitor in the same run, while a tone plays, both per minute of
// capture (parec both with the server's default fragments and with the 20 ms
// fragments murmelo asks for). murmelo's figure is read twice: while it captures (just before the
// stop) and for the whole process including the save (MP3 encoding).
// Needs a sound server; run it through the private one:
//   scripts/sound-server pulseaudio -- build/.../bench/bench_capturecpu
// MURMELO_BENCH_SECONDS sets the capture length (default 60);
// MURMELO_BENCH_EXECUTABLE another murmelo to measure (an older build, say).
// The second benchmark records with the microphone mixed in, against two
// parecs: one on the monitor, one on the microphone (a source remapped from the
// monitor, so it hears the tone too). The last two run the sound-server
// capture alone in this process, chunks counted and dropped, so the capture's
// share of murmelo's figure shows apart from the engine's.
#include "capture/pulse/pulsebackend.h"
#include "capture/recordscope.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Each benchmark plays a generated tone into the default sink, starts the recorders on that sink's
// monitor, sleeps for the capture length, then stops them and scales their CPU seconds to one
// minute of wall time. Outside programs are started by spawn and collected by reap, which both
// waits for the child and yields its CPU figure, so a pid is reaped once, after the program was
// told to stop. measureCapture runs murmelo as such a child; measureCaptureAlone captures in this
// process and reads its own usage instead. Both keep the tone and the answers of pactl in a
// temporary directory named after this process.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// Looks the program up on PATH and returns without waiting for it. Only standard output is
// redirected, so error messages still reach the terminal. The result is the pid to hand to reap,
// or -1 when the program could not be started.
pid_t spawn(const std::vector<std::string>& argv, const char* out = "/dev/null") {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the file itself, created or emptied first, so a caller that named one can
    // read the whole output once the child has been reaped.
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

/// CPU seconds (user + system) a child used, from its rusage once it ended.
double reap(pid_t pid) {
    int status = 0;
    rusage usage{};
    // wait4 blocks until this one child ends and reports its usage alone; getrusage with
    // RUSAGE_CHILDREN would add up all the children waited for so far.
    if (wait4(pid, &status, 0, &usage) < 0)
        return -1;
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

/// CPU seconds a running process has used so far (/proc/<pid>/stat).
double cpuSoFar(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the program's name in parentheses and may itself hold spaces or a
    // bracket, so reading starts two characters after the last ')', at field 3.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    std::uint64_t utime = 0, stime = 0;
    // Fields count from 1: 14 is user time and 15 system time, both in clock ticks.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stoull(f);
        if (i == 15)
            stime = std::stoull(f);
    }
    // At 100 ticks a second, 250 user and 50 system ticks make 3.0 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Writes a 16-bit stereo WAV file with the same 440 Hz sine on both sides. Callers ask for ten
// seconds more than the capture, so that the tone outlasts the start-up before it.
void writeTone(const fs::path& file, double seconds) {
    const std::uint32_t rate = 48000, frames = static_cast<std::uint32_t>(seconds * rate);
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 36 bytes of remaining header plus 4 per frame. A
    // tone of 70 s has 3360000 frames, which gives 13440036.
    u32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
    // The format block is 16 bytes long: PCM (1), two channels, the rate, bytes per second
    // (192000), bytes per frame (4) and bits per sample (16).
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The product is worked out in double from the left, so a large i cannot overflow it. The
        // peak of 9000 is about 27 % of full scale.
        const auto v =
            static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 440 * i / rate));
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v));
    }
}

// Takes the sink's name from the first line pactl prints and appends the suffix under which the
// server offers what that sink plays. The file is read only after reap, when pactl has finished
// writing it.
std::string defaultMonitor(const fs::path& dir) {
    const std::string file = (dir / "default-sink").string();
    reap(spawn({"pactl", "get-default-sink"}, file.c_str()));
    std::ifstream in(file);
    std::string sink;
    std::getline(in, sink);
    return sink + ".monitor";
}

// Without the override the path follows from this binary's place in the build tree:
// build/bench/bench_capturecpu leads to build/src/app/murmelo.
fs::path murmeloExecutable() {
    if (const char* env = std::getenv("MURMELO_BENCH_EXECUTABLE"))
        return env;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    return self.parent_path().parent_path() / "src" / "app" / "murmelo";
}

/// A microphone for the benchmark: a source remapped from `monitor`; unloaded
/// by the destructor.
class BenchMic {
public:
    static constexpr const char* kName = "bench_mic";
    // pactl load-module prints the index of the new module, which is kept as the handle for
    // unloading it.
    BenchMic(const fs::path& dir, const std::string& monitor) {
        const std::string file = (dir / "module").string();
        reap(spawn({"pactl", "load-module", "module-remap-source",
                    std::string("source_name=") + kName, "master=" + monitor},
                   file.c_str()));
        std::ifstream in(file);
        std::getline(in, module_);
    }
    ~BenchMic() {
        // An empty index means that nothing was reported as loaded, so there is nothing to unload.
        if (!module_.empty())
            reap(spawn({"pactl", "unload-module", module_}));
    }
    // A copy would unload the same module a second time.
    BenchMic(const BenchMic&) = delete;
    BenchMic& operator=(const BenchMic&) = delete;

private:
    std::string module_;
};

enum class WithMic { no, yes };

void measureCapture(benchmark::State& state, WithMic withMic) {
    const char* env = std::getenv("MURMELO_BENCH_SECONDS");
    const double seconds = env ? std::atof(env) : 60.0;
    const fs::path murmelo = murmeloExecutable();
    const fs::path dir = fs::temp_directory_path() / ("murmelo-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The extra ten seconds cover the half-second wait and the start of the other programs.
    writeTone(dir / "tone.wav", seconds + 10);

    for (auto _ : state) {
        const pid_t player = spawn({"paplay", (dir / "tone.wav").string()});
        // Gives paplay time to connect and start playing before the recorders begin.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string monitorName = defaultMonitor(dir);
        const std::string monitor = "--device=" + monitorName;
        // Lives until the end of the iteration, after the recorders have been reaped, so the
        // source does not vanish while they still read from it.
        std::optional<BenchMic> mic;
        if (withMic == WithMic::yes)
            mic.emplace(dir, monitorName);
        // No length is passed, so murmelo records until the SIGINT below.
        std::vector<std::string> record{murmelo.string(),      "record", "--format", "mp3", "--out",
                                        (dir / "out").string()};
        if (withMic == WithMic::yes)
            record.insert(record.end(), {"--mic", "mix", "--mic-device", BenchMic::kName});
        // parec as it comes (the server's default fragments) and with the
        // fragments murmelo asks for (20 ms system, 10 ms microphone).
        std::vector<pid_t> parec{
            spawn({"parec", monitor, "--format=float32le", "--rate=48000", "--channels=2"})};
        std::vector<pid_t> parecSmall{spawn({"parec", monitor, "--format=float32le", "--rate=48000",
                                             "--channels=2", "--latency-msec=20"})};
        if (withMic == WithMic::yes) {
            const std::string device = std::string("--device=") + BenchMic::kName;
            parec.push_back(
                spawn({"parec", device, "--format=s16le", "--rate=48000", "--channels=2"}));
            parecSmall.push_back(spawn({"parec", device, "--format=s16le", "--rate=48000",
                                        "--channels=2", "--latency-msec=10"}));
        }
        const pid_t rec = spawn(record);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        // Read before the signal, so the work of saving stays out of this figure.
        const double captureCpu = cpuSoFar(rec);
        ::kill(rec, SIGINT);
        for (pid_t p : parec)
            ::kill(p, SIGINT);
        for (pid_t p : parecSmall)
            ::kill(p, SIGINT);
        // Taken before the children are reaped, so waiting for murmelo's save does not lengthen
        // the capture time that the figures are divided by.
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Returns only when murmelo has finished saving and exited; the total therefore includes
        // the capture figure above.
        const double totalCpu = reap(rec);
        double parecCpu = 0, parecSmallCpu = 0;
        for (pid_t p : parec)
            parecCpu += reap(p);
        for (pid_t p : parecSmall)
            parecSmallCpu += reap(p);
        ::kill(player, SIGTERM);
        reap(player);
        state.SetIterationTime(wall);
        // A wall time of 30 s gives a factor of 2, so 0.9 CPU seconds are reported as 1.8 per
        // minute.
        const double perMinute = 60.0 / wall;
        state.counters["murmelo_capture_cpu_s_per_min"] = captureCpu * perMinute;
        state.counters["murmelo_with_save_cpu_s_per_min"] = totalCpu * perMinute;
        state.counters["parec_cpu_s_per_min"] = parecCpu * perMinute;
        state.counters["parec_small_frag_cpu_s_per_min"] = parecSmallCpu * perMinute;
        // Both sides cover the same capture, so no scaling is needed; 1.0 means equal cost. With
        // the microphone, the parec side is the sum of two processes.
        state.counters["ratio_to_parec"] = captureCpu / parecCpu;
        state.counters["ratio_to_parec_small_frag"] = captureCpu / parecSmallCpu;
    }
    fs::remove_all(dir);
}

void BM_WholeSystemCaptureCpu(benchmark::State& state) {
    measureCapture(state, WithMic::no);
}
// One iteration already lasts the whole capture length. Manual time makes the library report the
// value given to SetIterationTime, without the set-up around it.
BENCHMARK(BM_WholeSystemCaptureCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_WholeSystemWithMicCpu(benchmark::State& state) {
    measureCapture(state, WithMic::yes);
}
BENCHMARK(BM_WholeSystemWithMicCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Counts all threads of this process but none of its children, so the parecs running alongside do
// not enter the capture's figure. Callers use the difference of two readings.
double selfCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

void measureCaptureAlone(benchmark::State& state, WithMic withMic) {
    using namespace murmelo;
    const char* env = std::getenv("MURMELO_BENCH_SECONDS");
    const double seconds = env ? std::atof(env) : 60.0;
    const fs::path dir = fs::temp_directory_path() / ("murmelo-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    writeTone(dir / "tone.wav", seconds + 10);
    auto backend = pulse::PulseBackend::create();
    if (!backend) {
        state.SkipWithError("no sound server");
        return;
    }
    for (auto _ : state) {
        const pid_t player = spawn({"paplay", (dir / "tone.wav").string()});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string monitorName = defaultMonitor(dir);
        std::optional<BenchMic> mic;
        if (withMic == WithMic::yes)
            mic.emplace(dir, monitorName);
        // The callback adds to this by reference, possibly from another thread, hence the atomic.
        // It is declared before the stream and the microphone, so it is destroyed after them.
        std::atomic<std::int64_t> frames = 0;
        CaptureCallbacks callbacks;
        callbacks.onChunk = [&](const AudioChunk& c) { frames += c.frameCount; };
        auto snapshot = (*backend)->shareableContent();
        auto stream = (*backend)->createStream(*snapshot, RecordScope::system(), callbacks);
        std::unique_ptr<MicSource> micSource;
        std::vector<pid_t> parec{spawn({"parec", "--device=" + monitorName, "--format=float32le",
                                        "--rate=48000", "--channels=2", "--latency-msec=20"})};
        if (withMic == WithMic::yes)
            parec.push_back(
                spawn({"parec", std::string("--device=") + BenchMic::kName, "--format=s16le",
                       "--rate=48000", "--channels=2", "--latency-msec=10"}));
        // The baseline is read before start, so opening the capture counts as part of its cost.
        const double cpu0 = selfCpu();
        const auto t0 = std::chrono::steady_clock::now();
        if (!stream || !(*stream)->start()) {
            state.SkipWithError("capture did not start");
            break;
        }
        if (withMic == WithMic::yes) {
            micSource = (*backend)->createMicSource();
            if (!micSource->start(std::string(BenchMic::kName), callbacks)) {
                state.SkipWithError("microphone did not start");
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        // Read before the stop calls, which leaves shutting down out of the figure.
        const double cpu = selfCpu() - cpu0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The microphone exists only in the run that mixes it in; it started last and stops first.
        if (micSource)
            micSource->stop();
        (*stream)->stop();
        double parecCpu = 0;
        for (pid_t p : parec) {
            ::kill(p, SIGINT);
            parecCpu += reap(p);
        }
        ::kill(player, SIGTERM);
        reap(player);
        state.SetIterationTime(wall);
        state.counters["capture_cpu_s_per_min"] = cpu * 60.0 / wall;
        state.counters["parec_small_frag_cpu_s_per_min"] = parecCpu * 60.0 / wall;
        state.counters["ratio_to_parec_small_frag"] = cpu / parecCpu;
    }
    fs::remove_all(dir);
}

void BM_CaptureAloneCpu(benchmark::State& state) {
    measureCaptureAlone(state, WithMic::no);
}
BENCHMARK(BM_CaptureAloneCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_CaptureAloneWithMicCpu(benchmark::State& state) {
    measureCaptureAlone(state, WithMic::yes);
}
BENCHMARK(BM_CaptureAloneWithMicCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

// Supplies main with the library's own options; --benchmark_filter, for one, runs a single
// benchmark instead of all four, which would take the capture length each.
BENCHMARK_MAIN();
