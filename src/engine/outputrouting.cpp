#include "engine/outputrouting.h"

namespace murmelo {

bool OutputRouting::silence() {
    const auto virt = route_.virtualSinkID();
    if (!virt)
        return false;
    const auto current = route_.defaultOutputID();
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
    {
        std::lock_guard guard(lock_);
        previous.swap(previousOutput_);
    }
    if (previous)
        route_.setDefaultOutput(*previous);
}

} // namespace murmelo
