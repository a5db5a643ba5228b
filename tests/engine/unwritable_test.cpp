// A destination folder that exists but that the user may not write to
// (EACCES). Permissions do not bind root, so each case runs as an ordinary
// user in a child process, with a state folder of that user's own for the
// journal.

#include "journal/journalinfo.h"
#include "recording/recorder.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "support/process.h"

#include <QDir>
#include <QSignalSpy>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

constexpr uid_t kNobody = 65534;
const QString kDenied =
    QStringLiteral("写文件失败：Permission denied\n请点左下角「选择…」重新指定一个可写的文件夹。");

int journalCount() {
    return int(QDir(QString::fromStdString(journalRoot().string()))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

int filesIn(const QString& folder) {
    return int(QDir(folder).entryList(QDir::Files | QDir::Hidden).size());
}

enum class When { atStart, atStop };

struct Case {
    const char* what;
    When when;
};

/// Runs one case as the ordinary user; 0 when everything held, otherwise the
/// number of the first check that failed.
int runAsUser(const Case& c, const std::string& home) {
    // Root makes the folder the user may read but not write.
    const QString locked = QString::fromStdString(home + "/locked");
    if (!QDir().mkpath(locked) || ::chmod(locked.toLocal8Bit().constData(), 0755) != 0)
        return 2;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return 3;
    setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    const QString own = QString::fromStdString(home + "/music");
    if (!QDir().mkpath(own))
        return 4;

    auto backend = std::make_shared<FakeBackend>();
    Recorder r(backend);
    r.setTickerAutomatic(false);
    QSignalSpy finished(&r, &Recorder::saveFinished);
    RecordingRequest request;
    request.folder = c.when == When::atStart ? locked : own;
    r.start(request);

    if (c.when == When::atStart) {
        // Refused before anything is recorded, with the reason.
        if (!waitUntil([&] { return !r.errorMessage().isEmpty(); }))
            return 10;
        if (r.errorMessage() != kDenied)
            return 11;
        if (r.isRecording() || r.state() != RecorderState::idle || !r.lastSaved().isEmpty())
            return 12;
        if (filesIn(locked) != 0)
            return 13;
        // Nothing was recorded, so no journal is left for a later recovery.
        r.waitForTasks();
        return journalCount() == 0 ? 0 : 14;
    }

    if (!waitUntil([&] { return r.isRecording(); }))
        return 20;
    backend->system->deliver(100);
    // The folder stays, but the user takes away their own right to write.
    if (::chmod(own.toLocal8Bit().constData(), 0555) != 0)
        return 21;
    r.stop();
    if (!waitUntil([&] { return r.busyText().isEmpty(); }))
        return 22;
    if (r.errorMessage() != kDenied)
        return 23;
    if (!r.lastSaved().isEmpty() || !r.savedFiles().isEmpty() || !r.savedNote().isEmpty())
        return 24;
    if (!r.hasUnsavedRecording() || journalCount() != 1 || filesIn(own) != 0)
        return 25;
    // Writable again: the kept audio is saved there.
    if (::chmod(own.toLocal8Bit().constData(), 0755) != 0)
        return 26;
    r.retrySave(own);
    if (!waitUntil([&] { return r.busyText().isEmpty() && !r.lastSaved().isEmpty(); }))
        return 27;
    if (r.hasUnsavedRecording() || journalCount() != 0 || filesIn(own) != 1)
        return 28;
    return 0;
}

TEST(UnwritableDestination, IsReportedNothingIsSavedAndTheAudioIsKept) {
    const Case cases[] = {
        {"a folder the user may not write to, at start", When::atStart},
        {"the folder's write permission taken away while recording", When::atStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char tmpl[] = "/tmp/murmelo-user-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        const std::string home = tmpl;
        ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
        EXPECT_EQ(runInChild([&] { return runAsUser(c, home); }), 0);
        std::error_code ignored;
        std::filesystem::permissions(home + "/music", std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(home, ignored);
    }
}

} // namespace
