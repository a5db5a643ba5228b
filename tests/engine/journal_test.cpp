/*
 * Runs recordings through a journal on disk and checks the files that come out. JournalWriter
 * appends PCM and a description to a folder, JournalSave turns that folder into named files, and
 * recoverJournals does so for folders left by a dead process. Expected content comes from a save
 * over buffers in memory and from the whole-buffer encoders. The usual order is create, append,
 * update and finish on the writer, then finish on the save, which removes the journal on success.
 * In the recovery tests a writer dropped without finish stands for a killed process.
 */
#include "codecs/m4a/m4aencoder.h"
#include "codecs/mp3/mp3encoder.h"
#include "codecs/testsignal.h"
#include "journal/journalinfo.h"
#include "journal/journalwriter.h"
#include "save/journalsave.h"
#include "storage/log.h"
#include "support/eventloop.h"
#include "support/files.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace murmelo;
using namespace murmelo::testing;
using namespace std::chrono_literals;

namespace {

// A fixed stop time in the form used in file names, so that the tests can spell out the names they
// expect.
const QString kStamp = QStringLiteral("20250314-093005");

QString qpath(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// The mask drops the file type bits, so the result compares directly with values such as 0700 or
// 0600.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// The id is made from startedAt, so that has to be set first. The stop stamp, delay and saved
// files keep their defaults, and tests fill in what they need before handing the description to a
// writer.
JournalInfo infoFor(MicMode mode, OutputFormat format, const QString& dest) {
    JournalInfo info;
    info.startedAt = QDateTime::currentDateTime();
    info.id = JournalWriter::newId(info.startedAt);
    info.micMode = mode;
    info.format = format;
    info.destFolder = dest;
    return info;
}

// Hands `pcm` over in uneven chunks, as captures deliver it.
void feed(JournalWriter& w, JournalWriter::Stream s, const PcmView& pcm, std::size_t from,
          std::size_t to) {
    // Here from and to are byte offsets, not frames. This flat copy dies when feed returns, so
    // append must be done with the pointer by the time it returns.
    const std::vector<std::byte> bytes = pcm.toBytes();
    // Steps alternate between 3840 and 1920 bytes, which is 960 and 480 stereo frames. The
    // position moves on before the step changes, so no byte is skipped or repeated, and min cuts
    // the last piece: 19200 bytes go as three such pairs and a final 1920.
    for (std::size_t at = from, n = 3840; at < to; at += n, n = n == 3840 ? 1920 : 3840)
        w.append(s, bytes.data() + at, std::min(n, to - at));
}

// An encoder that writes a few frames and then fails, as a full disk would.
class FailingEncoder final : public StreamEncoder {
public:
    // Leaves a real one-byte file at the path, so a save whose encoder fails has an unfinished
    // part to clear away.
    bool open(const std::filesystem::path& to) override {
        std::ofstream(to) << "x";
        return true;
    }
    bool write(const std::int16_t*, std::size_t frames) override {
        // The total runs over all calls: the call that brings it to 10000 frames fails, and so do
        // those after it. A shorter input gets through write and fails in finish.
        written_ += frames;
        return written_ < 10000;
    }
    bool finish() override { return false; }

private:
    std::size_t written_ = 0;
};

} // namespace

TEST(JournalWriter, KeepsThePcmPrivateAndOnDiskWithinHalfASecond) {
    TempDir tmp;
    const auto root = tmp / "unsaved";
    auto writer = JournalWriter::create(root, infoFor(MicMode::mix, OutputFormat::mp3, "/x"));
    ASSERT_TRUE(writer) << writer.error().message;
    JournalWriter& w = **writer;
    // Only the owner may read a recording. The comparison is exact, so an extra permission bit
    // fails it as well as a missing one.
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(w.dir()), 0700u);
    for (const char* f : {journalfiles::kSystem, journalfiles::kMic, journalfiles::kInfo})
        EXPECT_EQ(modeOf(w.dir() / f), 0600u) << f;

    const PcmBuffer pcm = tonePcm(4800, 2, 48000);
    // Appends from a second thread, as a capture would. Joining it at once means the microphone
    // bytes below are not appended at the same time.
    std::thread capture([&] { feed(w, JournalWriter::Stream::system, pcm.view(), 0, pcm.size()); });
    capture.join();
    w.append(JournalWriter::Stream::mic, "\1\2\3\4", 4);
    // The clock starts once all bytes are handed over, and finish has not been called, so the
    // writer must bring them to disk on its own. The loop gives up after 2 seconds, so a stalled
    // writer fails the check below and does not hang the test.
    const auto handed = std::chrono::steady_clock::now();
    while (std::filesystem::file_size(w.dir() / journalfiles::kSystem) < pcm.size() &&
           std::chrono::steady_clock::now() - handed < 2s)
        std::this_thread::sleep_for(10ms);
    EXPECT_LT(std::chrono::steady_clock::now() - handed, 500ms);
    w.update([](JournalInfo& i) { i.micDelay = 0.25; });
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(bytesOf(qpath(w.dir() / journalfiles::kSystem)), [&] {
        auto b = pcm.view().toBytes();
        return std::vector<char>(reinterpret_cast<const char*>(b.data()),
                                 reinterpret_cast<const char*>(b.data()) + b.size());
    }());
    EXPECT_EQ(std::filesystem::file_size(w.dir() / journalfiles::kMic), 4u);
    // Reads the description back from disk: the delay set just before finish must have reached the
    // file, which must agree with the writer's own copy.
    auto info = readJournalInfo(w.dir());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->micDelay, 0.25);
    EXPECT_EQ(*info, w.info());
}

TEST(JournalInfo, RefusesDescriptionsItCouldNotHaveWritten) {
    JournalInfo good = infoFor(MicMode::separate, OutputFormat::m4a, "/music");
    good.micDelay = -0.5;
    good.stopStamp = kStamp;
    good.namingParts = {"/music/.Murmelo-x.m4a.part"};
    good.namingFiles = {"/music/Murmelo-x.m4a"};
    auto back = JournalInfo::fromJson(good.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, good);
    // The fields are also compared one by one, so that a failure tells which of them the round
    // trip lost.
    EXPECT_EQ(back->id, good.id);
    EXPECT_EQ(back->micDelay, good.micDelay);
    EXPECT_EQ(back->stopStamp, good.stopStamp);
    EXPECT_EQ(back->startedAt, good.startedAt);
    // The texts are, in turn: empty, an array, an object with only a version, not JSON, an id that
    // would lead out of its folder, zero channels, another sample format, and two part names
    // against one final name. Parts and final names belong together in pairs, so unequal counts
    // cannot be used.
    for (const char* bad : {"", "[]", "{\"version\":1}", "garbage{",
                            R"({"version":1,"id":"../x","sampleRate":48000,"channels":2,
                               "sampleFormat":"s16le","format":"mp3","micMode":"off",
                               "startedAt":"2025-01-01T00:00:00.000Z"})",
                            R"({"version":1,"id":"x","sampleRate":48000,"channels":0,
                               "sampleFormat":"s16le","format":"mp3","micMode":"off",
                               "startedAt":"2025-01-01T00:00:00.000Z"})",
                            R"({"version":1,"id":"x","sampleRate":48000,"channels":2,
                               "sampleFormat":"f32le","format":"mp3","micMode":"off",
                               "startedAt":"2025-01-01T00:00:00.000Z"})",
                            R"({"version":1,"id":"x","sampleRate":48000,"channels":2,
                               "sampleFormat":"s16le","format":"mp3","micMode":"off",
                               "startedAt":"2025-01-01T00:00:00.000Z",
                               "namingParts":["/a.part","/b.part"],"namingFiles":["/a"]})"})
        EXPECT_FALSE(JournalInfo::fromJson(bad)) << bad;
}

// With the file size limited in a child process (a full disk), the writer
// says so and keeps what it could not write; once there is room again,
// finishing writes every byte handed over, in order.
TEST(JournalWriter, AFullDiskLosesNothingAndSucceedsOnceThereIsRoom) {
    TempDir tmp;
    // The file size limit applies to a whole process, so the body runs in a child. Its return
    // value comes back as the exit code, and each failing step has its own number from 10 to 15
    // that tells where it stopped.
    const int code = runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG; by default the signal
        // would end the process.
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Lowers only the soft limit to 65536 bytes. The hard limit keeps its value, since a
        // process without privileges could not raise the soft one again beyond a lowered hard
        // limit.
        const rlimit small{64 * 1024, limit.rlim_max};
        auto writer =
            JournalWriter::create(tmp / "unsaved", infoFor(MicMode::off, OutputFormat::mp3, "/x"));
        if (!writer)
            return 10;
        // Atomic in case the handler runs on another thread than the one waiting below.
        std::atomic<int> reports = 0;
        std::atomic<int> reportedCode = 0;
        (*writer)->setStatusHandler([&](const std::optional<Error>& e) {
            // Counts both kinds of report; one without an error says that writing works again. The
            // error code is kept from the last failure, so the recovery report does not erase it.
            ++reports;
            if (e)
                reportedCode = e->code;
        });
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Nearly three times the limit, so the writer fails in the middle of the stream with part
        // of it on disk already.
        const PcmBuffer pcm = tonePcm(48000, 2, 48000); // 192 000 bytes
        feed(**writer, JournalWriter::Stream::system, pcm.view(), 0, pcm.size());
        if (!waitUntil([&] { return reportedCode == EFBIG; }))
            return 11;
        // This finish must report failure while the limit holds, yet leave the unwritten bytes in
        // place for the second call, which runs after the limit is lifted.
        if ((*writer)->finish())
            return 12;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (!(*writer)->finish())
            return 13;
        if (reports != 2) // failing, then writing again
            return 14;
        const auto b = pcm.view().toBytes();
        const auto onDisk = bytesOf(qpath((*writer)->dir() / journalfiles::kSystem));
        // The sizes are compared first, so memcmp never reads past the shorter of the two.
        if (onDisk.size() != b.size() || std::memcmp(onDisk.data(), b.data(), b.size()) != 0)
            return 15;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

namespace {

// One recording to save both ways. No microphone frames means no microphone audio, micDelay is in
// seconds and may be negative, and failEncoder puts FailingEncoder into both saves, so they have
// to fall back alike.
struct SaveCase {
    const char* what;
    MicMode mode;
    OutputFormat format;
    std::size_t systemFrames, micFrames;
    double micDelay;
    bool failEncoder;
};

// The microphone added into the system the obvious way, sample by sample.
std::vector<std::byte> referenceMix(const PcmBuffer& system, const PcmBuffer& mic, double delay) {
    // With no microphone audio a delay must not lengthen the result, so the system's bytes are
    // returned as they are.
    if (mic.empty())
        return system.view().toBytes();
    auto samples = [](const PcmBuffer& b) {
        const auto bytes = b.view().toBytes();
        std::vector<std::int16_t> s(bytes.size() / 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    };
    const auto sys = samples(system), m = samples(mic);
    // Turns seconds into an index of interleaved samples: 0.1 s is 4800 frames, or 9600 samples.
    // Doubling after the cut to whole frames keeps the index even, so left stays on left. A
    // negative delay counts as 0.
    const std::size_t pad = std::size_t(std::max(delay, 0.0) * 48000) * 2;
    // Room for whichever stream ends last, with zeros where neither has audio. A system of 48000
    // frames and a microphone of 60000 at 0.3 s need 14400 + 60000 = 74400 frames.
    std::vector<std::int16_t> out(std::max(sys.size(), pad + m.size()), 0);
    std::copy(sys.begin(), sys.end(), out.begin());
    // The sum is made in int and then clamped: 30000 + 10000 becomes 32767, where 16 bits alone
    // would wrap to a negative value.
    for (std::size_t i = 0; i < m.size(); ++i)
        out[pad + i] = std::int16_t(std::clamp(out[pad + i] + m[i], -32768, 32767));
    std::vector<std::byte> bytes(out.size() * 2);
    std::memcpy(bytes.data(), out.data(), bytes.size());
    return bytes;
}

// Records `c` through a journal followed by a live save, and saves the same
// buffers held in memory: both must give the same files, and each file must
// be what the whole-buffer encoder (or a WAV) makes of its stream.
void expectSameFilesAsAWholeSave(const SaveCase& c) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const QString journalDest = qpath(tmp / "journal");
    const QString memoryDest = qpath(tmp / "memory");
    const PcmBuffer system = tonePcm(c.systemFrames, 2, 48000);
    PcmBuffer mic;
    if (c.micFrames > 0) {
        // Another signal, so a misplaced microphone shows in the mix.
        const PcmBuffer m = tonePcm(c.micFrames + 77, 2, 44100);
        // The buffer was made 77 frames longer, so c.micFrames frames remain after the first 77,
        // at 4 bytes each, are skipped.
        mic.append(m.view().toBytes().data() + 77 * 4, c.micFrames * 4);
    }

    JournalSave::EncoderFactory encoders = JournalSave::defaultEncoders();
    if (c.failEncoder)
        encoders = [](OutputFormat, double, std::uint32_t) {
            return std::make_unique<FailingEncoder>();
        };
    SaveJob job{system.view(), mic.view(), 48000, 2, memoryDest, c.format, c.mode, c.micDelay};
    // This save sets the outcome, note, message and files that the journal must match further
    // down. Both saves get the same stamp and separate folders, so their file names can be
    // compared without one taking a name from the other.
    const SaveOutcome expected = JournalSave::inMemory(job, encoders)->finish(kStamp);

    // Each file against its stream, encoded whole or written as a WAV.
    for (const QString& file : expected.files) {
        SCOPED_TRACE(file.toStdString());
        const QString name = QFileInfo(file).completeBaseName();
        // The suffix tells which stream a file holds: the mix, the microphone, or the system if
        // there is neither suffix. In mix mode a file counts as the mix whatever its name.
        const bool mixedFile = name.endsWith("-合成") || c.mode == MicMode::mix;
        std::vector<std::byte> pcm = mixedFile ? referenceMix(system, mic, c.micDelay)
                                     : name.endsWith("-麦克风") ? mic.view().toBytes()
                                                                : system.view().toBytes();
        const std::vector<char> got = bytesOf(file);
        if (file.endsWith(".wav")) {
            ASSERT_EQ(got.size(), 44 + pcm.size());
            // The check for empty comes first because data() of an empty vector may be null, which
            // memcmp must not be given.
            EXPECT_TRUE(pcm.empty() || std::memcmp(got.data() + 44, pcm.data(), pcm.size()) == 0);
            continue;
        }
        const PcmBuffer whole(pcm.data(), pcm.size());
        const QString reference = qpath(tmp / "reference");
        const auto encode = c.format == OutputFormat::m4a ? encodeM4A : encodeMP3;
        ASSERT_TRUE(encode(whole.view(), 48000, 2, reference.toStdString()));
        EXPECT_TRUE(got == bytesOf(reference));
    }

    auto writer = JournalWriter::create(tmp / "unsaved", infoFor(c.mode, c.format, journalDest));
    ASSERT_TRUE(writer);
    JournalWriter& w = **writer;
    // Opens the journal while its writer is still running and passes on the writer's lock. With
    // nullopt the files go to the folder named in the description, here journalDest.
    auto save = JournalSave::open(w.dir(), w.lock(), std::nullopt, encoders);
    ASSERT_TRUE(save);
    (*save)->follow();
    // The first part arrives, and the save reads the journal, before the
    // microphone's delay is known. The start time changes nothing that is
    // saved; its new value shows when the save has read the description
    // again, and the round that read it encodes without the delay.
    feed(w, JournalWriter::Stream::system, system.view(), 0, system.size() / 2);
    // Half of the system audio has to be on disk before the description changes, so the save has
    // something to encode while the delay is still unknown.
    ASSERT_TRUE(waitUntil(
        [&] { return w.writtenBytes(JournalWriter::Stream::system) == system.size() / 2; }));
    const QDateTime marked = w.info().startedAt.addMSecs(1);
    w.update([&](JournalInfo& i) { i.startedAt = marked; });
    ASSERT_TRUE(waitUntil([&] { return (*save)->info().startedAt == marked; }))
        << "the save follows the journal";
    // The delay enters the description before the first microphone byte is handed over. In the
    // other order the save could meet microphone audio whose place it does not know yet.
    w.update([&](JournalInfo& i) { i.micDelay = c.micDelay; });
    feed(w, JournalWriter::Stream::mic, mic.view(), 0, mic.size());
    // Waits for both the microphone bytes on disk and the delay as the save sees it, so the rest
    // of the system audio arrives at a save that knows where the microphone belongs.
    ASSERT_TRUE(waitUntil([&] {
        return w.writtenBytes(JournalWriter::Stream::mic) == mic.size() &&
               (*save)->info().micDelay == c.micDelay;
    }));
    // With no system audio there is nothing to encode early, so waiting for a part file would only
    // run into the timeout.
    if (c.systemFrames > 0) {
        auto parts = [&] {
            return QDir(journalDest)
                .entryList({QStringLiteral(".Murmelo-*.part")}, QDir::Files | QDir::Hidden);
        };
        EXPECT_TRUE(waitUntil([&] { return !parts().isEmpty(); }))
            << "encoding runs while the recording does";
    }
    feed(w, JournalWriter::Stream::system, system.view(), system.size() / 2, system.size());
    // The stop stamp goes in before the writer finishes, so the description on disk is complete
    // when the save ends. The save then gets the same stamp for its file names.
    w.update([&](JournalInfo& i) { i.stopStamp = kStamp; });
    ASSERT_TRUE(w.finish());
    const SaveOutcome got = (*save)->finish(kStamp);

    EXPECT_EQ(int(got.kind), int(expected.kind));
    EXPECT_EQ(got.note, expected.note);
    EXPECT_EQ(got.message, expected.message);
    EXPECT_EQ(QFileInfo(got.file).fileName(), QFileInfo(expected.file).fileName());
    ASSERT_EQ(got.files.size(), expected.files.size());
    for (qsizetype i = 0; i < got.files.size(); ++i) {
        EXPECT_EQ(QFileInfo(got.files[i]).fileName(), QFileInfo(expected.files[i]).fileName());
        // Compares inside EXPECT_TRUE so that a mismatch prints the file's name and not the
        // content of both files.
        EXPECT_TRUE(bytesOf(got.files[i]) == bytesOf(expected.files[i]))
            << got.files[i].toStdString();
    }
    // Hidden files are listed because part files begin with a dot, and both lists are sorted by
    // name so they can be compared directly.
    EXPECT_EQ(QDir(journalDest).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QDir(memoryDest).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        << "no part file is left behind";
    EXPECT_FALSE(std::filesystem::exists(w.dir())) << "the journal goes once the files are saved";
}

} // namespace

TEST(JournalSave, WritesTheFilesAWholeSaveWritesByteForByte) {
    // The cases vary where the streams begin and end. A delay of 0.1 s puts 60000 microphone
    // frames at 4800 to 64800, inside the system's 96000, while the case with the longer
    // microphone runs on past the system's end. The remaining ones cover a negative delay, an
    // absent microphone, a failing encoder and an empty recording.
    const SaveCase cases[] = {
        {"off mp3", MicMode::off, OutputFormat::mp3, 96000, 0, 0, false},
        {"off m4a", MicMode::off, OutputFormat::m4a, 96000, 0, 0, false},
        {"mix mp3, mic later", MicMode::mix, OutputFormat::mp3, 96000, 60000, 0.1, false},
        {"mix m4a, mic longer than system", MicMode::mix, OutputFormat::m4a, 48000, 60000, 0.3,
         false},
        {"mix, negative delay", MicMode::mix, OutputFormat::mp3, 96000, 50000, -0.2, false},
        {"mix, no microphone", MicMode::mix, OutputFormat::mp3, 96000, 0, 0.1, false},
        {"separate mp3", MicMode::separate, OutputFormat::mp3, 96000, 70000, 0.05, false},
        {"separate m4a, no microphone", MicMode::separate, OutputFormat::m4a, 96000, 0, 0, false},
        {"mix, encoder fails: WAV of the mix", MicMode::mix, OutputFormat::mp3, 96000, 60000, 0.1,
         true},
        {"separate, encoder fails: WAV of the system", MicMode::separate, OutputFormat::m4a, 96000,
         60000, 0.1, true},
        {"off, nothing recorded", MicMode::off, OutputFormat::mp3, 0, 0, 0, false},
    };
    for (const SaveCase& c : cases)
        expectSameFilesAsAWholeSave(c);
}

TEST(JournalSave, NeverReplacesAnEarlierRecording) {
    TempDir tmp;
    const QString dest = qpath(tmp / "music");
    QDir().mkpath(dest);
    // The plain name is taken by an MP3 and number 2 by a WAV. A number counts as used whatever
    // the extension, so the MP3 saved here must become number 3.
    for (const char* taken : {"Murmelo-20250314-093005.mp3", "Murmelo-20250314-093005-2.wav"})
        std::ofstream((tmp / "music" / taken).string()) << "earlier";
    auto writer =
        JournalWriter::create(tmp / "unsaved", infoFor(MicMode::off, OutputFormat::mp3, dest));
    ASSERT_TRUE(writer);
    const PcmBuffer pcm = tonePcm(9600, 2, 48000);
    feed(**writer, JournalWriter::Stream::system, pcm.view(), 0, pcm.size());
    ASSERT_TRUE((*writer)->finish());
    auto save = JournalSave::open((*writer)->dir(), (*writer)->lock());
    ASSERT_TRUE(save);
    const SaveOutcome out = (*save)->finish(kStamp);
    EXPECT_EQ(QFileInfo(out.file).fileName(), QStringLiteral("Murmelo-20250314-093005-3.mp3"));
    for (const char* taken : {"Murmelo-20250314-093005.mp3", "Murmelo-20250314-093005-2.wav"})
        EXPECT_EQ(bytesOf(qpath(tmp / "music" / taken)),
                  std::vector<char>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
}

// A folder that cannot be written keeps the journal with the message a
// save held in memory gives; saving it again into another folder succeeds and removes it.
TEST(JournalSave, AFailedWriteKeepsTheJournalForAnotherFolder) {
    TempDir tmp;
    // A plain file stands where the parent folder should be, so the music folder cannot be made
    // below it, not even by root.
    std::ofstream((tmp / "plain").string()) << "not a folder";
    const QString bad = qpath(tmp / "plain" / "music");
    auto writer =
        JournalWriter::create(tmp / "unsaved", infoFor(MicMode::mix, OutputFormat::m4a, bad));
    ASSERT_TRUE(writer);
    const PcmBuffer pcm = tonePcm(48000, 2, 48000);
    feed(**writer, JournalWriter::Stream::system, pcm.view(), 0, pcm.size());
    feed(**writer, JournalWriter::Stream::mic, pcm.view(), 0, pcm.size() / 2);
    (*writer)->update([](JournalInfo& i) { i.micDelay = 0.01; });
    ASSERT_TRUE((*writer)->finish());
    const auto dir = (*writer)->dir();
    {
        // The inner block ends this save before the retry opens the same journal.
        auto save = JournalSave::open(dir, (*writer)->lock());
        ASSERT_TRUE(save);
        (*save)->follow();
        const SaveOutcome out = (*save)->finish(kStamp);
        // This job has neither the microphone nor its delay. Only the failure message is compared,
        // and what it needs from the job for that is the folder that cannot be written.
        SaveJob job{pcm.view(), {}, 48000, 2, bad, OutputFormat::m4a, MicMode::mix, 0};
        EXPECT_EQ(int(out.kind), int(SaveOutcome::Kind::writeFailed));
        EXPECT_EQ(out.message, JournalSave::inMemory(job)->finish(kStamp).message);
        EXPECT_TRUE(std::filesystem::exists(dir / journalfiles::kSystem));
    }
    const QString good = qpath(tmp / "other");
    // The third argument takes the place of the folder in the description, which still names the
    // bad one.
    auto retry = JournalSave::open(dir, (*writer)->lock(), good);
    ASSERT_TRUE(retry);
    const SaveOutcome out = (*retry)->finish(kStamp);
    EXPECT_EQ(int(out.kind), int(SaveOutcome::Kind::saved));
    EXPECT_EQ(out.file, QDir(good).filePath(QStringLiteral("Murmelo-20250314-093005.m4a")));
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(RecoverJournals, SavesLeftoversKeepsUnreadableOnesAndSkipsLiveOnes) {
    TempDir tmp;
    const auto root = tmp / "unsaved";
    const QString dest = qpath(tmp / "music");
    const QString fallbackDest = qpath(tmp / "default");
    QDir().mkpath(dest);
    const PcmBuffer pcm = tonePcm(24000, 2, 48000);
    std::filesystem::path leftover, gone, live;
    {
        // Left by a process that died while recording: no stop stamp.
        auto w = JournalWriter::create(root, infoFor(MicMode::off, OutputFormat::mp3, dest));
        ASSERT_TRUE(w);
        feed(**w, JournalWriter::Stream::system, pcm.view(), 0, pcm.size());
        // The writer is destroyed at the end of the block without finish, while the folder and its
        // PCM stay behind for the recovery to find.
        leftover = (*w)->dir();
    }
    {
        // Its folder is gone since: the default folder takes it.
        JournalInfo info = infoFor(MicMode::off, OutputFormat::m4a, qpath(tmp / "removed"));
        // With a stop stamp in the description the recovered file is named after it, as checked
        // below for this journal.
        info.stopStamp = kStamp;
        auto w = JournalWriter::create(root, info);
        ASSERT_TRUE(w);
        feed(**w, JournalWriter::Stream::system, pcm.view(), 0, pcm.size());
        gone = (*w)->dir();
    }
    std::filesystem::path savedAlready;
    {
        // Saved, but killed before the journal was removed: not saved twice.
        std::ofstream((tmp / "music" / "Murmelo-20250101-000000.mp3").string()) << "saved";
        JournalInfo info = infoFor(MicMode::off, OutputFormat::mp3, dest);
        // The listed file exists in the folder, which marks the recording as saved although its
        // PCM is still there. The recovery has only the journal left to remove.
        info.savedFiles = {QDir(dest).filePath("Murmelo-20250101-000000.mp3")};
        auto w = JournalWriter::create(root, info);
        ASSERT_TRUE(w);
        feed(**w, JournalWriter::Stream::system, pcm.view(), 0, pcm.size());
        savedAlready = (*w)->dir();
    }
    const auto broken = root / "broken";
    std::filesystem::create_directories(broken);
    // A description that cannot be parsed leaves no way to tell what the PCM is, so the folder has
    // to be reported and kept.
    std::ofstream((broken / journalfiles::kInfo).string()) << "{not json";
    // This writer stays in scope until the test ends, so its journal still has a living owner
    // while the recovery runs.
    auto running = JournalWriter::create(root, infoFor(MicMode::off, OutputFormat::mp3, dest));
    ASSERT_TRUE(running);
    live = (*running)->dir();

    // Taken before the recovery, which deletes the PCM file. Without a stop stamp, the time of the
    // last write to the system audio serves as the stop time in the name.
    const QString expectedStamp = QFileInfo(qpath(leftover / journalfiles::kSystem))
                                      .lastModified()
                                      .toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const auto results = recoverJournals(root, fallbackDest);
    ASSERT_EQ(results.size(), 4u) << "the running recording's journal is left alone";
    int saved = 0;
    // Results are matched by folder, so the test does not depend on the order in which the
    // recovery visits them.
    for (const auto& r : results) {
        if (r.dir == broken) {
            EXPECT_FALSE(r.outcome);
            EXPECT_TRUE(r.error);
            continue;
        }
        if (r.dir == savedAlready) {
            // No outcome means nothing was saved this time; the folder still has to be gone.
            EXPECT_FALSE(r.outcome);
            EXPECT_FALSE(std::filesystem::exists(r.dir));
            continue;
        }
        ASSERT_TRUE(r.outcome);
        EXPECT_EQ(int(r.outcome->kind), int(SaveOutcome::Kind::saved));
        if (r.dir == leftover) {
            EXPECT_EQ(r.outcome->file, QDir(dest).filePath("Murmelo-" + expectedStamp + ".mp3"));
        }
        if (r.dir == gone) {
            EXPECT_EQ(r.outcome->file, QDir(fallbackDest).filePath("Murmelo-" + kStamp + ".m4a"));
        }
        ++saved;
        EXPECT_FALSE(std::filesystem::exists(r.dir));
    }
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(QDir(dest).entryList(QDir::Files).size(), 2) << "the earlier save and the leftover";
    EXPECT_TRUE(std::filesystem::exists(broken / journalfiles::kInfo));
    EXPECT_TRUE(std::filesystem::exists(live));
    // The kept folder must also be named in the log, so that someone can find it later.
    QFile log(Log::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(qpath(broken)));
}

// Killed while the save gives its parts their names: after the renames the
// recording is saved and must not be saved again; before them, it is saved
// once by the recovery.
TEST(RecoverJournals, AJournalKilledWhileNamingItsFilesIsSavedOnce) {
    for (const bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "killed after the renames" : "killed before the renames");
        TempDir tmp;
        const auto root = tmp / "unsaved";
        const QString dest = qpath(tmp / "music");
        QDir().mkpath(dest);
        JournalInfo info = infoFor(MicMode::off, OutputFormat::mp3, dest);
        info.stopStamp = kStamp;
        const QString part = QDir(dest).filePath(".Murmelo-" + info.id + ".mp3.part");
        const QString named = QDir(dest).filePath("Murmelo-" + kStamp + ".mp3");
        // Each part is listed with its final name. Whichever of the two exists on disk then tells
        // the recovery how far the renaming came.
        info.namingParts = {part};
        info.namingFiles = {named};
        // The 7 bytes stand in for a finished file. Under the final name they must stay as they
        // are; under the part name the recovery encodes the PCM again, which gives a larger file.
        std::ofstream((renamed ? named : part).toStdString()) << "encoded";
        const PcmBuffer pcm = tonePcm(24000, 2, 48000);
        std::filesystem::path journal;
        {
            auto w = JournalWriter::create(root, info);
            ASSERT_TRUE(w);
            feed(**w, JournalWriter::Stream::system, pcm.view(), 0, pcm.size());
            journal = (*w)->dir();
        }
        const auto results = recoverJournals(root, dest);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(journal));
        // Hidden entries are included, so the part file left by the kill must be gone as well,
        // leaving one file in either case.
        EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(named).fileName()});
        if (renamed) {
            EXPECT_FALSE(results[0].outcome);
            EXPECT_EQ(bytesOf(named).size(), 7u) << "the saved file is left as it was";
        } else {
            ASSERT_TRUE(results[0].outcome);
            EXPECT_EQ(results[0].outcome->file, named);
            EXPECT_GT(bytesOf(named).size(), 7u);
        }
    }
}

// Killed while removing a saved journal: nothing is left that would read as
// an unreadable journal and be kept for ever.
TEST(RecoverJournals, AJournalWhoseRemovalWasCutShortIsRemoved) {
    TempDir tmp;
    const auto root = tmp / "unsaved";
    auto w =
        JournalWriter::create(root, infoFor(MicMode::off, OutputFormat::mp3, qpath(tmp / "music")));
    ASSERT_TRUE(w);
    const auto dir = (*w)->dir();
    ASSERT_TRUE((*w)->finish());
    // Destroys the writer before the folder is removed, so the removal does not happen under a
    // journal still in use.
    w->reset();
    removeJournal(dir);
    EXPECT_TRUE(std::filesystem::is_empty(root));

    // What a kill part-way through leaves: the renamed folder, journal.json gone.
    const auto cutShort = root / ".20250101-000000-abc.removed";
    std::filesystem::create_directories(cutShort);
    std::ofstream((cutShort / journalfiles::kSystem).string()) << "pcm";
    // The remains are cleared without a result, since there is neither a recording to save nor a
    // journal to report.
    EXPECT_TRUE(recoverJournals(root, qpath(tmp / "music")).empty());
    EXPECT_TRUE(std::filesystem::is_empty(root));
}
