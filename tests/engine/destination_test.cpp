// The destination is made and proven writable before anything is recorded.

#include "recording/recorder.h"
#include "save/destination.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// An error of 0 means the exact text is left open and only has to be there.
struct Unwritable {
    const char* what;
    QString folder;
    int error;
};

// Runs as root too: a file in the way, a name too long for the system and a
// folder of the kernel's own that nobody may create files in.
std::vector<Unwritable> unwritableCases(const QTemporaryDir& dir) {
    // Opening creates the empty file that the first two cases run into. It stays on disk after
    // this function returns, because the folder belongs to the caller.
    QFile blocker(dir.filePath("file"));
    blocker.open(QIODevice::WriteOnly);
    // The 300-character name is over the 255-byte limit that Linux file systems commonly set for
    // one name.
    return {
        {"a plain file", dir.filePath("file"), ENOTDIR},
        {"below a plain file", dir.filePath("file/sub"), ENOTDIR},
        {"a name too long", dir.filePath(QString(300, QLatin1Char('n'))), ENAMETOOLONG},
        {"a read-only folder", QStringLiteral("/proc/self"), 0},
    };
}

TEST(Destination, MissingFoldersAreMadeAndNoProbeStays) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("a/b/c");
    // nullopt means success. The listing below asks for hidden entries too, so a leftover probe
    // would show even if its name began with a dot.
    EXPECT_EQ(destination::prepare(folder), std::nullopt);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(Destination, UnwritableFoldersGiveTheSystemText) {
    QTemporaryDir dir;
    for (const Unwritable& c : unwritableCases(dir)) {
        SCOPED_TRACE(c.what);
        const auto problem = destination::prepare(c.folder);
        ASSERT_TRUE(problem.has_value());
        // With a known error number the whole text must be the system's own, without added
        // wording; that wording comes from failureText.
        if (c.error != 0) {
            EXPECT_EQ(*problem, QString::fromLocal8Bit(std::strerror(c.error)));
        }
        EXPECT_FALSE(problem->isEmpty());
    }
}

TEST(Destination, CommandLineWordingSwapsOnlyTheFolderHint) {
    const QString window = destination::failureText(QStringLiteral("Permission denied"));
    EXPECT_EQ(window,
              QStringLiteral(
                  "写文件失败：Permission denied\n请点左下角「选择…」重新指定一个可写的文件夹。"));
    // Changing a finished window text must give exactly what commandLineFailureText builds
    // directly from the same reason, so the two wordings cannot drift apart unnoticed.
    EXPECT_EQ(destination::forCommandLine(window),
              destination::commandLineFailureText(QStringLiteral("Permission denied")));
    EXPECT_TRUE(destination::forCommandLine(window).endsWith(
        QStringLiteral("--out 指定一个可写的文件夹。")));
    // A message without the folder hint passes through unchanged.
    EXPECT_EQ(destination::forCommandLine(QStringLiteral("采集中断：x")),
              QStringLiteral("采集中断：x"));
}

TEST(Destination, RecorderFailsAtStartWithoutCapturingOrSwitching) {
    QTemporaryDir dir;
    for (const Unwritable& c : unwritableCases(dir)) {
        SCOPED_TRACE(c.what);
        auto backend = std::make_shared<FakeBackend>();
        Recorder recorder(backend, nullptr);
        recorder.setTickerAutomatic(false);
        QElapsedTimer clock;
        clock.start();
        RecordingRequest request;
        request.folder = c.folder;
        // Asks for the microphone and a muted speaker on purpose: the checks at the end then show
        // that a bad folder stops the start before either the captures or the audio routing are
        // touched.
        request.mic = MicMode::mix;
        request.muteSpeaker = true;
        recorder.start(request);
        // An empty busyText marks the end of the attempt, so the checks below see the settled
        // state and not one still in progress.
        ASSERT_TRUE(waitUntil([&] { return recorder.busyText().isEmpty(); }));
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(recorder.state(), RecorderState::idle);
        EXPECT_TRUE(recorder.errorMessage().startsWith(QStringLiteral("写文件失败：")))
            << recorder.errorMessage().toStdString();
        EXPECT_TRUE(recorder.errorMessage().endsWith(QStringLiteral("重新指定一个可写的文件夹。")));
        EXPECT_EQ(backend->system->starts(), 0);
        EXPECT_FALSE(backend->mic->running());
        EXPECT_TRUE(backend->routing.switches.empty());
    }
}

} // namespace
