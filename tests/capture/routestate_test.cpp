// The restore record and its holders in the state folder, without a server.

#include "capture/pulse/route/routestate.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace murmelo::pulse {
namespace {

TEST(RouteState, RecordsSurviveTheRoundTrip) {
    murmelo::testing::TempDir dir;
    RouteState state(dir.path() / "route");
    EXPECT_EQ(state.read(), std::nullopt);
    // Starts with a record holding nothing: it must read back as a record, distinct from the
    // nullopt that stands for no record at all.
    const RouteRecord cases[] = {
        {},
        {"speakers", std::nullopt, {}},
        {"alsa_output.pci-0000_00_1f.3.analog-stereo", 27u, {{4, "speakers"}, {91, "headphones"}}},
    };
    for (const RouteRecord& r : cases) {
        // An empty optional from write means success. Each pass writes over the previous record,
        // so a leftover field would break the comparison.
        ASSERT_EQ(state.write(r), std::nullopt);
        EXPECT_EQ(state.read(), r);
    }
    state.erase();
    EXPECT_EQ(state.read(), std::nullopt);
}

TEST(RouteState, DamagedLinesAreIgnored) {
    // Dropped here: a module that is not a number, a move without a sink, a move whose index is
    // not a number, and a line without a key. The good lines around them still count.
    const auto r =
        parseRecord("default=speakers\nmodule=x\nmoved=7\nmoved=a b\njunk\nmoved=3 hp\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->previousDefault, "speakers");
    EXPECT_EQ(r->createdModule, std::nullopt);
    EXPECT_EQ(r->moved, (std::map<std::uint32_t, std::string>{{3, "hp"}}));
    // Text without one usable line gives no record rather than an empty one.
    EXPECT_EQ(parseRecord(""), std::nullopt);
    EXPECT_EQ(parseRecord("garbage"), std::nullopt);
}

TEST(RouteState, AHolderLivesExactlyAsLongAsAProcessKeepsItOpen) {
    murmelo::testing::TempDir dir;
    RouteState state(dir.path() / "route");
    EXPECT_FALSE(state.pruneHolders());

    auto mine = state.addHolder();
    ASSERT_TRUE(mine);
    EXPECT_TRUE(state.pruneHolders());
    // A child inheriting the descriptor, as the guardian does, keeps it alive
    // after this process gives up its own copy, and only until it dies.
    const pid_t child = ::fork();
    // The child leaves through _exit or SIGKILL, so it never runs the destructor of its copy of
    // dir, which would delete the folder under the parent.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ::close(mine->fd);
    mine->fd = -1;
    EXPECT_TRUE(state.pruneHolders());
    EXPECT_TRUE(std::filesystem::exists(mine->path));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // waitpid has returned, so the child's descriptors are closed and the holder counts as dead;
    // pruning also deletes its file.
    EXPECT_FALSE(state.pruneHolders());
    EXPECT_FALSE(std::filesystem::exists(mine->path));

    auto released = state.addHolder();
    ASSERT_TRUE(released);
    // Release removes the file at once, without waiting for a prune.
    state.release(*released);
    EXPECT_FALSE(std::filesystem::exists(released->path));
    EXPECT_FALSE(state.pruneHolders());
}

TEST(RouteState, TheLockIsHeldAgainstOtherProcesses) {
    murmelo::testing::TempDir dir;
    RouteState state(dir.path() / "route");
    auto lock = std::make_unique<RouteState::Lock>(state.lock());
    // flock belongs to the open file description, so the child opens the file anew; 0 means it was
    // refused.
    EXPECT_EQ(murmelo::testing::runInChild([&] {
                  const int fd = ::open((dir.path() / "route" / "lock").c_str(), O_RDWR);
                  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
              }),
              0);
    lock.reset();
    const int fd = ::open((dir.path() / "route" / "lock").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

} // namespace
} // namespace murmelo::pulse
