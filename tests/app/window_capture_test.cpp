// The window process against the suite's real sound server.

#include "capture/audiocheck.h"
#include "capture/toneplayer.h"
#include "journal/journalinfo.h"
#include "storage/settings.h"
#include "support/bigsettings.h"
#include "support/windowrig.h"
#include "ui/contentview.h"

#include <QDir>
#include <QFileDialog>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace murmelo::test {
namespace {

using testing::defaultRecordingFolder;
using testing::waitUntil;

TonePlayer::Options tone(double frequency) {
    TonePlayer::Options o;
    o.binary = "toneapp";
    o.name = "Tone";
    o.frequency = frequency;
    return o;
}

/// The recordings in the default folder, oldest name first.
/// The MP3 recordings (the default format). A save reserves the name of its
/// WAV fallback too, so that one may exist for a moment while it encodes.
QStringList recordings() {
    return QDir(defaultRecordingFolder())
        .entryList({QStringLiteral("Murmelo-*.mp3")}, QDir::Files, QDir::Name);
}

/// Seconds of system sound the recordings' journals hold (48 kHz stereo,
/// 16-bit), the longest one's.
double journaledSeconds() {
    double most = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(journalRoot(), ec)) {
        std::error_code sizeError;
        const auto size =
            std::filesystem::file_size(entry.path() / journalfiles::kSystem, sizeError);
        if (!sizeError)
            most = std::max(most, double(size) / (48000.0 * 4));
    }
    return most;
}

/// How many record streams the server has (the fixture keeps some of its own).
int recordStreams() {
    const ProcessResult r = run({"pactl", "list", "short", "source-outputs"});
    return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
}

class WindowProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(serverKind().empty()) << "run the capture tests through scripts/sound-server";
        auto s = Settings::open();
        s->clear();
        s->sync();
        QDir(defaultRecordingFolder()).removeRecursively();
    }
    /// Waits for one recording to be complete in the default folder.
    std::string waitForRecording(int timeoutMs) {
        QString file;
        waitUntil(
            [&] {
                const QStringList found = recordings();
                if (found.isEmpty())
                    return false;
                file = QDir(defaultRecordingFolder()).filePath(found.first());
                return true;
            },
            timeoutMs);
        return file.toStdString();
    }
};

TEST_F(WindowProcess, AutorecordSavesTheTonePlayed) {
    TonePlayer player(tone(440));
    ASSERT_TRUE(player.ok());
    const int pid = spawn({MURMELO_EXECUTABLE, "--autorecord"});
    const std::string file = waitForRecording(20000);
    ASSERT_FALSE(file.empty()) << "no recording appeared";
    // Quitting while the file is still being written waits for it.
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitFor(pid), 0);
    const auto s = decode(file);
    // From 1 s to 6 s after start-up; a slow start shortens it.
    EXPECT_GT(seconds(s), 3.5);
    EXPECT_LT(seconds(s), 5.6);
    EXPECT_GT(toneAt(s, 440, 0.5, 4.0), 0.1);
}

TEST_F(WindowProcess, AutorecordWithABigSettingsFileReadsItOnce) {
    // Tens of megabytes of keys no version reads, among the window's own:
    // the take and its save are as with a file of a few lines.
    const std::filesystem::path file = Settings::open()->fileName().toStdString();
    ASSERT_TRUE(testing::writeBigSettingsFile(file, "tccVerified=true\n", 20 << 20));
    testing::FileReads reads(file);
    TonePlayer player(tone(440));
    ASSERT_TRUE(player.ok());
    const int pid = spawn({MURMELO_EXECUTABLE, "--autorecord"});
    const std::string found = waitForRecording(20000);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitFor(pid), 0);
    ASSERT_FALSE(found.empty()) << "no recording appeared";
    EXPECT_EQ(reads.take(), 1);
    EXPECT_GT(seconds(decode(found)), 3.5);
}

TEST_F(WindowProcess, PausetestRecordsThreeSecondsPausesAndResumes) {
    TonePlayer player(tone(550));
    ASSERT_TRUE(player.ok());
    const int pid = spawn({MURMELO_EXECUTABLE, "--pausetest"});
    const std::string file = waitForRecording(30000);
    ASSERT_FALSE(file.empty()) << "no recording appeared";
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitFor(pid), 0);
    // Recording from 1 s to 4 s and from 6.5 s to 9 s: without the pause it
    // would hold 8 s. A slow start shortens the first part.
    const auto s = decode(file);
    const double length = seconds(s);
    EXPECT_GT(length, 3.5);
    EXPECT_LT(length, 5.8);
    // Each part holds the tone. They are measured apart: the tone's phase
    // jumps where they join, and across the join the two could cancel.
    const double join = length - 2.5;
    EXPECT_GT(toneAt(s, 550, 0.3, join - 0.3), 0.2);
    EXPECT_GT(toneAt(s, 550, join + 0.3, length - 0.3), 0.2);
    // The join is no hole of silence: the streams' start-up and the audio
    // still on its way at the pause are not filled in.
    EXPECT_LT(longestSilence(s, 0.2, length - 0.2), 0.01);
}

TEST_F(WindowProcess, SignalWhileRecordingStopsSavesThenQuits) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        QDir(defaultRecordingFolder()).removeRecursively();
        TonePlayer player(tone(660));
        ASSERT_TRUE(player.ok());
        const int before = recordStreams();
        const int pid = spawn({MURMELO_EXECUTABLE, "--autorecord"});
        // The recording starts 1 s after start-up and would stop at 6 s;
        // the signal comes once 1.5 s of it are on the disk.
        ASSERT_TRUE(waitUntil([&] { return recordStreams() > before; }, 15000));
        ASSERT_TRUE(waitUntil([] { return journaledSeconds() >= 1.5; }, 15000, 50));
        ::kill(pid, sig);
        EXPECT_EQ(waitFor(pid), 0);
        const QStringList found = recordings();
        ASSERT_EQ(found.size(), 1);
        const auto s = decode(QDir(defaultRecordingFolder()).filePath(found.first()).toStdString());
        EXPECT_GT(seconds(s), 1.0);
        EXPECT_LT(seconds(s), 4.9);
        EXPECT_GT(toneAt(s, 660, 0.3, seconds(s) - 0.3), 0.1);
    }
}

TEST_F(WindowProcess, SettingsTheWindowWritesAreReadByASecondProcess) {
    testing::WindowRig rig;
    const QString chosen = QDir::home().filePath(QStringLiteral("chosen"));
    QDir().mkpath(chosen);
    QTimer::singleShot(0, [chosen] {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, chosen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->deleteLater();
            timer->stop();
            dialog->setDirectory(chosen);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        timer->start(10);
    });
    rig.view->chooseFolder();
    ASSERT_EQ(Settings::outputFolder().toStdString(), chosen.toStdString());
    // The format as the settings column writes it.
    Settings::setOutputFormat(OutputFormat::m4a);
    Settings::open()->sync();
    QFile conf(Settings::open()->fileName());
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QByteArray text = conf.readAll();
    EXPECT_TRUE(text.contains("outputFolder=" + chosen.toUtf8())) << text.toStdString();
    EXPECT_TRUE(text.contains("outputFormat=m4a")) << text.toStdString();

    TonePlayer player(tone(440));
    const ProcessResult r = run({MURMELO_EXECUTABLE, "record", "--seconds", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(QString::fromStdString(r.out).startsWith(chosen)) << r.out;
    EXPECT_TRUE(QString::fromStdString(r.out).trimmed().endsWith(QStringLiteral(".m4a"))) << r.out;
}

} // namespace
} // namespace murmelo::test
