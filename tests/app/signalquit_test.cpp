#include "app/window/signalquit.h"
#include "support/process.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

using namespace murmelo;

// A signal lands between a failing call and the code that reads its errno:
// the handler must hand errno back as it found it, even when its own write
// fails because nobody drained the quit requests yet.
TEST(SignalQuit, TheHandlerLeavesErrnoAsItFoundIt) {
    const int code = murmelo::testing::runInChild([] {
        SignalQuit quit;
        // Enough to fill the socket pair many times over: its writes fail then.
        for (int i = 0; i < 20000; ++i) {
            errno = EDOM;
            ::raise(i % 2 ? SIGINT : SIGTERM);
            if (errno != EDOM)
                return 1;
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
}
