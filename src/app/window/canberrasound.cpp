/*
 * Plays the desktop's "complete" sound on a libcanberra context made once at construction, and
 * calls the fallback when there is no context or the play request is refused.
 */
#include "app/window/canberrasound.h"

#include <QCoreApplication>
#include <canberra.h>

namespace murmelo {

void CanberraSound::Destroy::operator()(ca_context* c) const {
    ca_context_destroy(c);
}

CanberraSound::CanberraSound(std::function<void()> fallback)
    : fallback_(std::move(fallback)) {
    ca_context* c = nullptr;
    // On failure context_ stays empty, which play() checks before each use.
    if (ca_context_create(&c) == CA_SUCCESS) {
        context_.reset(c);
        ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "Murmelo", CA_PROP_APPLICATION_ID,
                                "Murmelo", nullptr);
    }
}

CanberraSound::~CanberraSound() = default;

void CanberraSound::play() {
    // The UTF-8 temporary lives until the whole call has returned, so its pointer stays valid.
    if (context_ &&
        ca_context_play(context_.get(), 0, CA_PROP_EVENT_ID, "complete", CA_PROP_EVENT_DESCRIPTION,
                        QCoreApplication::translate("murmelo::CanberraSound", "录音已达时长上限")
                            .toUtf8()
                            .constData(),
                        nullptr) == CA_SUCCESS)
        return;
    if (fallback_)
        fallback_();
}

} // namespace murmelo
