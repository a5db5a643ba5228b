// `murmelo` from the command line, against the suite's server.

#include "capture/audiocheck.h"
#include "capture/toneplayer.h"
#include "support/bigsettings.h"
#include "support/eventloop.h"
#include "support/files.h"
#include "support/tempdir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace murmelo::test {
namespace {

// The binary is what --app selects by and what the apps command prints first; the name is the
// second column there.
TonePlayer::Options app(std::string binary, std::string name, double frequency) {
    TonePlayer::Options o;
    o.binary = std::move(binary);
    o.name = std::move(name);
    o.frequency = frequency;
    return o;
}

// Waits for the command to end and returns its status and both outputs. A test that must signal a
// running recording uses spawn instead, which hands back the pid.
ProcessResult murmelo(std::vector<std::string> args) {
    args.insert(args.begin(), MURMELO_EXECUTABLE);
    return run(args);
}

using murmelo::testing::lines;

// Gives each test a configuration folder of its own, which the commands it runs inherit through
// the environment. gtest builds a new fixture for every test, so settings written by one are not
// seen by the next.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
        // The window's settings decide the defaults; this run has its own.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    murmelo::testing::TempDir dir;
};

TEST_F(HeadlessTest, RecordsForTheGivenSecondsAndPrintsTheFile) {
    struct Case {
        std::vector<std::string> args;
        std::string extension;
        // Both values are tone frequencies in Hz. An absent value of 0 means that no tone has to
        // be missing.
        double present;
        double absent;
    };
    // Without --app the 440 Hz player must be heard. With --app appB the same player keeps running
    // but must not reach the file.
    const Case cases[] = {
        {{"--format", "m4a"}, ".m4a", 440, 0},
        {{"--app", "appB", "--format", "mp3"}, ".mp3", 660, 440},
    };
    // Both players sound through both cases, so a missing 440 Hz tone in the second is due to the
    // choice of application.
    TonePlayer a(app("appA", "A", 440));
    TonePlayer b(app("appB", "B", 660));
    sleepFor(std::chrono::milliseconds(300));
    for (const Case& c : cases) {
        std::vector<std::string> args{"record", "--seconds", "2", "--out", (dir / "out").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = murmelo(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Standard output must hold the path and nothing else, so that a script can use it as it
        // is.
        const auto printed = lines(r.out);
        ASSERT_EQ(printed.size(), 1u) << r.out;
        EXPECT_TRUE(printed[0].ends_with(c.extension)) << printed[0];
        EXPECT_TRUE(printed[0].starts_with((dir / "out").string())) << printed[0];
        const auto s = decode(printed[0]);
        EXPECT_NEAR(seconds(s), 2.0, 0.25);
        // The window leaves out the first and last 0.3 s of a 2 s take, where starting and
        // stopping could disturb the level.
        EXPECT_GT(toneAt(s, c.present, 0.3, 1.7), 0.1);
        if (c.absent > 0) {
            EXPECT_LT(toneAt(s, c.absent, 0.3, 1.7), 0.01);
        }
    }
}

TEST_F(HeadlessTest, FormatAndFolderDefaultToTheWindowsSettings) {
    // The settings file lies under XDG_CONFIG_HOME, and opening a stream does not create missing
    // folders.
    std::filesystem::create_directories(dir / "config" / "Murmelo");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it.
    std::ofstream(dir / "config" / "Murmelo" / "Murmelo.conf")
        << "[General]\noutputFolder=" << (dir / "chosen").string() << "\noutputFormat=m4a\n";
    // Neither --out nor --format is given, so the folder and the extension checked below can only
    // come from the settings.
    const ProcessResult r = murmelo({"record", "--seconds", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto printed = lines(r.out);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(printed[0].starts_with((dir / "chosen").string())) << printed[0];
    EXPECT_TRUE(printed[0].ends_with(".m4a")) << printed[0];
}

TEST_F(HeadlessTest, ABigSettingsFileIsReadOnceATake) {
    // Tens of megabytes of keys no version reads, among the window's own.
    const auto file = dir / "config" / "Murmelo" / "Murmelo.conf";
    // The last argument is 20 << 20, which is 20971520.
    ASSERT_TRUE(murmelo::testing::writeBigSettingsFile(
        file,
        "tccVerified=true\noutputFolder=" + (dir / "chosen").string() + "\noutputFormat=m4a\n",
        20 << 20));
    // Watching begins after the file is written and before the command starts, so the count covers
    // the command's reading and not the setup.
    murmelo::testing::FileReads reads(file);
    const ProcessResult r = murmelo({"record", "--seconds", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reads.take(), 1);
    const auto printed = lines(r.out);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(printed[0].starts_with((dir / "chosen").string())) << printed[0];
    EXPECT_TRUE(printed[0].ends_with(".m4a")) << printed[0];
}

/// How many record streams the server has.
int recordStreams() {
    // pactl prints one line for each stream, so counting newlines counts streams. Empty output
    // gives 0.
    const ProcessResult r = run({"pactl", "list", "short", "source-outputs"});
    return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
}

TEST_F(HeadlessTest, SignalStopsAndSaves) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        TonePlayer a(app("appA", "A", 440));
        const std::string out = (dir / "stdout").string();
        // Counted before the spawn, so that streams already on the server are not taken for the
        // new recording.
        const int before = recordStreams();
        // Taken before the process exists, which makes the time measured from here an upper bound
        // for the length of the recording.
        const auto spawned = std::chrono::steady_clock::now();
        // spawn returns only a pid, so standard output goes to a file from which the saved path is
        // read afterwards.
        const int pid = spawn({MURMELO_EXECUTABLE, "record", "--out", (dir / "sig").string()}, out);
        // The signal comes 1.5 s after the recording runs, however long a
        // busy machine takes to start it.
        ASSERT_TRUE(murmelo::testing::waitUntil([&] { return recordStreams() > before; }, 15000));
        sleepFor(std::chrono::milliseconds(1500));
        ::kill(pid, sig);
        // Status 0 shows that the signal was handled as a normal stop; a process killed by it
        // would not report success.
        EXPECT_EQ(waitFor(pid), 0);
        const double ran =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - spawned).count();
        std::ifstream in(out);
        std::string path;
        std::getline(in, path);
        ASSERT_FALSE(path.empty());
        const auto s = decode(path);
        // The signal comes 1.5 s after the stream appears, which leaves 0.3 s of slack for audio
        // lost at the edges.
        EXPECT_GT(seconds(s), 1.2);
        EXPECT_LT(seconds(s), ran); // it ended with the signal
    }
}

// The players start in reverse order of name, so output in start order would fail. The two Zeta
// players differ only in their tone and must share one line.
TEST_F(HeadlessTest, AppsListsEachApplicationOnceSortedByName) {
    TonePlayer z(app("zeta", "Zeta", 440));
    TonePlayer z2(app("zeta", "Zeta", 450));
    TonePlayer a(app("alpha", "Alpha", 460));
    const ProcessResult r = murmelo({"apps"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> ours;
    // Other applications may be playing on the server, so only the lines of this test's players
    // are compared.
    for (const auto& line : lines(r.out))
        if (line.starts_with("zeta\t") || line.starts_with("alpha\t"))
            ours.push_back(line);
    EXPECT_EQ(ours, (std::vector<std::string>{"alpha\tAlpha", "zeta\tZeta"}));
}

TEST_F(HeadlessTest, ProblemsGoToStderrWithAFailingStatus) {
    struct Case {
        std::vector<std::string> args;
        // In these cases 1 is a recording that could not start and 2 is a command line that was
        // refused.
        int status;
        std::string message;
    };
    // The limit is 7 x 24 x 3600 = 604800 seconds. The value 604800.5 is just above it, so a check
    // that first dropped the fraction would let it through; that case also covers the
    // --option=value form.
    const Case cases[] = {
        {{"record", "--app", "nobody", "--seconds", "1"},
         1,
         "启动失败：该 App 没有在运行，或它不出声。请先打开它并开始播放。"},
        {{"record", "--format", "ogg"}, 2, "--format 只能是 mp3 或 m4a"},
        {{"record", "--seconds", "-1"}, 2, "--seconds 需要一个大于 0 的秒数"},
        {{"record", "--seconds", "3000000"}, 2, "--seconds 最多 604800 秒（一周）"},
        {{"record", "--seconds=604800.5"}, 2, "--seconds 最多 604800 秒（一周）"},
        {{"record", "--seconds"}, 2, "需要一个值"},
        {{"record", "--gain", "loud"}, 2, "--gain 需要一个分贝数"},
        {{"record", "--mystery"}, 2, "未知的选项：--mystery"},
        {{"dance"}, 2, "未知的命令：dance"},
        {{"apps", "extra"}, 2, "apps 不接受参数"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = murmelo(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.front() << " " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A caller that reads paths from standard output must get nothing when the command fails.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(HeadlessTest, HelpListsTheCommands) {
    // Help asked for after a command must list the same words as help asked for alone, with a
    // status of success.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"record", "--help"}}) {
        const ProcessResult r = murmelo(args);
        EXPECT_EQ(r.status, 0);
        for (const char* word : {"murmelo record", "--seconds", "--app", "--format", "--gain",
                                 "--out", "murmelo apps", "murmelo recover", "murmelo --help"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

} // namespace
} // namespace murmelo::test

namespace murmelo::test {
namespace {

TEST(HeadlessDestinationTest, UnwritableDestinationFailsAtOnceWithTheOutHint) {
    ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
    murmelo::testing::TempDir dir;
    const std::string file = (dir / "file").string();
    std::ofstream(file) << "x";
    // Four ways a folder cannot be used: the path is a file, its parent is a file, its name of 300
    // characters is over the usual Linux limit of 255 bytes, or it lies in /proc, where no files
    // can be created.
    const std::string cases[] = {file, file + "/sub", (dir / std::string(300, 'n')).string(),
                                 "/proc/self"};
    for (const std::string& out : cases) {
        SCOPED_TRACE(out);
        const auto began = std::chrono::steady_clock::now();
        const ProcessResult r = murmelo({"record", "--seconds", "5", "--out", out});
        // Refused before recording, not after the 5 s (how fast is for the
        // benchmarks).
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;
        // Finding the text at position 0 means that the message begins with it, with no other
        // output before it.
        EXPECT_EQ(r.err.rfind("写文件失败：", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("请用 --out 指定一个可写的文件夹。"), std::string::npos) << r.err;
        // The advice has to suit the command line, so it names --out and must not mention 「选择…」.
        EXPECT_EQ(r.err.find("「选择…」"), std::string::npos) << r.err;
    }
    // Nothing was recorded anywhere: the only entry is the blocking file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

} // namespace
} // namespace murmelo::test
