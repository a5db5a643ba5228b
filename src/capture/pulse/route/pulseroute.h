#pragma once

#include "capture/audioroute.h"
#include "capture/pulse/pulseconnection.h"
#include "capture/pulse/route/guardianprocess.h"
#include "capture/pulse/route/routepacer.h"
#include "capture/pulse/route/routequeries.h"
#include "capture/pulse/route/routestate.h"

#include <filesystem>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::pulse {

/// The output routing over the sound server. Devices are the server's sinks
/// (index and description); the default output is its default sink.
///
/// The silent output is a null sink named `kSilentSinkName`. `virtualSinkID()`
/// creates it when none exists and makes this route one of its holders;
/// several recorders, in this process or others, share it. A holder gives it up
/// with `setDefaultOutput` to another sink or `releaseVirtualSink()`; the last
/// holder restores the setup: the default it replaced (unless the user picked
/// another one meanwhile), the streams it moved (those the user did not move
/// elsewhere), and the sink, removed only if Murmelo made it. Every change is
/// written down first (`RouteState`), and a guardian process, started with the
/// first hold, restores the setup if this process dies without doing so; a
/// record left with no holder alive is restored by `restoreLeftovers()` and
/// before the next hold.
///
/// While it holds the silent sink, the route asks the connection's
/// whole-system captures to listen to the sink the streams are moved onto
/// before moving them (`PulseConnection::setRouteSink`), so a switch loses
/// nothing of what plays.
///
/// `setDefaultOutput` outside a hold sets the default sink and moves the
/// playback streams of the previous default to it. Each move is confirmed by
/// reading the server's state and retried, because a server may report a move
/// as done that it did not carry out.
///
/// Every call may block on the server (up to a few seconds when it does not
/// answer) and on another process's restore; calls are serialised, may come
/// from any thread except the loop's.
///
/// This class holds the policy; its pieces live beside it in this folder:
/// `routequeries` (reading the server), `silentsink` (loading and removing
/// the null sink), `routeswitch` (the default sink and moving streams),
/// `routepacer`, `routestate` (the record and the holders), `guardianprocess`
/// (starting and stopping the guardian) and `routeguardian` (the guardian
/// itself).
class PulseRoute final : public AudioRoute {
public:
    static constexpr const char* kSilentSinkName = "murmelo_silent";
    static constexpr const char* kSilentSinkDescription = "Murmelo 静音输出";

    using ConnectionSource = std::function<Result<std::shared_ptr<PulseConnection>>()>;
    /// `extraArguments` are appended to the null sink's module arguments; a
    /// setup may use them to size the sink (empty: the server's defaults).
    /// `state` is where the record and the holders live.
    explicit PulseRoute(ConnectionSource connection, std::string extraArguments = {},
                        std::filesystem::path state = RouteState::defaultDirectory());
    /// Gives up this route's hold, restoring the setup if it was the last.
    ~PulseRoute() override;
    PulseRoute(const PulseRoute&) = delete;
    PulseRoute& operator=(const PulseRoute&) = delete;

    /// The command that starts a guardian, to which the holder file's path is
    /// appended; it runs with the pipe's read end as descriptor 3 and the
    /// holder's descriptor as 4 (see `runRouteGuardian`). Empty (the default):
    /// no guardian, and a crash is repaired by the next start. Set once, at
    /// start-up, before any route is used.
    static void setGuardianCommand(std::vector<std::string> command);

    std::vector<AudioDevice> devices() override;
    std::optional<std::uint32_t> defaultOutputID() override;
    bool setDefaultOutput(std::uint32_t id) override;
    std::optional<std::uint32_t> virtualSinkID() override;
    std::optional<std::string> refusal() override;
    bool hasVirtualSink() override;
    void releaseVirtualSink() override;
    void restoreLeftovers() override;

    /// For the guardian: the holder at `holderPath` is gone with its process;
    /// drops it and restores the record if no other holder lives.
    void restoreAfter(const std::filesystem::path& holderPath);

private:
    // With the state's lock held.
    /// False when refused before any change (the record cannot be written).
    bool switchToSilent(PulseConnection& c, const RouteSink& silent);
    void plainSwitch(PulseConnection& c, const RouteSink& to);
    /// Gives up this route's hold; the last holder restores the record.
    /// Whether the default is off the silent sink unless others still hold it.
    bool release(PulseConnection* c, const std::optional<std::string>& fallback);
    /// Undoes what `record` says was changed, keeping what the user changed
    /// since; whether the default is off the silent sink afterwards.
    bool restoreRecord(PulseConnection& c, const RouteRecord& record,
                       const std::optional<std::string>& fallback);
    void restoreIfAbandoned(PulseConnection* c);
    /// Becomes a holder, with a guardian.
    void hold();

    ConnectionSource connection_;
    std::string moduleArguments_;
    std::mutex mutex_;
    RouteState state_;
    std::optional<RouteState::Holder> holder_;
    std::optional<std::string> refusal_;
    GuardianProcess guardian_;
    RoutePacer pacer_;
};

} // namespace murmelo::pulse
