/*
 * Saves recordings held in memory and checks the outcome reported against what is really on disk.
 * Each test fills a SaveJob with patterned PCM and a target folder and lets save() run it to the
 * end under a given stamp, or has child processes do the saving. Codec failures are scripted by
 * file name through encodersFailingOn, which makes the WAV fallback reachable without a broken
 * codec. The later tests provoke real system errors and let several processes compete for the same
 * names.
 */
#include "codecs/decodedaudio.h"
#include "save/journalsave.h"
#include "support/process.h"
#include "support/wholeencoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

using namespace murmelo;

namespace {

// A fixed stamp makes the file names predictable, and using it again stands for another save
// within the same second.
const QString kStamp = QStringLiteral("20250314-093005");

// Byte i holds i * 5 modulo 256, so byte 51 is 255 and byte 52 is 4, and the pattern repeats only
// after 256 bytes. The view is returned after the local buffer has gone, so callers depend on a
// view keeping its bytes alive. With n = 0 the result is an empty recording.
PcmView pcmOfBytes(std::size_t n) {
    PcmBuffer b;
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 5);
    b.append(v.data(), v.size());
    return b.view();
}

// Encoders that succeed by writing a one-byte file, except for files whose
// names contain one of `failing`.
JournalSave::EncoderFactory encodersFailingOn(std::set<std::string> failing) {
    // The set is captured by value because the factory is used after this function has returned.
    return murmelo::testing::wholeEncoders(
        [failing](const std::vector<std::byte>&, const std::filesystem::path& to) {
            // Matching the last path component alone keeps a temporary folder's own name from
            // causing a failure.
            const std::string name = to.filename().string();
            for (const auto& f : failing)
                if (name.find(f) != std::string::npos)
                    return false;
            // An open that fails counts as a failed encode too, so a folder that cannot be written
            // looks like a codec error to the caller.
            QFile out(QString::fromStdString(to.string()));
            return out.open(QIODevice::WriteOnly) && out.write("x") == 1;
        });
}

// A recording held in memory, saved the one way every recording is.
SaveOutcome save(const SaveJob& job, const QString& stamp,
                 JournalSave::EncoderFactory encoders = JournalSave::defaultEncoders()) {
    // The factory is taken by value and moved on, so a caller saving several times can pass the
    // same one again.
    return JournalSave::inMemory(job, std::move(encoders))->finish(stamp);
}

// Hidden entries are left out. Sorting by name puts "-" before ".", so the tracks of a separate
// save come before a plain "Murmelo-….wav".
QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

} // namespace

// The main file decides the kind of outcome. In separate mode a failed microphone track still
// counts as saved, with two files, while a failed system track gives a fallback WAV beside the two
// tracks that worked.
TEST(InMemorySave, WritesTheFilesOfEachModeAndFallsBackToWav) {
    struct Case {
        const char* what;
        MicMode mode;
        OutputFormat format;
        std::size_t systemBytes, micBytes;
        // Name fragments for encodersFailingOn; an empty set makes no encoder fail by name.
        std::set<std::string> failing;
        SaveOutcome::Kind kind;
        QString mainFile;
        // Compared with the note of a saved outcome and with the message of a fallback.
        QString noteOrMessage;
        // Has to be written in name order, because it is compared with sorted lists.
        QStringList files;
    };
    const QString s = kStamp;
    // The last row fails no encoder by name and still expects the WAV: having no audio at all ends
    // the same way as a failed encode.
    const Case cases[] = {
        {"off",
         MicMode::off,
         OutputFormat::mp3,
         4000,
         0,
         {},
         SaveOutcome::Kind::saved,
         "Murmelo-" + s + ".mp3",
         "",
         {"Murmelo-" + s + ".mp3"}},
        {"mix m4a",
         MicMode::mix,
         OutputFormat::m4a,
         4000,
         400,
         {},
         SaveOutcome::Kind::saved,
         "Murmelo-" + s + ".m4a",
         "",
         {"Murmelo-" + s + ".m4a"}},
        {"mix of microphone only",
         MicMode::mix,
         OutputFormat::mp3,
         0,
         400,
         {},
         SaveOutcome::Kind::saved,
         "Murmelo-" + s + ".mp3",
         "",
         {"Murmelo-" + s + ".mp3"}},
        {"separate, all three",
         MicMode::separate,
         OutputFormat::mp3,
         4000,
         400,
         {},
         SaveOutcome::Kind::saved,
         "Murmelo-" + s + "-系统.mp3",
         "3 个文件已保存（系统 / 合成 / 麦克风）",
         {"Murmelo-" + s + "-合成.mp3", "Murmelo-" + s + "-系统.mp3",
          "Murmelo-" + s + "-麦克风.mp3"}},
        {"separate, no microphone",
         MicMode::separate,
         OutputFormat::mp3,
         4000,
         0,
         {},
         SaveOutcome::Kind::saved,
         "Murmelo-" + s + "-系统.mp3",
         "1 个文件已保存（系统 / 合成 / 麦克风）",
         {"Murmelo-" + s + "-系统.mp3"}},
        {"separate, microphone fails",
         MicMode::separate,
         OutputFormat::mp3,
         4000,
         400,
         {"麦克风"},
         SaveOutcome::Kind::saved,
         "Murmelo-" + s + "-系统.mp3",
         "2 个文件已保存（系统 / 合成 / 麦克风）",
         {"Murmelo-" + s + "-合成.mp3", "Murmelo-" + s + "-系统.mp3"}},
        {"separate, system fails",
         MicMode::separate,
         OutputFormat::mp3,
         4000,
         400,
         {"系统"},
         SaveOutcome::Kind::fallback,
         "Murmelo-" + s + ".wav",
         "MP3 编码失败，已保存为 WAV。",
         {"Murmelo-" + s + "-合成.mp3", "Murmelo-" + s + "-麦克风.mp3", "Murmelo-" + s + ".wav"}},
        {"encoder fails",
         MicMode::off,
         OutputFormat::m4a,
         4000,
         0,
         {"Murmelo"},
         SaveOutcome::Kind::fallback,
         "Murmelo-" + s + ".wav",
         "M4A 编码失败，已保存为 WAV。",
         {"Murmelo-" + s + ".wav"}},
        {"nothing captured",
         MicMode::off,
         OutputFormat::m4a,
         0,
         0,
         {},
         SaveOutcome::Kind::fallback,
         "Murmelo-" + s + ".wav",
         "M4A 编码失败，已保存为 WAV。",
         {"Murmelo-" + s + ".wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row uses the same stamp, so a folder shared between rows would push later saves to
        // numbered names.
        QTemporaryDir dir;
        SaveJob job;
        job.system = pcmOfBytes(c.systemBytes);
        job.mic = pcmOfBytes(c.micBytes);
        job.destFolder = dir.filePath("nested/out"); // made on the way
        job.format = c.format;
        job.micMode = c.mode;
        const SaveOutcome out = save(job, kStamp, encodersFailingOn(c.failing));
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(QFileInfo(out.file).fileName(), c.mainFile);
        EXPECT_EQ(c.kind == SaveOutcome::Kind::saved ? out.note : out.message, c.noteOrMessage);
        EXPECT_EQ(filesIn(job.destFolder), c.files);
        // Every file on disk is accounted for, the main one first.
        QStringList listed;
        for (const QString& f : out.files)
            listed << QFileInfo(f).fileName();
        // Calling first() on an empty list is not allowed, so the test has to stop here.
        ASSERT_FALSE(listed.isEmpty());
        // The order must be looked at before sort() below destroys it.
        EXPECT_EQ(listed.first(), c.mainFile);
        listed.sort();
        EXPECT_EQ(listed, c.files);
    }
}

// Failing the single encode forces the WAV, whose audio must equal the PCM that went in.
TEST(InMemorySave, FallbackWavHoldsTheMainContent) {
    QTemporaryDir dir;
    SaveJob job;
    job.system = pcmOfBytes(4000);
    job.destFolder = dir.path();
    const SaveOutcome out = save(job, kStamp, encodersFailingOn({"Murmelo"}));
    QFile wav(out.file);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    // A header of 44 bytes and 4000 of audio make 4044. The assertion also protects the memcmp
    // below, which reads 4000 bytes from offset 44.
    ASSERT_EQ(bytes.size(), 44 + 4000);
    const auto expected = job.system.toBytes();
    EXPECT_EQ(std::memcmp(bytes.constData() + 44, expected.data(), 4000), 0);

    // Nothing captured: the bare 44-byte file.
    job.system = PcmView();
    // A different stamp keeps this name apart from the first WAV in the folder. QFile::size()
    // works without opening the file.
    QFile empty(save(job, "x").file);
    EXPECT_EQ(empty.size(), 44);
}

TEST(InMemorySave, NeverReplacesAnEarlierRecordingOfTheSameSecond) {
    QTemporaryDir dir;
    SaveJob job;
    job.system = pcmOfBytes(400);
    job.destFolder = dir.path();
    const auto encoders = encodersFailingOn({});
    // The rounds depend on each other: the plain name left by the first save pushes the second to
    // -2, and both push the third to -3.
    for (const char* name : {".mp3", "-2.mp3", "-3.mp3"})
        EXPECT_EQ(QFileInfo(save(job, kStamp, encoders).file).fileName(),
                  "Murmelo-" + kStamp + name);

    // One taken name moves every file of a separate save to the next stamp.
    QTemporaryDir sep;
    // The taken name is that of the mixed track, not of the main file, so looking at the main name
    // alone would miss the clash.
    QFile taken(sep.filePath("Murmelo-" + kStamp + "-合成.mp3"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    job.destFolder = sep.path();
    job.micMode = MicMode::separate;
    job.mic = pcmOfBytes(40);
    const SaveOutcome out = save(job, kStamp, encoders);
    EXPECT_EQ(QFileInfo(out.file).fileName(), "Murmelo-" + kStamp + "-2-系统.mp3");
    // The file that took the name and the three new tracks.
    EXPECT_EQ(filesIn(sep.path()).size(), 4);
}

// A plain file in the middle of the path gives ENOTDIR even to root, which permission bits would
// not stop.
TEST(InMemorySave, UnwritableFolderReportsTheSystemErrorAndTheFolderHint) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SaveJob job;
    job.system = pcmOfBytes(400);
    job.destFolder = dir.filePath("file/sub"); // below a plain file: nothing can be made
    const SaveOutcome out = save(job, kStamp);
    EXPECT_EQ(out.kind, SaveOutcome::Kind::writeFailed);
    EXPECT_EQ(out.message, QStringLiteral("写文件失败：") +
                               QString::fromLocal8Bit(std::strerror(ENOTDIR)) +
                               "\n请点左下角「选择…」重新指定一个可写的文件夹。");
}

TEST(InMemorySave, FullDiskReportsAWriteFailure) {
    QTemporaryDir dir;
    SaveJob job;
    // As a WAV this needs 200,044 bytes, far above the limit of 10,000 set below.
    job.system = pcmOfBytes(200'000);
    job.destFolder = dir.path();
    // A full disk, simulated by a file-size limit in a child process.
    const int code = murmelo::testing::runInChild([&] {
        // The default action of this signal ends the process; when it is ignored, the write fails
        // with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit is lowered as well and the setting holds for the whole process, so the
        // child keeps it away from other tests.
        rlimit limit{10'000, 10'000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The encoder fails on the limit, and so does the WAV of it.
        const SaveOutcome out = save(job, kStamp);
        const QString expected = QStringLiteral("写文件失败：") +
                                 QString::fromLocal8Bit(std::strerror(EFBIG)) +
                                 "\n请点左下角「选择…」重新指定一个可写的文件夹。";
        // Just a number comes back from the child, so both checks are folded into 0 or 1.
        return out.kind == SaveOutcome::Kind::writeFailed && out.message == expected ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(InMemorySave, SavesOfTheSameSecondInSeveralProcessesEachKeepTheirFiles) {
    // Four processes save with one stamp at the same moment, for each format
    // and mode: every file each reports is its own, whole and playable.
    constexpr int kSaves = 4;
    for (const char* format : {"mp3", "m4a"}) {
        for (const char* mode : {"off", "mix", "separate"}) {
            SCOPED_TRACE(std::string(format) + " " + mode);
            QTemporaryDir dir;
            // Declared after dir and therefore destroyed before it: a future from std::async waits
            // in its destructor, so the folder outlives the children even on an early exit.
            std::vector<std::future<murmelo::testing::ProcessResult>> saves;
            // All children are launched before the first get(); waiting inside this loop would run
            // them one after another.
            for (int i = 0; i < kSaves; ++i)
                saves.push_back(std::async(std::launch::async, [&] {
                    return murmelo::testing::run({MURMELO_SAVECHILD, dir.path().toStdString(),
                                                  format, mode, kStamp.toStdString()});
                }));
            QStringList reported;
            for (auto& save : saves) {
                const auto r = save.get();
                EXPECT_EQ(r.status, 0) << r.err;
                // The output is read as one path per line, and the empty piece after the last line
                // feed is skipped.
                reported << QString::fromStdString(r.out).split(QLatin1Char('\n'),
                                                                Qt::SkipEmptyParts);
            }
            // Separate mode reports 4 × 3 = 12 files, the other modes 4.
            const int perSave = std::string(mode) == "separate" ? 3 : 1;
            EXPECT_EQ(reported.size(), kSaves * perSave);
            // The set drops duplicates, so a smaller size means that two processes claimed the
            // same file.
            EXPECT_EQ(QSet<QString>(reported.begin(), reported.end()).size(), reported.size())
                << reported.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(filesIn(dir.path()).size(), reported.size()); // nothing else left behind
            for (const QString& f : reported) {
                const auto decoded = murmelo::testing::decodeFile(f.toStdString());
                EXPECT_TRUE(decoded.error.empty()) << f.toStdString() << ": " << decoded.error;
                // Half a second is 24,000 frames; the tolerance of 2,880 either way leaves room
                // for the padding codecs add.
                EXPECT_NEAR(double(decoded.frames()) / 48000, 0.5, 0.06) << f.toStdString();
            }
        }
    }
}
