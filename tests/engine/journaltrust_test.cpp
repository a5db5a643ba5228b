/*
 * Journals are written to a temporary folder through JournalWriter, then recovered, saved or
 * removed, and what is left on disk is compared with what was there before. Most tests go the same
 * way: infoFor gives a plausible description, the test spoils one part of it, leaveJournal writes
 * it with a tone as its audio, and recoverJournals is run on the parent folder. A refusal shows as
 * a result with an error and no outcome, together with an unchanged file listing. Several tests
 * add a well-formed journal that must be saved, so that a recovery refusing everything would fail
 * too.
 */
#include "codecs/testsignal.h"
#include "journal/journalinfo.h"
#include "journal/journalwriter.h"
#include "save/journalsave.h"
#include "support/privatemount.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFileInfo>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// Well formed and fixed, so the name of a saved file can be predicted:
// "Murmelo-20250314-093005.mp3" in the stamp test below.
const QString kStamp = QStringLiteral("20250314-093005");

QString qpath(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// Fields not set here keep JournalInfo's own defaults, and tests overwrite the ones they are
// about. The start is the present moment, which matters to the bounds test: a journal made just
// now cannot hold 70 s of audio.
JournalInfo infoFor(const QString& dest) {
    JournalInfo info;
    info.startedAt = QDateTime::currentDateTime();
    info.id = JournalWriter::newId(info.startedAt);
    info.destFolder = dest;
    info.stopStamp = kStamp;
    return info;
}

// A journal as a recording that ran leaves it: `frames` of tone at the
// description's rate and channel count.
std::filesystem::path leaveJournal(const std::filesystem::path& root, const JournalInfo& info,
                                   std::size_t frames) {
    auto w = JournalWriter::create(root, info);
    // Failure comes back as an empty path, here and after finish(), so callers check
    // journal.empty() before relying on the result.
    if (!w)
        return {};
    const PcmBuffer pcm = tonePcm(frames, info.channels, info.sampleRate);
    const auto bytes = pcm.view().toBytes();
    (*w)->append(JournalWriter::Stream::system, bytes.data(), bytes.size());
    // The journal is closed properly before its path is handed out, and the writer itself is
    // destroyed on return, so recovery does not meet a journal that is still being written.
    if (!(*w)->finish())
        return {};
    return (*w)->dir();
}

// Every file under `dir`, relative to it.
std::set<std::string> filesUnder(const std::filesystem::path& dir) {
    // Folders are listed as well as files, so a stray empty folder also changes the set. Contents
    // and sizes are not part of it; a test that cares about those has to check them separately.
    std::set<std::string> files;
    std::error_code ec;
    // With the error_code overloads a missing or unreadable folder gives the end iterator instead
    // of throwing, so it yields an empty set. Links to folders are listed but not entered.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        files.insert(std::filesystem::relative(it->path(), dir).string());
    return files;
}

} // namespace

// The encoded files land in the page cache and are lost on the way to the
// disk: the save must not call them saved, and the journal, the only copy
// of the audio, stays.
TEST(JournalTrust, ASaveWhoseFlushFailsIsAFailedWriteAndKeepsTheJournal) {
    TempDir tmp;
    // The child reports through its exit code: 77 means the mounts could not be set up, 10 to 14
    // name the step that went wrong, and 0 is success. The parent turns the code into a skip or a
    // failure.
    const int code = runInChild([&] {
        if (!privateMounts() || !mountDelayedFailure(tmp / "work", tmp / "disk", 64 * 1024))
            return 77;
        // The journal lies outside the failing mount and only its destination is on it, so the
        // write errors hit the encoded files and not the recording.
        const std::filesystem::path journal =
            leaveJournal(tmp / "unsaved", infoFor(qpath(tmp / "disk")), 48000 * 20);
        if (journal.empty())
            return 10;
        // Measured before the save, so that a journal cut short by it is noticed as well as one
        // deleted.
        const auto systemBytes = std::filesystem::file_size(journal / journalfiles::kSystem);
        auto save = JournalSave::open(journal, JournalLock::tryAcquire(journal));
        if (!save)
            return 11;
        const SaveOutcome outcome = (*save)->finish(kStamp);
        // The save object is destroyed before the disk is looked at, so the checks below also
        // cover whatever its destruction does to the journal.
        save->reset();
        if (outcome.kind != SaveOutcome::Kind::writeFailed || !outcome.files.isEmpty())
            return 12;
        if (!outcome.message.startsWith(QStringLiteral("写文件失败：")))
            return 13;
        if (!std::filesystem::exists(journal / journalfiles::kInfo) ||
            std::filesystem::file_size(journal / journalfiles::kSystem) != systemBytes)
            return 14;
        return 0;
    });
    if (code == 77)
        GTEST_SKIP() << "needs root and a private mount namespace";
    EXPECT_EQ(code, 0);
}

// The stop stamp becomes part of a file name: anything but the recorder's
// own "yyyyMMdd-HHmmss" is refused, and nothing is written anywhere.
TEST(JournalTrust, OnlyTheRecordersStampNamesAFile) {
    // The last two come closest to passing. One is a good stamp with a newline after it, which a
    // pattern ending in "$" can let through; the other has the right length and shape, but some of
    // its digits are Arabic-Indic, which a Unicode-aware digit test accepts.
    const char* stamps[] = {"x/y", "../../escaped",     "20250101-000000/../../x", "",
                            "..",  "20250101-000000\n", "2025٠١٠١-000000"};
    for (const char* bad : stamps) {
        SCOPED_TRACE(bad);
        TempDir tmp;
        // Two levels below the temporary folder, so a stamp that climbs two folders still lands
        // where filesUnder(tmp.path()) sees it.
        const std::filesystem::path dest = tmp / "home" / "music";
        std::filesystem::create_directories(dest);
        JournalInfo info = infoFor(qpath(dest));
        info.stopStamp = QString::fromUtf8(bad);
        const auto journal = leaveJournal(tmp / "state" / "unsaved", info, 4800);
        ASSERT_FALSE(journal.empty());
        // Taken over the whole temporary folder once the journal exists, so the comparison covers
        // the journal, the destination, the default folder and anything beside them.
        const auto before = filesUnder(tmp.path());
        const auto results = recoverJournals(tmp / "state" / "unsaved", qpath(tmp / "default"));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].outcome);
        ASSERT_TRUE(results[0].error);
        EXPECT_NE(results[0].error->message.find("stopStamp"), std::string::npos);
        EXPECT_EQ(filesUnder(tmp.path()), before) << "kept as it was, nothing written";
    }
    // The same route with a good stamp does save, which ties the refusals above to the stamp.
    TempDir tmp;
    const auto journal = leaveJournal(tmp / "unsaved", infoFor(qpath(tmp.path())), 4800);
    const auto results = recoverJournals(tmp / "unsaved", qpath(tmp / "default"));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].outcome);
    EXPECT_EQ(results[0].outcome->file, qpath(tmp / ("Murmelo-" + kStamp.toStdString() + ".mp3")));
}

// A destination that is not an absolute, existing, writable folder without
// ".." is not used: the default folder takes the recording, and says so.
TEST(JournalTrust, AnUnusableDestinationGoesToTheDefaultFolderAndSaysSo) {
    TempDir tmp;
    const std::filesystem::path elsewhere = tmp / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(tmp / "sub");
    std::ofstream((tmp / "plainfile").string()) << "x";
    // The first path leads to a folder that exists and is writable, so ".." is the sole reason to
    // turn it down; the check that "elsewhere" stays empty shows it was not resolved and used.
    const QString cases[] = {
        qpath(tmp / "sub" / ".." / "elsewhere"),
        QStringLiteral("elsewhere"),
        qpath(tmp / "plainfile"),
        qpath(tmp / "missing"),
        QString(),
    };
    // Not created by the test: recovery has to make this folder itself.
    const QString fallback = qpath(tmp / "default");
    for (const QString& dest : cases) {
        SCOPED_TRACE(dest.toStdString());
        const auto journal = leaveJournal(tmp / "unsaved", infoFor(dest), 4800);
        ASSERT_FALSE(journal.empty());
        const auto results = recoverJournals(tmp / "unsaved", fallback);
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].outcome);
        EXPECT_EQ(int(results[0].outcome->kind), int(SaveOutcome::Kind::saved));
        EXPECT_EQ(QFileInfo(results[0].outcome->file).absolutePath(), fallback);
        EXPECT_TRUE(results[0].outcome->message.contains(QStringLiteral("默认文件夹")));
        EXPECT_TRUE(results[0].outcome->message.contains(fallback));
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
        EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));
        // Every case uses the same stamp, so the folder is cleared to keep one case's file from
        // meeting the next one's, and to have it created afresh.
        std::filesystem::remove_all(tmp / "default");
    }
    // A usable one is used as it is, without a word.
    const auto journal = leaveJournal(tmp / "unsaved", infoFor(qpath(elsewhere)), 4800);
    const auto results = recoverJournals(tmp / "unsaved", fallback);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].outcome);
    EXPECT_EQ(QFileInfo(results[0].outcome->file).absolutePath(), qpath(elsewhere));
    EXPECT_TRUE(results[0].outcome->message.isEmpty());
}

// The state folders reached through a link belong to someone else: nothing
// is locked, saved or removed in them, and no journal is made there.
TEST(JournalTrust, StateFoldersReachedThroughALinkAreLeftAlone) {
    for (const bool linkedParent : {false, true}) {
        SCOPED_TRACE(linkedParent ? "the Murmelo folder is a link"
                                  : "the unsaved folder is a link");
        TempDir tmp;
        // The user's own folder, with names the recovery would take for its own.
        const std::filesystem::path theirs = tmp / "theirs";
        std::filesystem::create_directories(theirs / ".20250101-000000-abc.removed");
        std::ofstream((theirs / ".20250101-000000-abc.removed" / "photo.jpg").string()) << "p";
        // Made under a real folder first and then moved, because JournalWriter::create refuses a
        // root reached through a link, as checked below. What lies behind the link is thus a
        // complete journal that recovery could save if it followed it.
        const auto journal =
            leaveJournal(tmp / "real" / "unsaved", infoFor(qpath(tmp.path())), 4800);
        ASSERT_FALSE(journal.empty());
        std::filesystem::rename(journal, theirs / journal.filename());
        const std::filesystem::path state = tmp / "state";
        std::filesystem::create_directories(state);
        std::filesystem::path root;
        // Here "unsaved" is a real folder and the link is one level up, so looking at the last
        // part of the path alone would not reveal it.
        if (linkedParent) {
            std::filesystem::create_directory(theirs / "unsaved");
            std::filesystem::rename(theirs / journal.filename(),
                                    theirs / "unsaved" / journal.filename());
            std::filesystem::rename(theirs / ".20250101-000000-abc.removed",
                                    theirs / "unsaved" / ".20250101-000000-abc.removed");
            std::filesystem::create_directory_symlink(theirs, state / "Murmelo");
            root = state / "Murmelo" / "unsaved";
        } else {
            std::filesystem::create_directories(state / "Murmelo");
            std::filesystem::create_directory_symlink(theirs, state / "Murmelo" / "unsaved");
            root = state / "Murmelo" / "unsaved";
        }
        const auto before = filesUnder(theirs);
        const auto results = recoverJournals(root, qpath(tmp / "default"));
        // The single result stands for the refusal: it has an error and no outcome, although a
        // good journal lies behind the link.
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].outcome);
        EXPECT_TRUE(results[0].error) << "reported, not silently skipped";
        EXPECT_FALSE(JournalWriter::create(root, infoFor(qpath(tmp.path()))));
        EXPECT_EQ(filesUnder(theirs), before);
        EXPECT_FALSE(std::filesystem::exists(tmp / "default"));
    }
}

// In the recorder's own folder, only what it made goes: a folder merely
// named like a removed journal, and files it never writes, stay.
TEST(JournalTrust, RemovingAJournalRemovesOnlyWhatTheRecorderMade) {
    TempDir tmp;
    const auto root = tmp / "unsaved";
    const auto journal = leaveJournal(root, infoFor(qpath(tmp.path())), 4800);
    ASSERT_FALSE(journal.empty());
    std::ofstream((journal / "notes.txt").string()) << "mine";
    std::filesystem::create_directories(root / ".x.removed" / "deep");
    std::ofstream((root / ".x.removed" / "deep" / "keep").string()) << "k";
    removeJournal(journal);
    EXPECT_FALSE(std::filesystem::exists(journal / journalfiles::kSystem));
    const auto left = filesUnder(root);
    // Matched by the end of the name, so the check holds wherever under the root the file ends up,
    // even if the journal's folder is renamed during removal.
    EXPECT_TRUE(std::any_of(left.begin(), left.end(),
                            [](const std::string& f) { return f.ends_with("notes.txt"); }));
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const std::string& f) {
        return f.ends_with(journalfiles::kSystem) || f.ends_with(journalfiles::kInfo);
    }));
    (void)recoverJournals(root, qpath(tmp / "default"));
    EXPECT_TRUE(std::filesystem::exists(root / ".x.removed" / "deep" / "keep"));
    // A lock file here would mean that recovery had treated the folder as one of its own, even if
    // it then removed nothing.
    EXPECT_FALSE(std::filesystem::exists(root / ".x.removed" / journalfiles::kLock));
}

namespace {

struct BoundCase {
    const char* what;
    double sampleRate;
    std::uint32_t channels;
    std::optional<double> micDelay;
    std::size_t frames;
    std::uint64_t sparseTo = 0; // grow system.pcm to this size without writing
};

} // namespace

// A journal whose values no recording has (or whose files hold more than it
// could have recorded) is kept and reported, never encoded.
TEST(JournalTrust, AJournalOutsideTheBoundsIsKeptAndNeverEncoded) {
    // Several rows sit one step outside a limit whose edge is accepted below: 7999 and 384001 Hz,
    // 9 channels. A delay of 4e14 s at 48000 Hz is 1.92e19 frames, more than an unsigned 64-bit
    // integer holds. The last row uses an accepted rate, so its 70 s of audio in a journal started
    // just now is what rules it out.
    const BoundCase cases[] = {
        {"sampleRate 1", 1, 2, {}, 100},
        {"sampleRate 2147483647", 2147483647.0, 2, {}, 4800},
        {"sampleRate below 8000", 7999, 2, {}, 4800},
        {"sampleRate above 384000", 384001, 2, {}, 4800},
        {"9 channels", 48000, 9, {}, 4800},
        {"micDelay of a day", 48000, 2, 86400.0, 4800},
        {"micDelay beyond any integer", 48000, 2, 4e14, 4800},
        {"micDelay far negative", 48000, 2, -86400.0, 4800},
        {"a sparse 4 GiB system.pcm", 48000, 2, {}, 4800, 4ull << 30},
        {"more audio than the time it ran", 8000, 1, {}, 8000 * 70},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::filesystem::path dest = tmp / "music";
        std::filesystem::create_directories(dest);
        JournalInfo info = infoFor(qpath(dest));
        info.sampleRate = c.sampleRate;
        info.channels = c.channels;
        info.micDelay = c.micDelay;
        const auto journal = leaveJournal(tmp / "unsaved", info, c.frames);
        ASSERT_FALSE(journal.empty());
        // Done after the journal is finished, as the file must exist to be grown. At 48 kHz
        // stereo, 4 GiB of 16-bit samples would be over six hours of audio.
        if (c.sparseTo)
            std::filesystem::resize_file(journal / journalfiles::kSystem, c.sparseTo);
        const auto before = filesUnder(journal);
        const auto results = recoverJournals(tmp / "unsaved", qpath(tmp / "default"));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].outcome);
        EXPECT_TRUE(results[0].error);
        EXPECT_EQ(filesUnder(journal), before);
        EXPECT_TRUE(std::filesystem::is_empty(dest));
        EXPECT_FALSE(std::filesystem::exists(tmp / "default"));
    }
    // The edges themselves are recordings like any other.
    for (const double rate : {8000.0, 384000.0}) {
        TempDir tmp;
        JournalInfo info = infoFor(qpath(tmp.path()));
        info.sampleRate = rate;
        info.channels = 8;
        info.micDelay = 0.05;
        // A tenth of a second at either rate: 800 frames at 8000 Hz, 38400 at 384000 Hz. The 0.05
        // s delay falls within it.
        const auto journal = leaveJournal(tmp / "unsaved", info, std::size_t(rate / 10));
        const auto results = recoverJournals(tmp / "unsaved", qpath(tmp / "default"));
        ASSERT_EQ(results.size(), 1u);
        // Having an outcome at all, whatever its kind, shows that the journal got past the bounds.
        EXPECT_TRUE(results[0].outcome) << rate;
    }
}
