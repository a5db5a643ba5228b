/*
 * Drives the real window through a fixed list of states and saves a picture of each as a PNG.
 * table() returns the states as named setup functions, and run() calls them in order, with a Rig
 * that gives them the window, two ways to wait and a sample image. The states build on one
 * another: one recording is started, paused, stopped and saved across several of them, and a sheet
 * or setting stays until a later state changes it. They write to the application's real Settings
 * as they go.
 */
#include "app/window/screenshots.h"

#include "app/window/mainwindow.h"
#include "app/window/savingnotice.h"
#include "appearance/skins.h"
#include "recording/recorder.h"
#include "storage/settings.h"
#include "ui/contentview.h"
#include "ui/deck/toastview.h"
#include "ui/sheets/aboutview.h"
#include "ui/sheets/skinpicker.h"
#include "ui/sheets/virtualoutputhelp.h"
#include "ui/viewcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTextStream>
#include <QThread>

namespace murmelo {

namespace {

ui::ContentView& content(Screenshots::Rig& rig) {
    return rig.window.content();
}

// The states write Settings directly, so the change has to be announced by hand for the views to
// pick it up.
void setting(Screenshots::Rig& rig, const QString& key) {
    emit content(rig).context().settingChanged(key);
}

// Gives the recorder up to 15 seconds, with events processed meanwhile; false means the state was
// not reached.
bool recorderIn(Screenshots::Rig& rig, RecorderState state) {
    return rig.waitFor([&] { return content(rig).recorder().state() == state; }, 15000);
}

/// A photo-like picture: soft colour fields and light spots.
QString makeSampleImage(const QString& folder) {
    QImage img(1200, 800, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(0x87, 0xB5, 0xD9));
    sky.setColorAt(0.55, QColor(0xF2, 0xC1, 0x8D));
    sky.setColorAt(1, QColor(0x3E, 0x5C, 0x3A));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    const QColor spots[] = {QColor(255, 240, 200, 150), QColor(90, 140, 90, 170),
                            QColor(250, 200, 120, 120)};
    // Nine spots in three rows and three colours. For i = 4 the centre is (610, 440), with the
    // second colour.
    for (int i = 0; i < 9; ++i) {
        QRadialGradient g(QPointF(130 + i * 120, 300 + (i % 3) * 140), 160);
        QColor c = spots[i % 3];
        g.setColorAt(0, c);
        // Fades to the same colour at zero alpha, so the rim of each spot disappears without a
        // dark edge.
        c.setAlpha(0);
        g.setColorAt(1, c);
        p.setBrush(g);
        p.drawEllipse(QPointF(130 + i * 120, 300 + (i % 3) * 140), 160, 160);
    }
    // Painting has to end before the image is saved.
    p.end();
    const QString path = QDir(folder).filePath(QStringLiteral("sample-background.png"));
    img.save(path);
    return path;
}

} // namespace

// Order matters here: a state moved elsewhere may find no recording to pause or no sheet to
// change.
std::vector<Screenshots::State> Screenshots::table() {
    std::vector<State> states;
    states.push_back({QStringLiteral("idle"), [](Rig&) { return true; }});
    states.push_back({QStringLiteral("recording"), [](Rig& rig) {
                          content(rig).startRecording();
                          if (!recorderIn(rig, RecorderState::recording))
                              return false;
                          // Lets some sound and time build up, so the picture shows a recording in
                          // progress and not its first instant.
                          rig.wait(1500);
                          return true;
                      }});
    states.push_back({QStringLiteral("paused"), [](Rig& rig) {
                          content(rig).recorder().pause();
                          if (!recorderIn(rig, RecorderState::paused))
                              return false;
                          rig.wait(300); // the deck redraws on its next turn
                          return true;
                      }});
    // The save of a short recording is over in moments: the picture is taken
    // right as it begins.
    states.push_back({QStringLiteral("saving"), [](Rig& rig) {
                          content(rig).recorder().stop();
                          // Checked at once, without waiting: processing events here could let the
                          // save finish before the picture.
                          return content(rig).recorder().state() == RecorderState::saving;
                      }});
    states.push_back({QStringLiteral("quit-while-saving"), [](Rig& rig) {
                          // What a quit during that save shows until the file is written.
                          content(rig).showSheet(new SavingNotice(
                              QCoreApplication::translate("murmelo::QuitGuard", "保存完成后退出"),
                              content(rig).context().palette()));
                          return true;
                      }});
    states.push_back(
        {QStringLiteral("toast"), [](Rig& rig) {
             content(rig).closeSheet();
             // The toast comes with the end of the save, so this also waits for the file to be
             // written. The sheet is closed first because it would cover the toast.
             if (!rig.waitFor([&] { return !content(rig).toast().text().isEmpty(); }, 15000))
                 return false;
             // Time for the toast to finish appearing.
             rig.wait(400);
             return true;
         }});
    states.push_back({QStringLiteral("custom-background"), [](Rig& rig) {
                          // The result is ignored on purpose of the picture alone: after 5 seconds
                          // the state goes on, even if the toast is still there.
                          rig.waitFor([&] { return content(rig).toast().text().isEmpty(); }, 5000);
                          rig.wait(300);
                          Settings::setSkinImagePath(rig.sampleImage);
                          setting(rig, QStringLiteral("skinImagePath"));
                          return true;
                      }});
    for (const Skin& skin : Skins::all()) {
        // The id is copied into the function, which runs only after this loop and its `skin`
        // reference are gone.
        states.push_back({QStringLiteral("skin-") + skin.id, [id = skin.id](Rig& rig) {
                              // The image is cleared first, so that the skin's own background
                              // shows and not the sample left by the state before.
                              Settings::setSkinImagePath(QString());
                              setting(rig, QStringLiteral("skinImagePath"));
                              Settings::setSkinID(id);
                              setting(rig, QStringLiteral("skinID"));
                              return true;
                          }});
    }
    // The sheets over the window, on the default skin.
    states.push_back({QStringLiteral("skin-picker"), [](Rig& rig) {
                          Settings::setSkinID(QStringLiteral("forest"));
                          setting(rig, QStringLiteral("skinID"));
                          content(rig).showSheet(new ui::SkinPicker(content(rig).context()));
                          return true;
                      }});
    // The picker opened by the previous state is still up; only the background changes beneath it.
    states.push_back({QStringLiteral("skin-picker-image"), [](Rig& rig) {
                          Settings::setSkinImagePath(rig.sampleImage);
                          setting(rig, QStringLiteral("skinImagePath"));
                          return true;
                      }});
    states.push_back({QStringLiteral("virtual-output-help"), [](Rig& rig) {
                          Settings::setSkinImagePath(QString());
                          setting(rig, QStringLiteral("skinImagePath"));
                          content(rig).context().setVirtualSinkRecheckFailed(false);
                          content(rig).showSheet(new ui::VirtualOutputHelp(content(rig).context()));
                          return true;
                      }});
    // Changes the help sheet that is already open, so it must directly follow the state that opens
    // it.
    states.push_back({QStringLiteral("virtual-output-help-failed"), [](Rig& rig) {
                          content(rig).context().setVirtualSinkRecheckFailed(true);
                          return true;
                      }});
    states.push_back({QStringLiteral("about"), [](Rig& rig) {
                          // Undoes the failed recheck of the previous state before the next sheet
                          // is shown.
                          content(rig).context().setVirtualSinkRecheckFailed(false);
                          content(rig).showSheet(new ui::AboutView(content(rig).context()));
                          return true;
                      }});
    return states;
}

// Returns 0 when every picture was written, and 1 if the folder could not be made or at least one
// state failed.
int Screenshots::run(MainWindow& window, const QString& folder) {
    QTextStream err(stderr);
    if (!QDir().mkpath(folder)) {
        err << "cannot create " << folder << Qt::endl;
        return 1;
    }
    Rig rig{window,
            [](int ms) {
                QElapsedTimer t;
                t.start();
                // Sleeping alone would freeze the window, so events are handled in between. The 2
                // ms pause keeps the loop from using a full processor core.
                while (t.elapsed() < ms) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                    QThread::msleep(2);
                }
            },
            [](const std::function<bool()>& done, int timeoutMs) {
                QElapsedTimer t;
                t.start();
                // The condition is tested before the time, so one that already holds succeeds
                // without processing any events.
                while (!done()) {
                    if (t.elapsed() > timeoutMs)
                        return false;
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                    QThread::msleep(2);
                }
                return true;
            },
            makeSampleImage(folder)};
    window.show();
    // The start-up sequence and the first-size check settle first.
    rig.wait(800);
    int failures = 0;
    for (const State& state : table()) {
        // A failed state costs only its own picture; the later ones are still tried, though those
        // that build on it may fail too.
        if (!state.setup(rig)) {
            err << "state " << state.name << " could not be reached" << Qt::endl;
            ++failures;
            continue;
        }
        const QString file =
            QDir(folder).filePath(QStringLiteral("window-") + state.name + QStringLiteral(".png"));
        // grab() renders the widgets into a pixmap without reading the screen, so other windows on
        // top do not matter. The state "idle" becomes window-idle.png.
        if (!window.grab().save(file)) {
            err << "cannot write " << file << Qt::endl;
            ++failures;
        }
    }
    // The sample was only an input, so the folder is left with just the pictures.
    QFile::remove(rig.sampleImage);
    return failures == 0 ? 0 : 1;
}

} // namespace murmelo
