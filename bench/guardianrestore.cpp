// How fast the route guardian gives the user the speakers back after a muted
// recorder is killed outright: per round, `murmelo record --mute --seconds 30`
// starts while paplay plays a tone at its default latency; once the default
// sink is the silent one and the guardian runs, the recorder gets SIGKILL, and
// the time until the default sink is "speakers" again is measured, and the
// time until the silent sink is gone as well (the whole setup given back).
// Prints min/median/max over the rounds; the goal is 1 s for the speakers.
// Needs a sound server; run it through the private one:
//   scripts/sound-server pulseaudio -- build/.../bench/bench_guardianrestore [rounds]
// (same with pipewire). Rounds default to 10 (or MURMELO_BENCH_ROUNDS);
// MURMELO_BENCH_EXECUTABLE names another murmelo to measure.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kSilent = "murmelo_silent";
const char* const kSpeakers = "speakers";

pid_t spawn(const std::vector<std::string>& argv, int stdoutFd = -1) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void reap(pid_t pid) {
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
}

/// What a command prints, read from a pipe (no file in between, so a poll
/// costs one short-lived process).
std::string output(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = spawn(argv, fds[1]);
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    reap(pid);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string defaultSink() {
    return output({"pactl", "get-default-sink"});
}

/// Whether a guardian runs for this server's state folder.
bool guardianRunning() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string stateDir = std::string(state ? state : "") + "/Murmelo/route";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (!std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        if (cmdline.find("__route-guardian") != std::string::npos &&
            cmdline.find(stateDir) != std::string::npos)
            return true;
    }
    return false;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void writeTone(const fs::path& file, double seconds) {
    const std::uint32_t rate = 48000, frames = static_cast<std::uint32_t>(seconds * rate);
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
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
        const auto v =
            static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 440 * i / rate));
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v));
    }
}

fs::path murmeloExecutable() {
    if (const char* env = std::getenv("MURMELO_BENCH_EXECUTABLE"))
        return env;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    return self.parent_path().parent_path() / "src" / "app" / "murmelo";
}

bool silentSinkExists() {
    return output({"pactl", "list", "short", "sinks"}).find(kSilent) != std::string::npos;
}

struct Restore {
    double speakers = -1;   ///< seconds from SIGKILL to the speakers being the default
    double silentGone = -1; ///< seconds from SIGKILL to the silent sink being unloaded
};

/// One round; negative figures with the reason printed when it failed.
Restore measureRound(const fs::path& murmelo, const fs::path& dir) {
    const pid_t player = spawn({"paplay", (dir / "tone.wav").string()});
    const bool playing = waitUntil(
        [] {
            return !output({"pactl", "list", "short", "sink-inputs"}).empty();
        },
        std::chrono::seconds(10));
    const pid_t rec = spawn(
        {murmelo.string(), "record", "--mute", "--seconds", "30", "--out", (dir / "out").string()});
    Restore r;
    if (!playing)
        std::fprintf(stderr, "the tone never played\n");
    else if (!waitUntil([] { return defaultSink() == kSilent; }, std::chrono::seconds(10)))
        std::fprintf(stderr, "the recorder never muted the speakers\n");
    else if (!waitUntil(guardianRunning, std::chrono::seconds(10)))
        std::fprintf(stderr, "no guardian came up\n");
    else {
        const auto killed = Clock::now();
        ::kill(rec, SIGKILL);
        reap(rec);
        auto since = [&] { return std::chrono::duration<double>(Clock::now() - killed).count(); };
        if (waitUntil([] { return defaultSink() == kSpeakers; }, std::chrono::seconds(20)))
            r.speakers = since();
        else
            std::fprintf(stderr, "the speakers were not restored within 20 s\n");
        if (r.speakers >= 0 &&
            waitUntil([] { return !silentSinkExists(); }, std::chrono::seconds(20)))
            r.silentGone = since();
        else if (r.speakers >= 0)
            std::fprintf(stderr, "the silent sink was not unloaded within 20 s\n");
    }
    if (r.silentGone < 0) {
        ::kill(rec, SIGKILL);
        reap(rec);
    }
    // The next round starts from the user's setup with no guardian left.
    waitUntil([] { return !guardianRunning(); }, std::chrono::seconds(10));
    ::kill(player, SIGTERM);
    reap(player);
    fs::remove_all(dir / "out");
    return r;
}

/// min, median and max of `times`.
std::string summary(std::vector<double> times) {
    std::ranges::sort(times);
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    char text[128];
    std::snprintf(text, sizeof text, "min %.3f s, median %.3f s, max %.3f s", times.front(), median,
                  times.back());
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("MURMELO_SOUND_SERVER")) {
        std::fprintf(stderr, "run through scripts/sound-server <pulseaudio|pipewire> -- %s\n",
                     argv[0]);
        return 2;
    }
    int rounds = 10;
    if (const char* env = std::getenv("MURMELO_BENCH_ROUNDS"))
        rounds = std::atoi(env);
    if (argc > 1)
        rounds = std::atoi(argv[1]);
    rounds = std::max(rounds, 1);
    if (defaultSink() != kSpeakers) {
        std::fprintf(stderr, "the default sink is not \"%s\" to begin with\n", kSpeakers);
        return 2;
    }

    const fs::path murmelo = murmeloExecutable();
    const fs::path dir =
        fs::temp_directory_path() / ("murmelo-bench-guardian-" + std::to_string(getpid()));
    fs::create_directories(dir);
    writeTone(dir / "tone.wav", 40);

    std::vector<double> speakers, silentGone;
    for (int i = 0; i < rounds; ++i) {
        const Restore r = measureRound(murmelo, dir);
        if (r.silentGone < 0) {
            fs::remove_all(dir);
            return 1;
        }
        std::printf("round %d: speakers %.3f s, silent sink gone %.3f s\n", i + 1, r.speakers,
                    r.silentGone);
        std::fflush(stdout);
        speakers.push_back(r.speakers);
        silentGone.push_back(r.silentGone);
    }
    fs::remove_all(dir);

    const char* server = std::getenv("MURMELO_SOUND_SERVER");
    std::printf("guardian restore (%s, %d rounds), speakers the default again: %s (goal 1 s)\n",
                server, rounds, summary(speakers).c_str());
    std::printf("guardian restore (%s, %d rounds), silent sink gone: %s\n", server, rounds,
                summary(silentGone).c_str());
    return *std::ranges::max_element(speakers) <= 1.0 ? 0 : 1;
}
