#pragma once

#include "base/pcmbuffer.h"

#include <cstdint>

namespace murmelo {

/// Merges microphone PCM into system PCM (both interleaved 16-bit in the
/// given layout, 48 kHz stereo unless told), the microphone delayed by `micDelay` seconds (positive
/// when it started later; a negative delay inserts and trims nothing), with saturating addition and
/// no scaling. The result is as long as the longer input; a trailing odd byte is dropped. An empty
/// microphone returns `system` itself, without a copy. Pure; runs on the calling thread.
PcmView mix(const PcmView& system, const PcmView& mic, double micDelay, double sampleRate = 48000.0,
            std::uint32_t channels = 2);

} // namespace murmelo
