#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace murmelo {

/// One buffer of an audio chunk. `data` may be null: a buffer without data.
struct AudioBuffer {
    const void* data = nullptr;
    std::size_t bytes = 0;
};

/// A borrowed view of one buffer of captured audio, as a backend delivers it.
///
/// It describes its samples the way the intake needs them: the rate, the
/// format flags (float or 16-bit integer; interleaved in `buffers[0]`, or one
/// buffer per channel), the channel count and the number of frames. The
/// memory belongs to the backend and is valid only during the callback that
/// hands the chunk over.
struct AudioChunk {
    /// Samples are 32-bit floats; without it they are signed 16-bit integers.
    static constexpr std::uint32_t kFlagIsFloat = 0x1;
    /// One buffer per channel; without it all channels are interleaved in buffer 0.
    static constexpr std::uint32_t kFlagNonInterleaved = 0x20;

    double sampleRate = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t channels = 0;
    std::int64_t frameCount = 0;
    std::span<const AudioBuffer> buffers;
    /// When the chunk's first frame was captured (as near as the backend
    /// can tell: when its capture thread read it); unset when the backend
    /// cannot tell, and the engine then takes the chunk's arrival less its
    /// duration. Placing the captures by
    /// this instant keeps them lined up however late a busy machine hands
    /// their chunks over.
    std::optional<std::chrono::steady_clock::time_point> captured = std::nullopt;

    bool isFloat() const { return (formatFlags & kFlagIsFloat) != 0; }
    bool isNonInterleaved() const { return (formatFlags & kFlagNonInterleaved) != 0; }
};

} // namespace murmelo
