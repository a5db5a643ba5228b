#include "capture/pulse/route/routeguardian.h"

#include "capture/pulse/pulseconnection.h"
#include "capture/pulse/route/pulseroute.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace murmelo::pulse {

int runRouteGuardian(const std::string& holderPath) {
    // Its own session already; keep terminal and pipe signals from ending it early.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    constexpr int kPipe = 3;
    constexpr int kHolder = 4;
    char byte = 0;
    for (;;) {
        const ssize_t n = ::read(kPipe, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    ::close(kPipe);
    const std::filesystem::path holder(holderPath);
    std::error_code ec;
    if (!std::filesystem::exists(holder, ec)) {
        ::close(kHolder);
        return 0; // given back by the recorder itself
    }
    // The connection only now: while the recorder runs, the guardian is no
    // client of the server at all.
    auto connection = PulseConnection::open({});
    PulseRoute route(
        [&]() -> Result<std::shared_ptr<PulseConnection>> {
            if (!connection)
                return std::unexpected(connection.error());
            return *connection;
        },
        {}, holder.parent_path());
    route.restoreAfter(holder);
    ::close(kHolder);
    return connection ? 0 : 1;
}

} // namespace murmelo::pulse
