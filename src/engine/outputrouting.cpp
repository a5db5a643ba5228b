/*
 * Switches the default output to the virtual sink and back again. silence notes under lock_ that
 * the sink is held and, if it switches, which output came before; restore takes both notes out in
 * one step, so a second restore does nothing.
 */
#include "engine/outputrouting.h"

#include <utility>

namespace murmelo {

bool OutputRouting::silence() {
    const auto virt = route_.virtualSinkID();
    if (!virt)
        return false;
    {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    const auto current = route_.defaultOutputID();
    // With the virtual sink already the default there is no earlier output to remember.
    if (current && *current != *virt) {
        {
            std::lock_guard guard(lock_);
            previousOutput_ = current;
        }
        route_.setDefaultOutput(*virt);
    }
    return true;
}

void OutputRouting::restore() {
    std::optional<std::uint32_t> previous;
    bool held = false;
    {
        std::lock_guard guard(lock_);
        previous.swap(previousOutput_);
        held = std::exchange(held_, false);
    }
    if (previous)
        route_.setDefaultOutput(*previous);
    else if (held) // another recorder had switched it: only the hold is given back
        route_.releaseVirtualSink();
}

} // namespace murmelo
