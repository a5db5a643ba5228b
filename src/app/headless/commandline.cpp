/*
 * Turns the argument list into a CommandLine, or into a usage error that ends with a pointer to
 * the help. The first argument decides the path: a help word returns at once, a leading dash hands
 * the whole line to the window's parser, and the other words must name a command. The window's
 * parser only checks that each option is known and leaves the values to whoever reads them later,
 * while the options of `record` are converted and checked here. Both read from left to right and
 * stop at the first error or help request.
 */
#include "app/headless/commandline.h"

#include <QCoreApplication>
#include <cmath>

namespace murmelo {

namespace {

constexpr int kUsage = 2;
// 604800 seconds, which is 604,800,000 milliseconds and so still below the 2,147,483,647 a 32-bit
// signed integer can hold.
constexpr int kMaxSeconds = 7 * 24 * 3600;

// Puts the help hint on a line of its own after the message. The returned std::unexpected converts
// to whatever Result the caller returns.
std::unexpected<Error> usage(const QString& message) {
    return fail(kUsage, (message + QLatin1Char('\n') +
                         QCoreApplication::translate("murmelo::CommandLine",
                                                     "运行 murmelo --help 查看用法。"))
                            .toStdString());
}

/// Options the window reads itself (see the launch options and the
/// screenshot run); only the exact `--` spelling counts there.
bool isWindowFlag(const QString& name) {
    for (const char* flag : {"--about", "--skin", "--micrequest", "--autorecord", "--pausetest"})
        if (name == QLatin1String(flag))
            return true;
    return false;
}

// The value must be a separate argument. `--size=800x600` does not match here, is not a Qt option
// either, and so ends as an unknown option.
bool isWindowValueOption(const QString& name) {
    return name == QLatin1String("--size") || name == QLatin1String("--screenshots");
}

/// Qt's own options, which the application object takes out of the line
/// before the window sees it. Qt accepts them with one dash or two.
enum class QtOption { none, flag, value };

// Takes a copy so that it can drop one dash: `--platform` and `-platform` both compare as
// `-platform`. The tables below therefore list the one-dash spelling.
QtOption qtOption(QString name) {
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 1);
    for (const char* flag : {"-reverse", "-nograb", "-dograb", "-sync", "-widgetcount",
                             "-testability", "-qmljsdebugger"})
        if (name == QLatin1String(flag))
            return QtOption::flag;
    for (const char* option :
         {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
          "-geometry", "-qwindowicon", "-icon", "-qwindowtitle", "-title", "-name", "-display",
          "-session", "-style", "-stylesheet", "-visual"})
        if (name == QLatin1String(option))
            return QtOption::value;
    return QtOption::none;
}

/// A line that starts with an option is the window's: every option in it
/// must be one the window or Qt takes.
Result<CommandLine> parseWindowLine(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Plain words and a lone dash are let through without a check; only options can make the
        // line fail.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            continue;
        // Reached in order, so `--about --help` gives the help, but an unknown option placed
        // before `--help` is reported instead.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            CommandLine help;
            help.kind = CommandLine::Kind::help;
            return help;
        }
        if (isWindowFlag(argument))
            continue;
        if (isWindowValueOption(argument)) {
            // Steps over the value whatever it looks like, so a value that starts with a dash is
            // not checked as an option.
            ++i;
            continue;
        }
        // Only the part before the first equals sign is looked up: `-platform=offscreen` is tested
        // as `-platform`.
        const qsizetype eq = argument.indexOf(QLatin1Char('='));
        const QString name = eq > 0 ? argument.left(eq) : argument;
        switch (qtOption(name)) {
        case QtOption::flag:
            // Inside the switch, `continue` goes on to the next argument, while `break` falls out
            // to the error below.
            continue;
        case QtOption::value:
            // With `-platform=offscreen` the value is already in this argument; with `-platform
            // offscreen` the next one has to be skipped.
            if (eq < 0)
                ++i;
            continue;
        case QtOption::none:
            break;
        }
        return usage(
            QCoreApplication::translate("murmelo::CommandLine", "未知的选项：%1").arg(name));
    }
    // The default kind is the window. The options themselves are not stored.
    return CommandLine{};
}

} // namespace

QString CommandLine::helpText() {
    // The Chinese text is also the key for its translations, so an edit here needs the same edit
    // in the translation files. The commands, option names and the one-week limit are written out
    // by hand and must follow parse().
    return QCoreApplication::translate(
        "murmelo::CommandLine",
        "用法：\n"
        "  murmelo record [--seconds N] [--app ID] [--format mp3|m4a] [--gain DB] [--out DIR]\n"
        "                 [--mic off|mix|separate] [--mic-device ID] [--mute]\n"
        "      录制系统声音（或用 --app 只录一个应用），直到 N 秒后或收到 Ctrl+C、SIGTERM，\n"
        "      保存后每行打印一个保存的文件路径。\n"
        "  murmelo apps\n"
        "      列出可以录制的应用，每行一个：id<TAB>名称。\n"
        "  murmelo mics\n"
        "      列出麦克风，每行一个：id<TAB>名称。\n"
        "  murmelo recover\n"
        "      保存上次没有录完就被中断（崩溃、被强行结束、断电）的录音，\n"
        "      每行打印一个保存的文件路径。murmelo record 开始前也会先这样做。\n"
        "  murmelo --help\n"
        "      显示本帮助。\n"
        "\n"
        "record 的选项：\n"
        "  --seconds N     录制 N 秒（最多一周）；不给时一直录到 Ctrl+C 或 SIGTERM\n"
        "  --app ID        只录这个应用（ID 见 murmelo apps）；不给时录整个系统\n"
        "  --format F      mp3 或 m4a；默认用窗口里的设置\n"
        "  --gain DB       录音增益，单位分贝；默认 0\n"
        "  --out DIR       保存到这个文件夹；默认用窗口里的设置\n"
        "  --mic M         off：不录麦克风（默认）；mix：合成进同一个文件；\n"
        "                  separate：分开保存，得到系统、合成、麦克风三个文件\n"
        "  --mic-device ID 用这个麦克风（ID 见 murmelo mics）；不给或已拔掉时用默认麦克风\n"
        "  --mute          录音时不外放：扬声器静音，录完恢复\n"
        "\n"
        "出错时在标准错误输出说明原因，退出状态不为 0。\n");
}

Result<CommandLine> CommandLine::parse(const QStringList& arguments) {
    CommandLine line;
    // No arguments at all opens the window, the default kind.
    if (arguments.isEmpty())
        return line;
    const QString& command = arguments.front();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        line.kind = Kind::help;
        return line;
    }
    // Checked before the commands, so `murmelo --seconds 5` is read as a window line and fails
    // there; the options of `record` count only after that word.
    if (command.startsWith(QLatin1Char('-')))
        return parseWindowLine(arguments);
    if (command == QLatin1String("apps") || command == QLatin1String("mics") ||
        command == QLatin1String("recover")) {
        if (arguments.size() > 1) {
            // Looks through all the arguments, so `apps x --help` still shows the help. Without
            // `--help`, the message names the first extra argument.
            if (arguments.contains(QStringLiteral("--help"))) {
                line.kind = Kind::help;
                return line;
            }
            return usage(QCoreApplication::translate("murmelo::CommandLine", "%1 不接受参数：%2")
                             .arg(command, arguments.at(1)));
        }
        line.kind = command == QLatin1String("apps")   ? Kind::apps
                    : command == QLatin1String("mics") ? Kind::mics
                                                       : Kind::recover;
        return line;
    }
    if (command != QLatin1String("record"))
        return usage(
            QCoreApplication::translate("murmelo::CommandLine", "未知的命令：%1").arg(command));

    line.kind = Kind::record;
    // Filled in as the options are read. An error returns without `line`, so a caller does not see
    // half-read options. A repeated option overwrites the earlier one: `--gain 3 --gain 6` leaves
    // 6.
    RecordOptions& o = line.record;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        QString value;
        bool inlineValue = false;
        // Splits at the first equals sign, so `--out=/a=b` gives the name `--out` and the value
        // `/a=b`. Arguments without two leading dashes are kept whole and fail as unknown options.
        if (const qsizetype eq = name.indexOf(QLatin1Char('='));
            name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        // Seen only where an option name is expected. In `record --seconds --help` the second word
        // is taken as the value and fails as a number.
        if (name == QLatin1String("--help")) {
            line.kind = Kind::help;
            return line;
        }
        if (name == QLatin1String("--mute")) {
            if (inlineValue)
                return usage(
                    QCoreApplication::translate("murmelo::CommandLine", "--mute 不接受值：%1")
                        .arg(value));
            o.mute = true;
            continue;
        }
        // Checked before a value is taken, so an unknown last option is reported as unknown and
        // not as lacking a value. A new option that takes a value needs an entry here and a branch
        // of its own below, because the final `else` treats whatever is left as `--out`.
        const bool known = name == QLatin1String("--seconds") || name == QLatin1String("--app") ||
                           name == QLatin1String("--format") || name == QLatin1String("--gain") ||
                           name == QLatin1String("--out") || name == QLatin1String("--mic") ||
                           name == QLatin1String("--mic-device");
        if (!known)
            return usage(
                QCoreApplication::translate("murmelo::CommandLine", "未知的选项：%1").arg(name));
        if (!inlineValue) {
            if (i + 1 >= arguments.size())
                return usage(
                    QCoreApplication::translate("murmelo::CommandLine", "选项 %1 需要一个值")
                        .arg(name));
            // Taken even when it starts with a dash, which lets `--gain -6` work.
            value = arguments.at(++i);
        }
        if (name == QLatin1String("--seconds")) {
            bool ok = false;
            const double s = value.toDouble(&ok);
            if (!ok || !std::isfinite(s) || s <= 0)
                return usage(QCoreApplication::translate("murmelo::CommandLine",
                                                         "--seconds 需要一个大于 0 的秒数：%1")
                                 .arg(value));
            // Longer would overflow the stop timer's milliseconds.
            if (s > kMaxSeconds)
                return usage(QCoreApplication::translate("murmelo::CommandLine",
                                                         "--seconds 最多 %1 秒（一周）：%2")
                                 .arg(kMaxSeconds)
                                 .arg(value));
            o.seconds = s;
        } else if (name == QLatin1String("--app")) {
            // An empty value can come from `--app=` or from an empty quoted argument.
            if (value.isEmpty())
                return usage(
                    QCoreApplication::translate("murmelo::CommandLine", "--app 需要一个应用 ID"));
            o.appId = value;
        } else if (name == QLatin1String("--format")) {
            if (value == QLatin1String("mp3"))
                o.format = OutputFormat::mp3;
            else if (value == QLatin1String("m4a"))
                o.format = OutputFormat::m4a;
            else
                return usage(QCoreApplication::translate("murmelo::CommandLine",
                                                         "--format 只能是 mp3 或 m4a：%1")
                                 .arg(value));
        } else if (name == QLatin1String("--gain")) {
            bool ok = false;
            const double db = value.toDouble(&ok);
            // Any finite number passes, negative ones included; no range is applied here.
            if (!ok || !std::isfinite(db))
                return usage(
                    QCoreApplication::translate("murmelo::CommandLine", "--gain 需要一个分贝数：%1")
                        .arg(value));
            o.gainDB = db;
        } else if (name == QLatin1String("--mic")) {
            // An unknown word gives no mode, which is reported instead of falling back to a
            // default.
            const auto mode = micmode::fromRaw(value.toStdString());
            if (!mode)
                return usage(QCoreApplication::translate("murmelo::CommandLine",
                                                         "--mic 只能是 off、mix 或 separate：%1")
                                 .arg(value));
            o.mic = *mode;
        } else if (name == QLatin1String("--mic-device")) {
            if (value.isEmpty())
                return usage(QCoreApplication::translate("murmelo::CommandLine",
                                                         "--mic-device 需要一个麦克风 ID"));
            o.micDevice = value;
        } else {
            // `--out` is the one known name left at this point.
            if (value.isEmpty())
                return usage(
                    QCoreApplication::translate("murmelo::CommandLine", "--out 需要一个文件夹"));
            o.folder = value;
        }
    }
    return line;
}

} // namespace murmelo
