/*
 * Leaves one sound and two damaged journals in a temporary state folder, runs the murmelo
 * executable on them as a child process, and checks its exit code, both output streams and what
 * remains on disk. The test and the child meet only through the folder layout and the environment
 * variables, so the journals must be complete before the process starts.
 */
#include "codecs/testsignal.h"
#include "journal/journalinfo.h"
#include "journal/journalwriter.h"
#include "support/tempdir.h"

#include <QDir>
#include <QProcess>
#include <fstream>
#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

QString qpath(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

} // namespace

// `murmelo recover` names every journal it could not save and kept, with
// the reason, and fails: a user must not lose track of audio left behind.
TEST(RecoverCommand, ListsEachJournalItKeptAndWhyAndFails) {
    TempDir tmp;
    // Must match the place where the child looks: XDG_STATE_HOME is set to the "state" folder
    // below, and the rest of the path is the program's own.
    const auto root = tmp / "state" / "Murmelo" / "unsaved";
    const std::filesystem::path music = tmp / "music";
    std::filesystem::create_directories(music);
    std::filesystem::path good;
    {
        JournalInfo info;
        info.startedAt = QDateTime::currentDateTime();
        info.id = JournalWriter::newId(info.startedAt);
        info.destFolder = qpath(music);
        // The saved file takes its name from this stamp; the output check below expects it between
        // "Murmelo-" and ".mp3".
        info.stopStamp = QStringLiteral("20250314-093005");
        auto w = JournalWriter::create(root, info);
        ASSERT_TRUE(w);
        const auto bytes = tonePcm(4800, 2, 48000).view().toBytes();
        (*w)->append(JournalWriter::Stream::system, bytes.data(), bytes.size());
        ASSERT_TRUE((*w)->finish());
        // Remembered while the writer is at hand, to check at the end that this folder is gone.
        good = (*w)->dir();
    }
    // The two damaged folders differ in their time, 000000 and 000001, and the checks on stderr
    // expect them in that order.
    const auto broken = root / "20250101-000000-abc";
    std::filesystem::create_directories(broken);
    std::ofstream((broken / journalfiles::kInfo).string()) << "{not json";
    const auto badRate = root / "20250101-000001-abd";
    std::filesystem::create_directories(badRate);
    // Unlike the other one this is valid JSON, so it gets past parsing and is refused for its
    // sampleRate of 1.
    std::ofstream((badRate / journalfiles::kInfo).string())
        << R"({"version":1,"id":"x","sampleRate":1,"channels":2,"sampleFormat":"s16le",)"
           R"("format":"mp3","micMode":"off","startedAt":"2025-01-01T00:00:00.000Z"})";

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home, state and config all point into the temporary folder, so the command works on these
    // journals and not on those of whoever runs the tests.
    env.insert(QStringLiteral("HOME"), qpath(tmp / "home"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), qpath(tmp / "state"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), qpath(tmp / "config"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MURMELO_EXECUTABLE), {QStringLiteral("recover")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // One journal was saved, yet the command fails: a single one left behind is enough.
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_EQ(out.trimmed(),
              QDir(qpath(music)).filePath(QStringLiteral("Murmelo-20250314-093005.mp3")))
        << "the readable one is saved and listed";
    const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line for each kept journal and nothing else, so the saved one must not be mentioned on
    // stderr.
    ASSERT_EQ(lines.size(), 2) << err.toStdString();
    EXPECT_TRUE(lines[0].contains(qpath(broken)) && lines[0].contains(QStringLiteral("无法解析")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(qpath(badRate)) &&
                lines[1].contains(QStringLiteral("sampleRate")))
        << lines[1].toStdString();
    // What could not be saved stays on disk, while the folder of the saved journal is removed.
    EXPECT_TRUE(std::filesystem::exists(broken / journalfiles::kInfo));
    EXPECT_TRUE(std::filesystem::exists(badRate / journalfiles::kInfo));
    EXPECT_FALSE(std::filesystem::exists(good));
}
