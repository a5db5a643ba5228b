#pragma once

#include "capture/pulse/pulseconnection.h"

#include <cstdint>

namespace murmelo::pulse {

/// Lock held, not on the loop's thread; blocks for a few round trips.
///
/// An idle PulseAudio null sink renders up to two seconds ahead in one block,
/// and asking it for a lower latency does not make it render again (a
/// hardware sink rewinds; a null sink cannot), so a reader attached now would
/// hear nothing for that long. Suspending and resuming the sink right after
/// the reader is attached restarts its rendering from now. Suspending drops
/// what a sink has buffered, so this is done only to a null sink on
/// PulseAudio whose monitor no other client reads: nobody hears the step.
/// PipeWire renders in its graph's quanta and is left alone. Returns whether
/// the sink was woken.
bool wakeIdleNullSink(PulseConnection& c, std::uint32_t sink);

} // namespace murmelo::pulse
