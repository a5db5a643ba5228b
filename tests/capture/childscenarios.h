#pragma once

namespace murmelo::test {

/// Runs the named scenario inside the private server this process was started
/// in (by `scripts/sound-server`); returns 0 when it held, else 1 (the reason
/// goes to stderr).
int runChildScenario(const char* name);

/// Runs `name` in a fresh private server of the suite's kind; fails the test
/// when it does not hold.
void expectChildScenario(const char* name);

} // namespace murmelo::test
