// Journals the start-up recovery could not save are not passed over in
// silence: the toast says it, once for all of them, beside what was saved.

#include "journal/journalinfo.h"
#include "journal/journalwriter.h"
#include "recording/recorder.h"
#include "support/tempdir.h"
#include "support/windowrig.h"
#include "ui/deck/toastview.h"

#include <QDir>
#include <fstream>
#include <gtest/gtest.h>

namespace murmelo::ui {
namespace {

using testing::waitUntil;
using testing::WindowRig;

// Two unreadable journals and one good one wait in the journal root before the window exists, so
// one start-up meets both outcomes and must report them in a single toast.
TEST(ContentView, StartUpSaysOnceThatJournalsWereKept) {
    murmelo::testing::TempDir music;
    const auto root = journalRoot();
    for (const char* id : {"20250101-000000-abc", "20250101-000001-abd"}) {
        std::filesystem::create_directories(root / id);
        // Text that does not parse as JSON leaves the journal without usable info, so these two
        // folders are kept instead of recovered.
        std::ofstream((root / id / journalfiles::kInfo).string()) << "{not json";
    }
    {
        // The block ends the writer's life before the window is built, so the start-up recovery
        // finds a journal that nobody is still writing.
        JournalInfo info;
        info.startedAt = QDateTime::currentDateTime();
        info.id = JournalWriter::newId(info.startedAt);
        info.destFolder = QString::fromStdString(music.path().string());
        info.stopStamp = QStringLiteral("20250314-093005");
        auto writer = JournalWriter::create(root, info);
        ASSERT_TRUE(writer);
        const std::vector<std::int16_t> tone(48000 * 2, 1200);
        (*writer)->append(JournalWriter::Stream::system, tone.data(), tone.size() * 2);
    }
    WindowRig rig;
    rig.view->show();
    ASSERT_TRUE(waitUntil([&] { return !rig.view->toast().text().isEmpty(); }));
    // The recovered file is named after the journal's stop stamp, not after the time of the
    // recovery.
    EXPECT_EQ(rig.view->toast().text(),
              QStringLiteral("已恢复上次未保存的录音：Murmelo-20250314-093005.mp3\n") +
                  Recorder::keptText(2));
    EXPECT_TRUE(Recorder::keptText(2).contains(QStringLiteral("2 段")));
    for (const char* id : {"20250101-000000-abc", "20250101-000001-abd"})
        EXPECT_TRUE(std::filesystem::exists(root / id / journalfiles::kInfo));
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace murmelo::ui
