#pragma once

#include "recording/eventsound.h"

#include <functional>
#include <memory>

struct ca_context;

namespace murmelo {

/// Plays the desktop's "complete" event sound through libcanberra; when that
/// cannot be played, calls the fallback (the window passes its beep). Created
/// and played on the main thread; playing never blocks.
class CanberraSound final : public EventSound {
public:
    explicit CanberraSound(std::function<void()> fallback = {});
    ~CanberraSound() override;
    void play() override;

private:
    struct Destroy {
        void operator()(ca_context* c) const;
    };
    std::unique_ptr<ca_context, Destroy> context_;
    std::function<void()> fallback_;
};

} // namespace murmelo
