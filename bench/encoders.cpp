// Speed of the encoders against their own command-line tools doing the same
// work, and of a separate-mode save against a single MP3 file, all on the
// same ten minutes of 48 kHz stereo. Prints the ratios at the end; the goal
// is at most 1.05 for each encoder and 1.3 for the separate-mode save.
// Run: build/.../bench/bench_encoders
#include "base/pcmbuffer.h"
#include "codecs/m4a/m4aencoder.h"
#include "codecs/mp3/mp3encoder.h"
#include "save/journalsave.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Encodes the same generated music with the program's encoders in this process and with lame and
// ffmpeg as child processes, then compares the times. The benchmarks share one fixture, built on
// first use, that holds the audio in memory for the encoders and as a raw file for the tools. Each
// benchmark stores the CPU time of its loop as a counter; RatioReporter collects it with the wall
// time under the function's name, and main divides the pairs after the runs. The names given to
// ratio must therefore match the benchmark functions.
extern char** environ;

using namespace murmelo;
namespace fs = std::filesystem;

namespace {

constexpr double kRate = 48000;
// 28800000 frames, or 115200000 bytes at 4 bytes per stereo frame.
constexpr std::size_t kTenMinutesFrames = 600 * 48000;

// Something like music: a melody of harmonic notes changing every quarter
// second, a different voice on each side, over quiet noise.
PcmBuffer music(std::size_t frames, std::uint32_t seed) {
    // Frequencies in Hz. The fourth harmonic of the highest is 1760 Hz, far below half the sample
    // rate.
    static constexpr double kNotes[] = {220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0, 440.0};
    PcmBuffer out;
    std::vector<std::int16_t> chunk(2 * 48000);
    // The noise depends on the seed alone, so each run encodes identical samples and its figures
    // can be compared with earlier ones.
    std::uint32_t noise = seed;
    // One phase per side and harmonic, carried across notes and chunks, so the wave does not jump
    // where a note changes.
    double phase[2][4] = {};
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min<std::size_t>(48000, frames - done);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t t = done + i;
            for (int c = 0; c < 2; ++c) {
                // t / 12000 counts quarter seconds. With seed 1 and t = 24000, the left side gets
                // (2 * 5 + 1) % 8 = 3, 293.7 Hz, and the right (2 * 3 + 1) % 8 = 7, 440 Hz. Steps
                // of 5 and 3 share no factor with 8, so each side passes through all eight notes
                // before repeating.
                const std::size_t note = (t / 12000 * (c ? 3 : 5) + seed) % std::size(kNotes);
                // Swells from 0.6 at the start of a note to 1.0 in its middle and back.
                const double env =
                    0.6 + 0.4 * std::sin(double(t % 12000) / 12000 * std::numbers::pi);
                double v = 0;
                for (int h = 0; h < 4; ++h) {
                    phase[c][h] += 2 * std::numbers::pi * kNotes[note] * (h + 1) / kRate;
                    // Keeps the phase small, and sin precise, over millions of frames. One
                    // subtraction is enough, since the fastest harmonic advances by only about
                    // 0.23 per frame.
                    if (phase[c][h] > 2 * std::numbers::pi)
                        phase[c][h] -= 2 * std::numbers::pi;
                    v += std::sin(phase[c][h]) * 0.25 / (h + 1);
                }
                noise = noise * 1664525u + 1013904223u;
                v = v * env + 0.01 * (double(noise >> 8) / (1 << 23) * 2 - 1);
                // The harmonics add up to at most 0.25 * (1 + 1/2 + 1/3 + 1/4), about 0.52, so
                // even with the noise the value fits 16 bits without clipping.
                chunk[2 * i + std::size_t(c)] = std::int16_t(std::lround(v * 32767));
            }
        }
        // The length is in bytes: two channels of two bytes for each frame.
        out.append(chunk.data(), n * 4);
        done += n;
    }
    return out;
}

// Input for all the benchmarks. Only the system audio is also written to disk, because the tools
// encode that alone; the microphone audio serves the separate-mode save.
struct Fixture {
    fs::path dir;
    fs::path raw;
    PcmBuffer system;
    PcmBuffer mic;

    Fixture() {
        std::string tmpl = (fs::temp_directory_path() / "murmelo-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so tmpl holds the real directory name
        // afterwards.
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        dir = tmpl;
        raw = dir / "input.raw";
        system = music(kTenMinutesFrames, 1);
        mic = music(kTenMinutesFrames, 7);
        // The samples go out without a header, so the tools have to be told rate, width and
        // channels on their command lines. The stream closes at the end of the constructor, before
        // a tool can open the file.
        std::ofstream out(raw, std::ios::binary);
        system.view().forEachSegment([&](std::span<const std::byte> s) {
            out.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
        });
    }
    ~Fixture() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The first call generates the audio and writes the file. Benchmarks call this before they read
// their CPU baseline, which keeps that work out of their CPU figure.
Fixture& fixture() {
    static Fixture f;
    return f;
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The system adds a child here only once it has been waited for. runTool waits before it returns,
// so a difference taken around it covers the tool's whole run.
double childrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Starts `argv` (searched on PATH) with its output discarded and waits for it.
bool runTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty input keeps a tool from waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    // Being killed by a signal counts as a failure, just like a non-zero exit status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void reportCpu(benchmark::State& state, double cpu) {
    // The library divides the value by the number of iterations: 90 CPU seconds over 3 iterations
    // are shown as 30.
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void Mp3Library(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path out = f.dir / "library.mp3";
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        if (!encodeMP3(f.system.view(), kRate, 2, out))
            state.SkipWithError("encodeMP3 failed");
    }
    reportCpu(state, processCpuSeconds() - cpu0);
}

void Mp3Tool(benchmark::State& state) {
    Fixture& f = fixture();
    // -r, -s 48 (in kHz) and the width, sign and byte order describe the headerless input; the
    // rest asks for joint stereo at a constant 320 kbit/s with quality level 2.
    const std::vector<std::string> args{"lame",
                                        "--quiet",
                                        "-r",
                                        "-s",
                                        "48",
                                        "--bitwidth",
                                        "16",
                                        "--signed",
                                        "--little-endian",
                                        "-m",
                                        "j",
                                        "-b",
                                        "320",
                                        "--cbr",
                                        "-q",
                                        "2",
                                        f.raw.string(),
                                        (f.dir / "tool.mp3").string()};
    // The encoding happens in the tool's process, so its CPU time shows up among the children's
    // and not in this process's own clock.
    const double cpu0 = childrenCpuSeconds();
    for (auto _ : state) {
        if (!runTool(args))
            state.SkipWithError("lame failed");
    }
    reportCpu(state, childrenCpuSeconds() - cpu0);
}

void M4aLibrary(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path out = f.dir / "library.m4a";
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        if (!encodeM4A(f.system.view(), kRate, 2, out))
            state.SkipWithError("encodeM4A failed");
    }
    reportCpu(state, processCpuSeconds() - cpu0);
}

void M4aTool(benchmark::State& state) {
    Fixture& f = fixture();
    // The options before -i describe the raw input, those after it the AAC output. -y lets later
    // iterations overwrite the file of the first; without it ffmpeg would refuse.
    const std::vector<std::string> args{"ffmpeg",
                                        "-nostdin",
                                        "-hide_banner",
                                        "-loglevel",
                                        "error",
                                        "-y",
                                        "-f",
                                        "s16le",
                                        "-ar",
                                        "48000",
                                        "-ac",
                                        "2",
                                        "-i",
                                        f.raw.string(),
                                        "-c:a",
                                        "aac",
                                        "-b:a",
                                        "256k",
                                        (f.dir / "tool.m4a").string()};
    const double cpu0 = childrenCpuSeconds();
    for (auto _ : state) {
        if (!runTool(args))
            state.SkipWithError("ffmpeg failed");
    }
    reportCpu(state, childrenCpuSeconds() - cpu0);
}

// Ten minutes of system audio and of microphone audio saved in separate
// mode: the system, microphone and mixed MP3 files.
void SeparateSaveMp3(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path folder = f.dir / "separate";
    SaveJob job;
    // Both views refer to buffers of the fixture, which stays alive until the process exits.
    job.system = f.system.view();
    job.mic = f.mic.view();
    job.destFolder = QString::fromStdString(folder.string());
    job.format = OutputFormat::mp3;
    job.micMode = MicMode::separate;
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        const SaveOutcome outcome =
            JournalSave::inMemory(job)->finish(QStringLiteral("20260101-000000"));
        // The note has to begin with the count of three files, so a save that wrote fewer fails
        // here instead of passing as a fast one.
        if (outcome.kind != SaveOutcome::Kind::saved ||
            !outcome.note.startsWith(QStringLiteral("3 ")))
            state.SkipWithError("separate save did not write three files");
        // Deleting the files is kept out of the wall time, and the next iteration finds no folder
        // left from this one.
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(folder, ec);
        state.ResumeTiming();
    }
    reportCpu(state, processCpuSeconds() - cpu0);
}

// Collects the mean wall and CPU time of each benchmark for the ratios.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    // Colours are used only on a terminal, so redirected output holds no escape codes.
    RatioReporter()
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Leaves out failed runs, which then have no entry for main to divide, and aggregate
            // rows such as the mean over repetitions.
            if (r.error_occurred || r.run_type != Run::RT_Iteration)
                continue;
            // The bare function name, without the suffixes for iterations and real time that the
            // printed name carries.
            Times& t = times[r.run_name.function_name];
            // The accumulated time is the sum over the iterations: 60 s in 3 iterations is 20 s
            // each.
            t.wall = r.real_accumulated_time / double(r.iterations);
            if (auto it = r.counters.find("cpu_s"); it != r.counters.end())
                t.cpu = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    struct Times {
        double wall = 0;
        double cpu = 0;
    };
    std::map<std::string, Times> times;
};

} // namespace

// Real time is needed for a fair comparison: while a tool works, this process only waits and would
// show next to no CPU time of its own.
BENCHMARK(Mp3Library)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(Mp3Tool)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(M4aLibrary)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(M4aTool)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(SeparateSaveMp3)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Prints nothing when either side has no result, because it failed or was filtered out on the
    // command line.
    auto ratio = [&](const char* what, const char* a, const char* b, double goal) {
        const auto ia = reporter.times.find(a), ib = reporter.times.find(b);
        if (ia == reporter.times.end() || ib == reporter.times.end() || ib->second.wall <= 0)
            return;
        const double wall = ia->second.wall / ib->second.wall;
        const double cpu = ib->second.cpu > 0 ? ia->second.cpu / ib->second.cpu : 0;
        // Only the wall ratio decides: 20.6 s against 20 s gives 1.030 and is ok for a goal of
        // 1.05, 22 s gives 1.100 and is MISSED. A missed goal does not change the exit status.
        std::printf("%-34s wall %.3f  cpu %.3f  (goal: wall <= %.2f) %s\n", what, wall, cpu, goal,
                    wall <= goal ? "ok" : "MISSED");
    };
    // The core count helps to read the last ratio, which depends on how much can run at once.
    std::printf("\nRatios (%ld cores online)\n", sysconf(_SC_NPROCESSORS_ONLN));
    ratio("encodeMP3 / lame", "Mp3Library", "Mp3Tool", 1.05);
    ratio("encodeM4A / ffmpeg", "M4aLibrary", "M4aTool", 1.05);
    // The base here is this program's own single encode. Three files encoded one after another
    // would come to about 3, so 1.3 is within reach only when the encodes overlap.
    ratio("separate save / one MP3 file", "SeparateSaveMp3", "Mp3Library", 1.3);
    return 0;
}
