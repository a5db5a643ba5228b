/*
 * Sets up a real deck view on a real recorder whose sound comes from a fake backend. Calls go from
 * the recorder through GatedBackend to the FakeBackend inside it, and the content snapshot is the
 * one place where they can be made to wait. A case that needs the connecting state calls hold
 * before start and release afterwards. The recorder's ticker is off, so time moves on when a case
 * ticks it.
 */
#pragma once

#include "appearance/skinpalette.h"
#include "recording/recorder.h"
#include "storage/settings.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "support/wholeencoder.h"
#include "ui/deck/deckview.h"
#include "ui/viewcontext.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace murmelo::testing {

/// A capture backend that forwards to a FakeBackend but can hold the
/// content snapshot of a start, so the recorder stays "连接中…" as long as
/// a test needs.
class GatedBackend final : public CaptureBackend {
public:
    explicit GatedBackend(ChunkFormat system = {})
        : fake(std::make_shared<FakeBackend>(std::move(system))) {}

    void hold() {
        std::lock_guard guard(mutex_);
        held_ = true;
    }
    // The flag changes under the mutex and the waiters are woken after it is free, so they can
    // take it at once.
    void release() {
        {
            std::lock_guard guard(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }

    bool captureAccess() override { return fake->captureAccess(); }
    bool requestCaptureAccess() override { return fake->requestCaptureAccess(); }
    Result<ContentSnapshot> shareableContent() override {
        // This blocks the calling thread until release. The mutex stays locked while the fake
        // answers, so hold and release wait for that too.
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !held_; });
        return fake->shareableContent();
    }
    Result<std::unique_ptr<SystemAudioStream>> createStream(const ContentSnapshot& snapshot,
                                                            const RecordScope& scope,
                                                            CaptureCallbacks callbacks) override {
        return fake->createStream(snapshot, scope, std::move(callbacks));
    }
    MicAuthorization micAuthorization() override { return fake->micAuthorization(); }
    void requestMicAccess(std::function<void(bool)> done) override {
        fake->requestMicAccess(std::move(done));
    }
    std::vector<AppEntry> availableMics() override { return fake->availableMics(); }
    std::unique_ptr<MicSource> createMicSource() override { return fake->createMicSource(); }
    AudioRoute& route() override { return fake->route(); }

    std::shared_ptr<FakeBackend> fake;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool held_ = false;
};

/// A deck on a recorder fed by the fake backend, with encoders that only
/// write a marker file, and settings back at their defaults.
struct DeckRig {
    explicit DeckRig(const QString& skin = QStringLiteral("forest"))
        : backend(std::make_shared<GatedBackend>())
        , recorder(backend) {
        Settings::open()->clear();
        recorder.setTickerAutomatic(false);
        recorder.setEncoders(murmelo::testing::markerEncoders());
        // The palette is in place before the deck is built on this context.
        context.setPalette(SkinPalette::derive(skin, QString(), 0.94));
        deck = std::make_unique<ui::DeckView>(context);
        deck->resize(500, 540);
        deck->show();
        drainEvents();
    }
    ~DeckRig() {
        // A start still held would keep the recorder from reaching idle, so the gate opens first.
        // The deck goes after that, while the recorder and context it uses still exist.
        backend->release();
        if (recorder.isRecording())
            recorder.stop();
        waitUntil([&] { return recorder.state() == RecorderState::idle; });
        deck.reset();
        Settings::open()->clear();
    }

    // Returns without waiting, so a held start can be looked at midway.
    void start(MicMode mic = MicMode::off) {
        RecordingRequest request;
        request.folder = dir.path();
        request.mic = mic;
        recorder.start(request);
    }
    bool startAndWait(MicMode mic = MicMode::off) {
        start(mic);
        const bool ok = waitUntil([&] { return recorder.state() == RecorderState::recording; });
        drainEvents();
        return ok;
    }
    /// Tells the deck a setting changed, as the settings column does.
    void changed(const char* key) {
        context.settingChanged(QString::fromLatin1(key));
        drainEvents();
    }
    /// The visible button named `name`, or null.
    QAbstractButton* button(const QString& name) const {
        // Hidden buttons are passed over even if the name fits.
        for (QAbstractButton* b : deck->findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisible())
                return b;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the folder outlives the recorder that writes into
    // it.
    QTemporaryDir dir;
    std::shared_ptr<GatedBackend> backend;
    Recorder recorder;
    ui::ViewContext context{recorder};
    std::unique_ptr<ui::DeckView> deck;
};

} // namespace murmelo::testing
