#include "capture/audiocheck.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace murmelo::test {

double toneAmplitude(const std::vector<float>& samples, double frequency, std::size_t from,
                     std::size_t to) {
    to = std::min(to, samples.size() / 2);
    if (to <= from)
        return 0;
    const double coeff = 2 * std::cos(2 * std::numbers::pi * frequency / kRate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double s0 = samples[2 * i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(to - from);
}

double toneAt(const std::vector<float>& samples, double frequency, double fromSec, double toSec) {
    return toneAmplitude(samples, frequency, static_cast<std::size_t>(fromSec * kRate),
                         static_cast<std::size_t>(toSec * kRate));
}

double longestSilence(const std::vector<float>& samples, double fromSec, double toSec) {
    const std::size_t from = static_cast<std::size_t>(fromSec * kRate);
    const std::size_t to = std::min(static_cast<std::size_t>(toSec * kRate), samples.size() / 2);
    std::size_t run = 0, longest = 0;
    for (std::size_t i = from; i < to; ++i) {
        run = std::abs(samples[2 * i]) < 0.005f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / kRate;
}

double rmsAt(const std::vector<float>& samples, double fromSec, double toSec) {
    const std::size_t from = static_cast<std::size_t>(fromSec * kRate);
    const std::size_t to = std::min(static_cast<std::size_t>(toSec * kRate), samples.size() / 2);
    if (to <= from)
        return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += samples[2 * i] * samples[2 * i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int spawnWith(const std::vector<std::string>& argv, const std::string& out,
              const std::string& err) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    if (!err.empty())
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::string tempPath(const char* tag) {
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            ("murmelo-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + tag))
        .string();
}

} // namespace

int spawn(const std::vector<std::string>& argv, const std::string& stdoutFile) {
    return spawnWith(argv, stdoutFile, {});
}

int waitFor(int pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) < 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

ProcessResult run(const std::vector<std::string>& argv) {
    const std::string out = tempPath(".out"), err = tempPath(".err");
    ProcessResult r;
    r.status = waitFor(spawnWith(argv, out, err));
    r.out = slurp(out);
    r.err = slurp(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

void pactl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = run(argv);
    EXPECT_EQ(r.status, 0) << "pactl " << args.front() << ": " << r.err;
}

std::vector<float> decode(const std::string& file) {
    const std::string raw = tempPath(".f32");
    const ProcessResult r = run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file, "-f",
                                 "f32le", "-ac", "2", "-ar", "48000", raw});
    EXPECT_EQ(r.status, 0) << "ffmpeg could not decode " << file << ": " << r.err;
    const std::string bytes = slurp(raw);
    std::remove(raw.c_str());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::string serverKind() {
    const char* kind = std::getenv("MURMELO_SOUND_SERVER");
    return kind ? kind : "";
}

void sleepFor(std::chrono::milliseconds ms) {
    std::this_thread::sleep_for(ms);
}

} // namespace murmelo::test
