#pragma once

#include "capture/audioroute.h"
#include "capture/pulse/pulseconnection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace murmelo::pulse {

/// The output routing over the sound server. Devices are the server's sinks
/// (index and description); the default output is its default sink.
///
/// The silent output is a null sink named `kSilentSinkName`. When none exists,
/// `virtualSinkID()` creates one through `module-null-sink` and remembers that
/// it did; setting the default to any other sink removes that sink again once
/// the streams have left it. A sink of that name that was already there (made
/// by hand, or left by an earlier run) is used and never removed.
/// `hasVirtualSink()` answers whether the sink exists or can be created now,
/// by creating and at once removing it.
///
/// `setDefaultOutput` sets the default sink and moves the playback streams of
/// the previous default to it. Each move is confirmed by reading the server's
/// state and retried, because a server may report a move as done that it did
/// not carry out.
///
/// Every call may block on the server (up to a few seconds when it does not
/// answer); calls are serialised, may come from any thread except the loop's.
class PulseRoute final : public AudioRoute {
public:
    static constexpr const char* kSilentSinkName = "murmelo_silent";
    static constexpr const char* kSilentSinkDescription = "Murmelo 静音输出";

    using ConnectionSource = std::function<Result<std::shared_ptr<PulseConnection>>()>;
    /// `extraArguments` are appended to the null sink's module arguments; a
    /// setup may use them to size the sink (empty: the server's defaults).
    explicit PulseRoute(ConnectionSource connection, std::string extraArguments = {});
    /// Removes the silent sink if this route created it and it is still there.
    ~PulseRoute() override;
    PulseRoute(const PulseRoute&) = delete;
    PulseRoute& operator=(const PulseRoute&) = delete;

    std::vector<AudioDevice> devices() override;
    std::optional<std::uint32_t> defaultOutputID() override;
    bool setDefaultOutput(std::uint32_t id) override;
    std::optional<std::uint32_t> virtualSinkID() override;
    bool hasVirtualSink() override;

private:
    struct SinkInfo {
        std::uint32_t index = PA_INVALID_INDEX;
        std::string name;
        std::uint32_t ownerModule = PA_INVALID_INDEX;
    };
    struct InputInfo {
        std::uint32_t index = PA_INVALID_INDEX;
        std::uint32_t sink = PA_INVALID_INDEX;
    };

    // Each of these takes the loop's lock itself.
    std::optional<std::vector<SinkInfo>> querySinks(PulseConnection& c);
    std::optional<std::vector<InputInfo>> queryInputs(PulseConnection& c);
    std::optional<std::string> queryDefaultSink(PulseConnection& c);
    std::optional<std::uint32_t> loadSilentSink(PulseConnection& c);
    bool unloadModule(PulseConnection& c, std::uint32_t module);
    /// Waits until the server lists a sink of module `module`; its index.
    std::optional<std::uint32_t> awaitSinkOf(PulseConnection& c, std::uint32_t module);
    bool makeDefault(PulseConnection& c, const std::string& name);
    void moveInputs(PulseConnection& c, const std::set<std::uint32_t>& inputs,
                    std::uint32_t target);
    /// Removes the sink this route created, once no stream plays on it.
    void removeCreatedSink(PulseConnection& c);

    ConnectionSource connection_;
    std::string moduleArguments_;
    std::mutex mutex_;
    // The module of the silent sink created by this route, while it exists.
    std::optional<std::uint32_t> createdModule_;
};

} // namespace murmelo::pulse
