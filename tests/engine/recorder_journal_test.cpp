#include "codecs/mp3/mp3encoder.h"
#include "journal/journalinfo.h"
#include "recording/recorder.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "support/files.h"
#include "support/process.h"
#include "support/wholeencoder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

ChunkFormat swelling() {
    ChunkFormat f;
    f.signal = [](std::int64_t frame, std::uint32_t channel) {
        return float(0.3 * std::sin(0.01 * double(frame) * (channel + 1)) *
                     (0.2 + double(frame % 48000) / 60000.0));
    };
    return f;
}

int journalCount() {
    return int(QDir(QString::fromStdString(journalRoot().string()))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

struct JournalRig {
    JournalRig()
        : backend(std::make_shared<FakeBackend>(swelling()))
        , recorder(backend) {
        recorder.setTickerAutomatic(false);
    }
    bool record(const QString& folder, int chunks) {
        RecordingRequest request;
        request.folder = folder;
        recorder.start(request);
        if (!waitUntil([&] { return recorder.isRecording(); }))
            return false;
        backend->system->deliver(chunks);
        recorder.stop();
        return waitUntil([&] { return recorder.busyText().isEmpty(); });
    }
    std::shared_ptr<FakeBackend> backend;
    Recorder recorder;
};

} // namespace

// The MP3 encoded while recording is the file the whole-buffer encoder makes
// of the audio recorded, and the file of the same recording held in memory
// (no journal can be made) when it is saved after Stop.
TEST(RecorderJournal, EncodesWhileRecordingTheFileAWholeBufferSaveWrites) {
    QTemporaryDir dir;
    QString inMemory;
    {
        const QByteArray state = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", "/proc/self/no-journal-here");
        JournalRig memory;
        const bool recorded = memory.record(dir.filePath("memory"), 300);
        qputenv("XDG_STATE_HOME", state);
        ASSERT_TRUE(recorded);
        inMemory = memory.recorder.lastSaved();
        EXPECT_EQ(memory.recorder.savedNote(), "已保存：" + QFileInfo(inMemory).fileName());
        EXPECT_EQ(QDir(dir.filePath("memory")).entryList(QDir::Hidden | QDir::Files).size(), 1)
            << "no part file is left";
    }
    std::vector<std::byte> kept;
    {
        JournalRig whole;
        whole.recorder.setEncoders(
            wholeEncoders([&](const std::vector<std::byte>& pcm, const std::filesystem::path& to) {
                kept = pcm;
                return QFile(QString::fromStdString(to.string())).open(QIODevice::WriteOnly);
            }));
        ASSERT_TRUE(whole.record(dir.filePath("whole"), 300));
    }
    JournalRig live;
    ASSERT_TRUE(live.record(dir.filePath("live"), 300));
    ASSERT_EQ(live.recorder.savedFiles().size(), 1);
    EXPECT_EQ(live.recorder.savedNote(),
              "已保存：" + QFileInfo(live.recorder.lastSaved()).fileName());
    // With the quarter second a capture delivers as it stops.
    ASSERT_EQ(kept.size(), (300u * 480 + 12000) * 4);
    PcmBuffer pcm(kept.data(), kept.size());
    ASSERT_TRUE(encodeMP3(pcm.view(), 48000, 2, (dir.filePath("expected.mp3")).toStdString()));
    EXPECT_TRUE(bytesOf(live.recorder.lastSaved()) == bytesOf(dir.filePath("expected.mp3")));
    EXPECT_TRUE(bytesOf(inMemory) == bytesOf(dir.filePath("expected.mp3")));
    EXPECT_EQ(journalCount(), 0);
    EXPECT_TRUE(QDir(dir.filePath("live")).entryList(QDir::Hidden | QDir::Files).size() == 1)
        << "no part file is left";
}

// A folder that cannot be written keeps the recording; choosing another one
// saves it there with the stamp of its Stop, and the journal goes.
TEST(RecorderJournal, AFailedWriteIsSavedIntoTheNextFolderChosen) {
    // The folder is proven writable at start; it goes away during the
    // recording (an unplugged disk), and a plain file takes its place.
    QTemporaryDir dir;
    const QString out = dir.filePath("music");
    JournalRig rig;
    Recorder& r = rig.recorder;
    RecordingRequest request;
    request.folder = out;
    r.start(request);
    ASSERT_TRUE(waitUntil([&] { return r.isRecording(); }));
    rig.backend->system->deliver(100);
    ASSERT_TRUE(QDir(out).removeRecursively());
    QFile plain(out);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    r.stop();
    ASSERT_TRUE(waitUntil([&] { return r.busyText().isEmpty(); }));
    EXPECT_TRUE(r.errorMessage().startsWith("写文件失败：")) << r.errorMessage().toStdString();
    EXPECT_TRUE(r.lastSaved().isEmpty());
    EXPECT_TRUE(r.hasUnsavedRecording());
    EXPECT_EQ(journalCount(), 1);

    QSignalSpy finished(&r, &Recorder::saveFinished);
    r.retrySave(dir.filePath("good"));
    EXPECT_EQ(r.state(), RecorderState::saving);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(r.hasUnsavedRecording());
    ASSERT_EQ(r.savedFiles().size(), 1);
    EXPECT_TRUE(r.lastSaved().startsWith(dir.filePath("good/Murmelo-")));
    EXPECT_TRUE(r.lastSaved().endsWith(".mp3"));
    EXPECT_EQ(r.savedNote(), "已保存：" + QFileInfo(r.lastSaved()).fileName());
    EXPECT_EQ(r.state(), RecorderState::idle);
    EXPECT_EQ(journalCount(), 0);
}

// The disk fills up mid-recording (a file size limit in a child process):
// the recorder says so, keeps what it could not write, reports the failed
// save, and once there is room again the retry saves every frame recorded.
TEST(RecorderJournal, AFullDiskMidRecordingLosesNothingAndIsSavedOnceThereIsRoom) {
    QTemporaryDir dir;
    const int code = runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        JournalRig rig;
        std::size_t encodedBytes = 0;
        rig.recorder.setEncoders(
            wholeEncoders([&](const std::vector<std::byte>& pcm, const std::filesystem::path& to) {
                encodedBytes = pcm.size();
                return QFile(QString::fromStdString(to.string())).open(QIODevice::WriteOnly);
            }));
        Recorder& r = rig.recorder;
        RecordingRequest request;
        request.folder = dir.filePath("music");
        r.start(request);
        if (!waitUntil([&] { return r.isRecording(); }))
            return 10;
        rig.backend->system->deliver(50);
        // 96 000 bytes journaled; the next second of audio does not fit.
        const rlimit full{200 * 1024, limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &full);
        rig.backend->system->deliver(100);
        if (!waitUntil([&] { return r.errorMessage() == "录音暂存写入失败：File too large"; },
                       3000))
            return 11;
        rig.backend->system->deliver(50);
        r.stop();
        if (!waitUntil([&] { return r.busyText().isEmpty(); }))
            return 12;
        if (!r.errorMessage().startsWith("写文件失败：File too large") || !r.hasUnsavedRecording())
            return 13;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        r.retrySave(dir.filePath("music"));
        if (!waitUntil([&] { return r.busyText().isEmpty() && !r.lastSaved().isEmpty(); }))
            return 14;
        if (encodedBytes != (200u * 480 + 12000) * 4)
            return 15;
        return r.hasUnsavedRecording() || journalCount() != 0 ? 16 : 0;
    });
    EXPECT_EQ(code, 0);
}

// Separate mode whose microphone cannot be opened records the system alone,
// saved as one file with the plain name, as the message says.
TEST(RecorderJournal, AMicrophoneThatCannotOpenSavesOneFileOfTheSystem) {
    QTemporaryDir dir;
    JournalRig rig;
    rig.backend->mic->failNextStart(Error{"murmelo", 1, "no microphone"});
    RecordingRequest request;
    request.folder = dir.filePath("music");
    request.mic = MicMode::separate;
    rig.recorder.start(request);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.isRecording(); }));
    EXPECT_EQ(rig.recorder.errorMessage(), "找不到麦克风设备，本次只录系统声音。");
    rig.backend->system->deliver(100);
    rig.recorder.stop();
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.busyText().isEmpty(); }));
    ASSERT_EQ(rig.recorder.savedFiles().size(), 1);
    const QString name = QFileInfo(rig.recorder.lastSaved()).fileName();
    EXPECT_TRUE(name.startsWith("Murmelo-") && name.endsWith(".mp3") && !name.contains("系统"))
        << name.toStdString();
    EXPECT_EQ(rig.recorder.savedNote(), "已保存：" + name);
    EXPECT_EQ(QDir(dir.filePath("music")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
