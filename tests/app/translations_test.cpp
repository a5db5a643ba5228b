// The user's locale picks the language of the window, the command line and
// the messages of the parts without Qt; Chinese stays the source language.

#include "app/translations.h"
#include "base/uitext.h"
#include "save/destination.h"
#include "support/windowrig.h"

#include <QAccessible>
#include <QProcess>
#include <QTranslator>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

// Starts from an empty environment and not the system's, so the locale of the machine running the
// tests has no influence.
QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> vars) {
    QProcessEnvironment env;
    for (const auto& [name, value] : vars)
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return env;
}

TEST(ChooseLanguage, FollowsTheGettextOrderOfTheLocaleVariables) {
    struct Case {
        // The list only refers to its pairs. That works here because the arrays behind it live as
        // long as the cases table; a Case copied out of it would not keep them alive.
        std::initializer_list<std::pair<const char*, const char*>> env;
        const char* expected;
    };
    // LANGUAGE comes first, then LC_ALL, LC_MESSAGES and LANG. The encoding and the modifier are
    // cut off, so "en_GB.UTF-8@euro" gives "en_GB". A "C" is a choice too and ends the search:
    // LC_ALL=C wins over an English LANG. An empty LANGUAGE counts as not set. In
    // "de_DE:fr:en_GB:zh_CN" the first two have no catalogue, which leaves "en_GB".
    const Case cases[] = {
        {{}, "C"},
        {{{"LANG", "C"}}, "C"},
        {{{"LANG", "POSIX"}}, "C"},
        {{{"LANG", "C.UTF-8"}}, "C"},
        {{{"LANG", "en_US.UTF-8"}}, "en_US"},
        {{{"LANG", "en_GB.UTF-8@euro"}}, "en_GB"},
        {{{"LANG", "zh_CN.UTF-8"}}, "zh_CN"},
        {{{"LANG", "zh_TW.UTF-8"}}, "zh_TW"},
        // No catalogue for German: the source language, as gettext would.
        {{{"LANG", "de_DE.UTF-8"}}, "C"},
        {{{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, "en_US"},
        {{{"LC_ALL", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, "zh_CN"},
        {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, "C"},
        {{{"LANGUAGE", "zh_CN"}, {"LC_ALL", "en_US.UTF-8"}}, "zh_CN"},
        {{{"LANGUAGE", "en"}, {"LANG", "zh_CN.UTF-8"}}, "en"},
        {{{"LANGUAGE", "C"}, {"LANG", "en_US.UTF-8"}}, "C"},
        // LANGUAGE is a list: the first language with a catalogue wins.
        {{{"LANGUAGE", "de_DE:fr:en_GB:zh_CN"}}, "en_GB"},
        {{{"LANGUAGE", "de:zh_CN:en"}}, "zh_CN"},
        {{{"LANGUAGE", ""}, {"LANG", "en_US.UTF-8"}}, "en_US"},
    };
    for (const Case& c : cases) {
        const QProcessEnvironment env = environment(c.env);
        EXPECT_EQ(translations::chooseLanguage(env).toStdString(), c.expected)
            << env.toStringList().join(QLatin1Char(' ')).toStdString();
    }
}

/// Installs the catalogues for one locale and takes them out again, so the
/// other tests of the program keep the source texts.
class InstalledLanguage : public ::testing::Test {
protected:
    // A test that goes through several languages calls TearDown between two uses, so that the
    // catalogues of one do not answer for the next.
    void use(const char* lang) { translations::install(environment({{"LANG", lang}})); }
    // Undoes both halves of install: the translator for the parts without Qt, and the QTranslators
    // that belong to the application. findChildren returns a list of its own, so deleting while
    // looping over it is fine. After a call from a test body gtest runs this once more and finds
    // nothing left to remove.
    void TearDown() override {
        uitext::setTranslator(nullptr);
        for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
};

/// The accessible names of the window's controls, as assistive technology reads them.
QStringList accessibleNames(QWidget* root) {
    QStringList names;
    // Held in a std::function because a lambda cannot call itself by name.
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node,
                                                               int depth) {
        // The depth limit ends the walk even if an accessible tree should lead back into itself.
        if (!node || depth > 64)
            return;
        names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return names;
}

TEST_F(InstalledLanguage, AnEnglishLocaleGivesAnEnglishWindow) {
    // Comes before the rig, so the catalogues are in place when the window's texts are looked up.
    use("en_US.UTF-8");
    testing::WindowRig rig;
    rig.view->resize(720, 520);
    rig.view->show();
    const QStringList names = accessibleNames(rig.view.get());
    for (const char* english : {"Record", "Recording settings", "Mute speakers", "Change skin"})
        EXPECT_TRUE(names.contains(QLatin1String(english))) << english;
    // The Chinese texts must be gone as well, or a window showing both languages would pass.
    for (const char* chinese : {"开始", "录音设置", "不外放", "更换皮肤"})
        EXPECT_FALSE(names.contains(QString::fromUtf8(chinese))) << chinese;
}

TEST_F(InstalledLanguage, ChineseAndTheCLocaleKeepTheSourceTexts) {
    for (const char* lang : {"C", "POSIX", "zh_CN.UTF-8"}) {
        use(lang);
        testing::WindowRig rig;
        const QStringList names = accessibleNames(rig.view.get());
        EXPECT_TRUE(names.contains(QStringLiteral("开始"))) << lang;
        EXPECT_FALSE(names.contains(QStringLiteral("Record"))) << lang;
        // The fixture cleans up only after the whole test, so each round has to take out its own
        // language.
        TearDown();
    }
}

TEST_F(InstalledLanguage, QtsOwnTextsFollowTheLocale) {
    // A standard button text of Qt's own catalogue.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    // cancel is a function, so the text is looked up again after each change of language instead
    // of being kept from the first.
    use("zh_CN.UTF-8");
    EXPECT_EQ(cancel(), QStringLiteral("取消"));
    TearDown();
    use("en_US.UTF-8");
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
}

TEST_F(InstalledLanguage, MessagesOfThePartsWithoutQtAreTranslatedWhereTheyAreMade) {
    // With no translator installed the macro gives back its source text.
    EXPECT_EQ(MURMELO_TR("Capture", "找不到可采集的输出设备"), "找不到可采集的输出设备");
    use("en_US.UTF-8");
    EXPECT_EQ(MURMELO_TR("Capture", "找不到可采集的输出设备"), "No output device to record from");
    // The placeholder is part of the text being looked up, so the detail is filled in after
    // translation and never before.
    EXPECT_EQ(uitext::format(MURMELO_TR("Capture", "找不到麦克风设备（%1）"), {"hw:2"}),
              "No microphone found (hw:2)");
    // The translation may put the details in another order; a missing one stays marked.
    EXPECT_EQ(uitext::format("%2 / %1 / %3%", {"a", "b"}), "b / a / %3%");
    // A text the catalogue does not know comes back as it is.
    EXPECT_EQ(MURMELO_TR("Capture", "未登记的文字"), "未登记的文字");
}

TEST_F(InstalledLanguage, TheCommandLineSwapsTheWindowsHintInEveryLanguage) {
    for (const char* lang : {"C", "en_US.UTF-8"}) {
        use(lang);
        // The message is already translated when forCommandLine gets it, so the hint to be swapped
        // has to be recognised in the current language and not just in Chinese.
        const QString message = destination::failureText(QStringLiteral("Read-only file system"));
        EXPECT_EQ(destination::forCommandLine(message),
                  destination::commandLineFailureText(QStringLiteral("Read-only file system")))
            << lang;
        // Rules out a swap that passes by doing nothing, which would happen if both wordings were
        // the same.
        EXPECT_NE(message, destination::forCommandLine(message)) << lang;
        TearDown();
    }
}

// The code stays -1 when the program gives no result, which sets that case apart from the exit
// codes 0 and 2 expected below.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

/// Runs the murmelo executable with only `vars` describing the locale.
Outcome murmelo(const QStringList& args,
                std::initializer_list<std::pair<const char*, const char*>> vars) {
    // The rest of the system's environment is kept for the program to run in, but all four locale
    // variables go: a LANGUAGE left over from the machine would outrank the LANG or LC_ALL under
    // test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : vars)
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MURMELO_EXECUTABLE), args);
    Outcome run;
    // Also false when the program could not be started. A process still running is killed when p
    // is destroyed on return.
    if (!p.waitForFinished(60000))
        return run;
    run.code = p.exitCode();
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

TEST(CommandLineLanguage, HelpAndUsageErrorsFollowTheLocale) {
    const Outcome english = murmelo({QStringLiteral("--help")}, {{"LANG", "en_US.UTF-8"}});
    EXPECT_EQ(english.code, 0);
    EXPECT_TRUE(english.out.startsWith(QLatin1String("Usage:\n"))) << english.out.toStdString();

    // LC_ALL outranks LANG, so the message is English despite the Chinese LANG.
    const Outcome bad =
        murmelo({QStringLiteral("record"), QStringLiteral("--format"), QStringLiteral("ogg")},
                {{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.err.toStdString(),
              "--format must be mp3 or m4a: ogg\nRun 'murmelo --help' for usage.\n");

    // Both locales get the same texts, as Chinese is the source language and stands in where no
    // catalogue is chosen.
    for (const char* lang : {"C", "zh_CN.UTF-8"}) {
        const Outcome chinese = murmelo({QStringLiteral("--help")}, {{"LANG", lang}});
        EXPECT_TRUE(chinese.out.startsWith(QStringLiteral("用法：\n"))) << lang;
        const Outcome unknown = murmelo({QStringLiteral("play")}, {{"LANG", lang}});
        EXPECT_EQ(unknown.code, 2);
        EXPECT_EQ(unknown.err, QStringLiteral("未知的命令：play\n运行 murmelo --help 查看用法。\n"))
            << lang;
    }
}

} // namespace
} // namespace murmelo
