#include "privatehome.h"
#include "storage/folderaccess.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A child run reports what a new launch sees.
int runProbe(const QString& probe) {
    using namespace murmelo;
    QMap<QString, QString> report;
    if (probe == QLatin1String("settings")) {
        report = murmelo::testing::settingsSnapshot();
    } else if (probe == QLatin1String("setSkin")) {
        // Another process changes one setting, as a second window would.
        Settings::setSkinID(QStringLiteral("star"));
        report = murmelo::testing::settingsSnapshot();
    } else if (probe == QLatin1String("folder")) {
        FolderAccess& access = FolderAccess::shared();
        const QString first = access.target();
        report.insert(QStringLiteral("target"), first);
        report.insert(QStringLiteral("accessing"), access.isAccessing() ? "1" : "0");
        report.insert(QStringLiteral("lostAccess"), access.lostAccess() ? "1" : "0");
        report.insert(QStringLiteral("targetAgain"), access.target());
        report.insert(QStringLiteral("outputFolder"), Settings::outputFolder());
    } else {
        std::fprintf(stderr, "unknown probe\n");
        return 2;
    }
    const QByteArray out = murmelo::testing::encodeReport(report);
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // QSettings and QStandardPaths fix their folders on first use, so the
    // private home is set up before anything else runs. A child started by
    // relaunch() inherits the parent's home through MURMELO_TEST_HOME.
    std::optional<QTemporaryDir> ownHome;
    if (qEnvironmentVariableIsEmpty("MURMELO_TEST_HOME")) {
        ownHome.emplace();
        if (!ownHome->isValid())
            return 3;
        qputenv("MURMELO_TEST_HOME", ownHome->path().toUtf8());
    }
    const QByteArray home = qgetenv("MURMELO_TEST_HOME");
    murmelo::testing::usePrivateHome(home);
    qputenv("XDG_CACHE_HOME", home + "/cache");

    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--probe") == 0)
        return runProbe(QString::fromUtf8(argv[2]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
