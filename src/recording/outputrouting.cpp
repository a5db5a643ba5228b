#include "recording/outputrouting.h"

#include <utility>

namespace murmelo {

std::optional<OutputRouting::Refused> OutputRouting::silence() {
    const auto virt = route_.virtualSinkID();
    if (!virt)
        return Refused{route_.refusal()};
    {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    const auto current = route_.defaultOutputID();
    // No default to read (a route that cannot switch): there is nothing to do.
    if (current && *current != *virt) {
        {
            std::lock_guard guard(lock_);
            previousOutput_ = current;
        }
        if (!route_.setDefaultOutput(*virt)) {
            Refused refused{route_.refusal()};
            // What the switch did move goes back, and the hold with it.
            restore();
            return refused;
        }
    }
    return std::nullopt;
}

bool OutputRouting::restore() {
    std::optional<std::uint32_t> previous;
    bool held = false;
    {
        std::lock_guard guard(lock_);
        previous.swap(previousOutput_);
        held = std::exchange(held_, false);
    }
    if (previous) {
        if (route_.setDefaultOutput(*previous))
            return true;
        // Kept, so the next restore (the stop's, at the latest) tries again.
        std::lock_guard guard(lock_);
        if (!previousOutput_) {
            previousOutput_ = previous;
            held_ = held;
        }
        return false;
    }
    if (held) // another recorder had switched it: only the hold is given back
        route_.releaseVirtualSink();
    return true;
}

} // namespace murmelo
