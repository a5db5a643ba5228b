#pragma once

#include "recording/recorder.h"
#include "storage/settings.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "ui/contentview.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

namespace murmelo::testing {

/// A main-window content view on the fake backend, with the settings store
/// emptied first (the test program runs in a private home).
struct WindowRig {
    WindowRig() {
        auto s = Settings::open();
        s->clear();
        s->sync();
        view = std::make_unique<ui::ContentView>(backend, nullptr,
                                                 QStringList{QStringLiteral("murmelo")});
        view->recorder().setTickerAutomatic(false);
    }

    Recorder& recorder() { return view->recorder(); }

    /// Starts a recording from the settings and waits until it runs.
    bool startRecording() {
        view->startRecording();
        return waitUntil([&] { return recorder().isRecording(); }) &&
               waitUntil([&] { return backend->system && backend->system->running(); });
    }
    /// Stops and waits for the save to finish.
    bool stopAndSave() {
        recorder().stop();
        return waitUntil([&] { return recorder().state() == RecorderState::idle; }, 30000);
    }

    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::unique_ptr<ui::ContentView> view;
};

/// The folder recordings go to when none was chosen.
inline QString defaultRecordingFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) +
           QStringLiteral("/Murmelo");
}

/// Answers the next modal message box by clicking the button labelled
/// `button`, noting its main text in `*seen`.
inline void answerNextAlert(const QString& button, QString* seen) {
    QTimer::singleShot(0, [button, seen] {
        // The box may need a moment to become the active modal widget.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, button, seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (seen)
                *seen = box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) {
                    timer->stop();
                    timer->deleteLater();
                    b->click();
                    return;
                }
        });
        timer->start();
    });
}

} // namespace murmelo::testing
