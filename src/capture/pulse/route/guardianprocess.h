#pragma once

#include "capture/pulse/route/routestate.h"

#include <string>
#include <vector>

namespace murmelo::pulse {

/// The recorder's side of its guardian (see `runRouteGuardian`): the process
/// is started with the hold and stopped when the hold is given back. It gets
/// the read end of a pipe whose write end only this object holds, and the
/// holder's descriptor.
class GuardianProcess {
public:
    /// The command that starts a guardian, see `PulseRoute::setGuardianCommand`.
    static void setCommand(std::vector<std::string> command);

    GuardianProcess() = default;
    GuardianProcess(const GuardianProcess&) = delete;
    GuardianProcess& operator=(const GuardianProcess&) = delete;

    /// Starts the guardian of `holder`; nothing when no command is set or the
    /// process cannot be started (a crash is then repaired by the next start).
    void start(const RouteState::Holder& holder);
    /// Closes the pipe, which ends the guardian, and reaps it.
    void stop();

private:
    int pipe_ = -1;
    int pid_ = -1;
};

} // namespace murmelo::pulse
