// A recording fed through the engine by the fake capture backend, faster
// than real time, in each microphone mode and format: the time from stop()
// to saveFinished, the peak resident memory of the whole process, and the CPU
// time per audio-minute while recording and for the save. Each case runs in
// a child process of its own, once with the journal (today's path) and once
// with the recording held in memory (the journal made impossible, which is
// the path the recorder falls back to).
//
// Run: build/.../bench/bench_journal [--minutes N] [--speed S] [--case MODE/FORMAT]
#include "recording/recorder.h"
#include "support/fakebackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// Crosses from child to parent as raw bytes through a pipe. Keep it to plain values: a string or
// pointer member would refer to memory of the child only.
struct Figures {
    double stopToFinished = 0; // s
    double recordCpuPerMinute = 0;
    double saveCpu = 0;
    int ok = 0;
};

// User plus system time over all threads of this process, so work done off the main thread is
// counted too. Callers take the difference of two readings.
double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Computed once, on first use, so feeding chunks costs a lookup and not two sines per sample. The
// two amplitudes add up to 0.45 at most, which stays inside full scale.
const std::array<float, 4801>& table() {
    static const auto t = [] {
        std::array<float, 4801> a{};
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = float(0.4 * std::sin(double(i) * 0.0587) + 0.05 * std::sin(double(i) * 1.91));
        return a;
    }();
    return t;
}

// Creates its own QCoreApplication and changes the environment, so it is meant to run once in a
// process; main calls it in a forked child. The environment is set before the recorder is built.
Figures runCase(MicMode mode, OutputFormat format, bool journal, double minutes, double speed) {
    int argc = 1;
    char name[] = "bench_journal";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // No directory can be created under /proc, so a state folder here cannot come into being.
    if (!journal)
        qputenv("XDG_STATE_HOME", "/proc/self/no-journal-here");
    else
        qputenv("XDG_STATE_HOME", (dir.path() + "/state").toUtf8());

    ChunkFormat system;
    system.framesPerChunk = 960;
    // The second channel reads 7 entries ahead, so the channels differ. Frame 4800 of channel 1
    // gives 4807 % 4801 = entry 6.
    system.signal = [](std::int64_t f, std::uint32_t c) {
        return table()[std::size_t(f + c * 7) % table().size()];
    };
    ChunkFormat mic = FakeBackend::micFormat();
    mic.framesPerChunk = 480;
    // Steps through the table three entries per frame at half level, so the microphone does not
    // simply repeat the system signal.
    mic.signal = [](std::int64_t f, std::uint32_t) {
        return 0.5f * table()[std::size_t(f * 3) % table().size()];
    };
    // Kept here as well as in the recorder, because the loop below delivers the audio through it.
    auto backend = std::make_shared<FakeBackend>(system, mic);
    Recorder recorder(backend);
    recorder.setTickerAutomatic(false);
    bool finished = false;
    SaveOutcome outcome;
    QEventLoop saved;
    QObject::connect(&recorder, &Recorder::saveFinished, [&](const SaveOutcome& o) {
        outcome = o;
        finished = true;
        saved.quit();
    });
    RecordingRequest request;
    request.folder = dir.path() + "/out";
    request.format = format;
    request.mic = mode;
    recorder.start(request);
    while (!recorder.isRecording())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The microphone starts after the system capture; wait for it as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QCoreApplication::processEvents();

    const int seconds = int(std::lround(minutes * 60));
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // Each pass feeds one second: 50 chunks of 960 system frames and 100 chunks of 480 microphone
    // frames, 48,000 frames either way.
    for (int s = 0; s < seconds; ++s) {
        backend->system->deliver(50);
        if (mode != MicMode::off)
            backend->mic->deliver(100);
        QCoreApplication::processEvents();
        if (speed > 0) {
            // The due time counts from the start of the feed, not from the previous pass, so one
            // slow pass is made up later and delays do not add up. At speed 4 the first second is
            // due at 250 ms and the tenth at 2500 ms. Speed 0 skips the pacing.
            const auto due = std::int64_t(double(s + 1) * 1000.0 / speed);
            if (const auto ahead = due - wall.elapsed(); ahead > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(ahead));
        }
    }
    // Splits the CPU time: what came before belongs to recording, what follows to the save.
    const double cpu1 = cpuSeconds();
    QElapsedTimer stop;
    stop.start();
    // The finished flag is needed because a signal arriving during this call would quit a loop
    // that is not yet running. That quit has no effect, and exec() would then wait for one that
    // never comes.
    recorder.stop();
    // Waits without spinning, so the save's CPU time is the save's alone.
    if (!finished)
        saved.exec();
    Figures f;
    f.stopToFinished = double(stop.nsecsElapsed()) / 1e9;
    f.recordCpuPerMinute = (cpu1 - cpu0) / minutes;
    f.saveCpu = cpuSeconds() - cpu1;
    f.ok = outcome.kind == SaveOutcome::Kind::saved ? 1 : 0;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    double minutes = 60;
    double speed = 4;
    std::string only;
    // Options are read in pairs of name and value. A last name without a value is ignored, and so
    // is an unknown name together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--minutes"))
            minutes = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--speed"))
            speed = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--case"))
            only = argv[i + 1];
    }
    std::printf("%.1f audio minutes per case, journal fed at %.0fx real time, memory path "
                "unpaced\n",
                minutes, speed);
    std::printf("| mode | format | path | stop→saveFinished | peak RSS | CPU/audio-min recording "
                "| save CPU | saved |\n|---|---|---|---|---|---|---|---|\n");
    for (MicMode mode : micmode::allCases) {
        for (OutputFormat format : outputformat::allCases) {
            const std::string id =
                std::string(micmode::raw(mode)) + "/" + std::string(outputformat::raw(format));
            if (!only.empty() && only != id)
                continue;
            for (bool journal : {true, false}) {
                int pipeFd[2];
                if (::pipe(pipeFd) != 0)
                    return 1;
                // The parent never creates a Qt application, so each child starts without one. The
                // child leaves through _exit, which does not flush stdio, so table text still
                // buffered from the parent is not printed twice.
                const pid_t pid = ::fork();
                if (pid == 0) {
                    ::close(pipeFd[0]);
                    const Figures f = runCase(mode, format, journal, minutes, journal ? speed : 0);
                    [[maybe_unused]] auto n = ::write(pipeFd[1], &f, sizeof f);
                    ::_exit(0);
                }
                ::close(pipeFd[1]);
                Figures f;
                // The parent has closed its write end, so a child that dies early gives end of
                // file here instead of a block. Anything short of the whole struct counts as
                // failure.
                const bool got = ::read(pipeFd[0], &f, sizeof f) == ssize_t(sizeof f);
                ::close(pipeFd[0]);
                int status = 0;
                // wait4 reports the usage of this one child, so a large earlier case does not
                // raise the peak of a later one. It also reaps the child when the read failed.
                rusage usage{};
                ::wait4(pid, &status, 0, &usage);
                if (!got) {
                    std::printf("| %s | %s | failed |\n", micmode::raw(mode).data(),
                                outputformat::raw(format).data());
                    continue;
                }
                // Linux gives ru_maxrss in kilobytes, hence the division: 512,000 prints as 500.
                std::printf("| %s | %s | %s | %.3f s | %.0f MB | %.2f s | %.1f s | %s |\n",
                            micmode::raw(mode).data(), outputformat::raw(format).data(),
                            journal ? "journal" : "memory", f.stopToFinished,
                            double(usage.ru_maxrss) / 1024.0, f.recordCpuPerMinute, f.saveCpu,
                            f.ok ? "yes" : "no");
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
