// What a big settings file costs a take from the command line: per round,
// `murmelo record --seconds 2` runs once with a settings file of a few lines
// and once with one grown to 20 MB by keys the program never reads; the wall
// time of each run and how often it read the settings file are measured.
// Prints min/median/max over the rounds; the goal is the same time for both.
// Needs a sound server; run it through the private one:
//   scripts/sound-server pulseaudio -- build/.../bench/bench_bigsettings [rounds]
// (same with pipewire). Rounds default to 5 (or MURMELO_BENCH_ROUNDS);
// MURMELO_BENCH_EXECUTABLE names another murmelo to measure;
// MURMELO_BENCH_MEGABYTES changes the big file's size.
#include "support/bigsettings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

/// Runs `argv` with `XDG_CONFIG_HOME` set to `config`, its output to
/// /dev/null; the exit status, or -1.
int runWithConfig(const std::vector<std::string>& argv, const fs::path& config) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 16) != "XDG_CONFIG_HOME=")
            env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + config.string());
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

fs::path murmeloExecutable() {
    if (const char* env = std::getenv("MURMELO_BENCH_EXECUTABLE"))
        return env;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    return self.parent_path().parent_path() / "src" / "app" / "murmelo";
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

struct Run {
    double seconds = -1;
    int reads = -1;
};

Run measure(const fs::path& murmelo, const fs::path& config, const fs::path& out) {
    const fs::path file = config / "Murmelo" / "Murmelo.conf";
    murmelo::testing::FileReads reads(file);
    const auto start = Clock::now();
    const int status = runWithConfig(
        {murmelo.string(), "record", "--seconds", "2", "--out", out.string()}, config);
    Run r;
    if (status != 0) {
        std::fprintf(stderr, "murmelo record exited with %d\n", status);
        return r;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.reads = reads.take();
    fs::remove_all(out);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("MURMELO_SOUND_SERVER")) {
        std::fprintf(stderr, "run through scripts/sound-server <pulseaudio|pipewire> -- %s\n",
                     argv[0]);
        return 2;
    }
    int rounds = 5;
    if (const char* env = std::getenv("MURMELO_BENCH_ROUNDS"))
        rounds = std::atoi(env);
    if (argc > 1)
        rounds = std::atoi(argv[1]);
    rounds = std::max(rounds, 1);
    std::size_t megabytes = 20;
    if (const char* env = std::getenv("MURMELO_BENCH_MEGABYTES"))
        megabytes = static_cast<std::size_t>(std::max(1, std::atoi(env)));

    const fs::path murmelo = murmeloExecutable();
    const fs::path dir =
        fs::temp_directory_path() / ("murmelo-bench-settings-" + std::to_string(getpid()));
    const std::string general = "tccVerified=true\noutputFormat=mp3\n";
    const fs::path small = dir / "small", big = dir / "big";
    if (!murmelo::testing::writeBigSettingsFile(small / "Murmelo" / "Murmelo.conf", general, 0) ||
        !murmelo::testing::writeBigSettingsFile(big / "Murmelo" / "Murmelo.conf", general,
                                                megabytes << 20)) {
        std::fprintf(stderr, "cannot write the settings files under %s\n", dir.c_str());
        return 1;
    }

    std::vector<double> smallTimes, bigTimes;
    for (int i = 0; i < rounds; ++i) {
        const Run s = measure(murmelo, small, dir / "out");
        const Run b = measure(murmelo, big, dir / "out");
        if (s.seconds < 0 || b.seconds < 0) {
            fs::remove_all(dir);
            return 1;
        }
        std::printf(
            "round %d: small file %.3f s (read %d times), %zu MB file %.3f s (read %d times)\n",
            i + 1, s.seconds, s.reads, megabytes, b.seconds, b.reads);
        std::fflush(stdout);
        smallTimes.push_back(s.seconds);
        bigTimes.push_back(b.seconds);
    }
    fs::remove_all(dir);

    const char* server = std::getenv("MURMELO_SOUND_SERVER");
    std::printf("record --seconds 2 (%s, %d rounds), small settings file: %s\n", server, rounds,
                summary(smallTimes).c_str());
    std::printf("record --seconds 2 (%s, %d rounds), %zu MB settings file: %s\n", server, rounds,
                megabytes, summary(bigTimes).c_str());
    return 0;
}
