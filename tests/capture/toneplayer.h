#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace murmelo::test {

/// A client of the test's sound server that plays an endless sine tone on one
/// playback stream, as an application would: its own connection, with the
/// application's binary and name set as the server sees them.
class TonePlayer {
public:
    struct Options {
        std::string binary;     // application.process.binary; empty: leave unset
        std::string name;       // application.name
        double frequency = 440; // Hz
        std::string sink;       // empty: the default sink
        double amplitude = 0.3;
        bool pinned = false;       // never moved by the server (PA_STREAM_DONT_MOVE)
        std::string iconName = {}; // application.icon_name; empty: leave unset
    };

    /// Connects and starts playing; returns once the server plays the stream
    /// (or after 3 s).
    /// Aborts the test (ADD_FAILURE) when it cannot.
    explicit TonePlayer(Options options);
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    bool ok() const { return ok_; }
    /// Pauses (corks) or resumes the stream, waiting for the server.
    void cork(bool paused);
    /// Ends the stream and the connection.
    void close();
    std::uint32_t sinkInputIndex() const { return index_; }

private:
    static void onWrite(pa_stream* s, std::size_t bytes, void* self);
    static void onState(void* self);

    Options options_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    double phase_ = 0;
    bool ok_ = false;
    std::atomic<bool> started_ = false;
    std::uint32_t index_ = 0xffffffffu;
};

} // namespace murmelo::test
