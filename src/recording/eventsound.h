#pragma once

namespace murmelo {

/// The sound played when the duration limit ends a recording. The
/// application gives the recorder one that plays the desktop's "complete"
/// event and beeps when that is not available. Called on the main thread.
class EventSound {
public:
    virtual ~EventSound() = default;
    virtual void play() = 0;
};

} // namespace murmelo
