/*
 * Checks the headless command line by its text. Argument lists go through CommandLine::parse,
 * describe flattens each result to one line, and a table holds the line expected. Two smaller
 * tables cover what HeadlessRecorder prints: the lines of the application listing and messages
 * reworded for stderr. The reworded messages include a real one, taken from a Recorder whose fake
 * backend refuses the connection. Expected messages are the Chinese source texts, so these tests
 * need a process with no translation installed.
 */
#include "app/headless/commandline.h"
#include "app/headless/headlessrecorder.h"
#include "recording/recorder.h"
#include "save/destination.h"
#include "support/eventloop.h"
#include "support/fakebackend.h"
#include "support/tempdir.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace murmelo;

namespace {

// The line break in front belongs to the hint, so chopping the hint leaves the message with no
// trailing newline.
const QString kHint = QStringLiteral("\n运行 murmelo --help 查看用法。");

/// A parse as one line of text: the command and every record option that is
/// set, or "error <code>: <message>" without the usage hint (checked apart).
std::string describe(const Result<CommandLine>& line) {
    if (!line) {
        QString message = QString::fromStdString(line.error().message);
        // A missing hint does not fail here. It leaves a marker in the text, which matches no row
        // of the table, so the comparison reports it together with the whole message.
        if (message.endsWith(kHint))
            message.chop(kHint.size());
        else
            message += QStringLiteral(" <no usage hint>");
        return "error " + std::to_string(line.error().code) + ": " + message.toStdString();
    }
    using Kind = CommandLine::Kind;
    // Commands without options return at once; record alone breaks out of the switch to have its
    // options listed.
    switch (line->kind) {
    case Kind::window:
        return "window";
    case Kind::help:
        return "help";
    case Kind::apps:
        return "apps";
    case Kind::mics:
        return "mics";
    case Kind::recover:
        return "recover";
    case Kind::record:
        break;
    }
    // Options come out in this fixed order, whatever their order on the command line, and one left
    // at its default adds nothing: "--mic off" reads as plain "record".
    const RecordOptions& o = line->record;
    std::string out = "record";
    // Seventeen significant digits tell any two doubles apart, so a value damaged in parsing would
    // show. Values that are exact in binary, such as 1.5, still print short.
    if (o.seconds)
        out += " seconds=" + QString::number(*o.seconds, 'g', 17).toStdString();
    if (o.appId)
        out += " app=" + o.appId->toStdString();
    if (o.format)
        out += std::string(" format=") + (*o.format == OutputFormat::mp3 ? "mp3" : "m4a");
    // Gain is a plain number and not an optional, so "--gain 0" would read the same as no gain
    // option at all.
    if (o.gainDB != 0)
        out += " gain=" + QString::number(o.gainDB, 'g', 17).toStdString();
    if (o.folder)
        out += " out=" + o.folder->toStdString();
    if (o.mic != MicMode::off)
        out += std::string(" mic=") + std::string(micmode::raw(o.mic));
    // Printed whether or not a mic mode is set: naming a device does not switch the microphone on,
    // and the rows with only --mic-device expect no "mic=".
    if (o.micDevice)
        out += " mic-device=" + o.micDevice->toStdString();
    if (o.mute)
        out += " mute";
    return out;
}

// The whole text is compared, so a row pins the error code and the wording, and also that no
// option is set which the arguments did not ask for.
struct Case {
    QStringList args;
    std::string parsed;
};

// An argument splits at its first equals sign: "--app=a=b" has the value "a=b", and "--=x" leaves
// the name "--". An option that needs a value takes the next argument whatever it looks like, so
// "--seconds --mute" is a bad number and not a missing value. The longest time is 7 x 24 x 3600 =
// 604800 seconds; that value itself passes and 604801 is refused. Names and values are
// case-sensitive, hence the rows for "Record" and "MP3".
const Case cases[] = {
    // Commands.
    {{}, "window"},
    {{"--help"}, "help"},
    {{"-h"}, "help"},
    {{"help"}, "help"},
    {{"apps"}, "apps"},
    {{"mics"}, "mics"},
    {{"recover"}, "recover"},
    {{"apps", "--help"}, "help"},
    {{"mics", "x", "--help"}, "help"},
    {{"recover", "x"}, "error 2: recover 不接受参数：x"},
    {{"apps", "--all"}, "error 2: apps 不接受参数：--all"},
    {{"mics", "x"}, "error 2: mics 不接受参数：x"},
    {{"frobnicate"}, "error 2: 未知的命令：frobnicate"},
    {{"Record"}, "error 2: 未知的命令：Record"},
    {{""}, "error 2: 未知的命令："},
    {{"record"}, "record"},
    {{"record", "--help"}, "help"},
    {{"record", "--seconds", "2", "--help"}, "help"},
    // Every option, separate and --opt=value.
    {{"record", "--seconds", "1.5"}, "record seconds=1.5"},
    {{"record", "--seconds=1.5"}, "record seconds=1.5"},
    {{"record", "--seconds", " 3 "}, "record seconds=3"},
    {{"record", "--seconds", "1e3"}, "record seconds=1000"},
    {{"record", "--seconds", "604800"}, "record seconds=604800"},
    {{"record", "--app", "mpv"}, "record app=mpv"},
    {{"record", "--app=org.x.Player"}, "record app=org.x.Player"},
    {{"record", "--app", "a=b"}, "record app=a=b"},
    {{"record", "--app=a=b"}, "record app=a=b"},
    {{"record", "--format", "mp3"}, "record format=mp3"},
    {{"record", "--format=m4a"}, "record format=m4a"},
    {{"record", "--gain", "-6.5"}, "record gain=-6.5"},
    {{"record", "--gain=3"}, "record gain=3"},
    {{"record", "--gain", "-inf"}, "error 2: --gain 需要一个分贝数：-inf"},
    {{"record", "--out", "/tmp/rec dir"}, "record out=/tmp/rec dir"},
    {{"record", "--out=/tmp/x"}, "record out=/tmp/x"},
    {{"record", "--mic", "off"}, "record"},
    {{"record", "--mic", "mix"}, "record mic=mix"},
    {{"record", "--mic=separate"}, "record mic=separate"},
    {{"record", "--mic-device", "alsa_input.usb"}, "record mic-device=alsa_input.usb"},
    {{"record", "--mic-device=alsa_input.usb"}, "record mic-device=alsa_input.usb"},
    {{"record", "--mute"}, "record mute"},
    {{"record", "--seconds", "2", "--app", "mpv", "--format", "m4a", "--gain", "-3", "--out", "/o",
      "--mic", "mix", "--mic-device", "m", "--mute"},
     "record seconds=2 app=mpv format=m4a gain=-3 out=/o mic=mix mic-device=m mute"},
    {{"record", "--seconds", "2", "--seconds=3"}, "record seconds=3"}, // the last one counts
    // Values that are refused.
    {{"record", "--seconds", "0"}, "error 2: --seconds 需要一个大于 0 的秒数：0"},
    {{"record", "--seconds=0"}, "error 2: --seconds 需要一个大于 0 的秒数：0"},
    {{"record", "--seconds", "-1"}, "error 2: --seconds 需要一个大于 0 的秒数：-1"},
    {{"record", "--seconds", "nan"}, "error 2: --seconds 需要一个大于 0 的秒数：nan"},
    {{"record", "--seconds", "inf"}, "error 2: --seconds 需要一个大于 0 的秒数：inf"},
    {{"record", "--seconds", "ten"}, "error 2: --seconds 需要一个大于 0 的秒数：ten"},
    {{"record", "--seconds", "5s"}, "error 2: --seconds 需要一个大于 0 的秒数：5s"},
    {{"record", "--seconds="}, "error 2: --seconds 需要一个大于 0 的秒数："},
    {{"record", "--seconds", "604801"}, "error 2: --seconds 最多 604800 秒（一周）：604801"},
    {{"record", "--seconds", "1e300"}, "error 2: --seconds 最多 604800 秒（一周）：1e300"},
    {{"record", "--gain", "nan"}, "error 2: --gain 需要一个分贝数：nan"},
    {{"record", "--gain", "inf"}, "error 2: --gain 需要一个分贝数：inf"},
    {{"record", "--gain=loud"}, "error 2: --gain 需要一个分贝数：loud"},
    {{"record", "--app="}, "error 2: --app 需要一个应用 ID"},
    {{"record", "--app", ""}, "error 2: --app 需要一个应用 ID"},
    {{"record", "--format", "wav"}, "error 2: --format 只能是 mp3 或 m4a：wav"},
    {{"record", "--format=MP3"}, "error 2: --format 只能是 mp3 或 m4a：MP3"},
    {{"record", "--out="}, "error 2: --out 需要一个文件夹"},
    {{"record", "--mic", "on"}, "error 2: --mic 只能是 off、mix 或 separate：on"},
    {{"record", "--mic="}, "error 2: --mic 只能是 off、mix 或 separate："},
    {{"record", "--mic-device="}, "error 2: --mic-device 需要一个麦克风 ID"},
    {{"record", "--mute=yes"}, "error 2: --mute 不接受值：yes"},
    {{"record", "--mute="}, "error 2: --mute 不接受值："},
    // A missing value, or an option that is not one.
    {{"record", "--seconds"}, "error 2: 选项 --seconds 需要一个值"},
    {{"record", "--mute", "--out"}, "error 2: 选项 --out 需要一个值"},
    {{"record", "--seconds", "--mute"}, "error 2: --seconds 需要一个大于 0 的秒数：--mute"},
    {{"record", "--bogus"}, "error 2: 未知的选项：--bogus"},
    {{"record", "--bogus=1"}, "error 2: 未知的选项：--bogus"},
    {{"record", "-s", "2"}, "error 2: 未知的选项：-s"},
    {{"record", "2"}, "error 2: 未知的选项：2"},
    {{"record", "--=x"}, "error 2: 未知的选项：--"},
    // A line of options is the window's; only its own and Qt's options pass.
    {{"--autorecord"}, "window"},
    {{"--pausetest", "--about", "--skin", "--micrequest"}, "window"},
    {{"--size", "800x600"}, "window"},
    {{"--screenshots", "/tmp/shots", "--size", "--bogus"}, "window"}, // values, not options
    {{"-platform", "offscreen", "--autorecord"}, "window"},
    {{"--platform", "offscreen"}, "window"},
    {{"-style=Fusion", "-reverse", "-qmljsdebugger=port:1"}, "window"},
    {{"--autorecord", "--help"}, "help"},
    {{"--bogus"}, "error 2: 未知的选项：--bogus"},
    {{"--bogus=1"}, "error 2: 未知的选项：--bogus"},
    {{"-x"}, "error 2: 未知的选项：-x"},
    {{"--autorecord", "--seconds", "5"}, "error 2: 未知的选项：--seconds"},
    {{"-platform", "offscreen", "--autorecrd"}, "error 2: 未知的选项：--autorecrd"},
    {{"--Autorecord"}, "error 2: 未知的选项：--Autorecord"},
};

TEST(CommandLine, EveryOptionValueAndError) {
    for (const Case& c : cases) {
        // All rows fail at the same place in the source, so the trace has to say which arguments
        // were being parsed.
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(describe(CommandLine::parse(c.args)), c.parsed);
    }
}

TEST(CommandLine, HelpTextNamesEveryCommandAndOption) {
    const QString help = CommandLine::helpText();
    // The space after "--mic" matters: without it the mention of "--mic-device" would satisfy the
    // search even if "--mic" were left out of the help.
    for (const char* word : {"record", "apps", "mics", "recover", "--help", "--seconds", "--app",
                             "--format", "--gain", "--out", "--mic ", "--mic-device", "--mute"})
        EXPECT_TRUE(help.contains(QLatin1String(word))) << word;
}

// A name may hold anything an application sets; the listing keeps one entry
// per line with exactly one tab, and the escapes can be read back.
TEST(CommandLine, ListingEscapesWhatWouldBreakALine) {
    struct Listed {
        std::string id, name, line;
    };
    // Backslashes are doubled, which is what makes the escapes reversible: a real newline becomes
    // one backslash and an n, while a name that already holds those two characters gets two
    // backslashes and an n. Control characters without a short form turn into a backslash, u and
    // four hex digits, so byte 7f gives 007f. The bytes c2 9b are U+009B in UTF-8, and e2 80 a8
    // are U+2028, a line separator. Other text beyond ASCII passes unchanged, and an empty name
    // still leaves its tab.
    const Listed listed[] = {
        {"mpv", "Media Player", "mpv\tMedia Player"},
        {"a", "two\nlines", "a\ttwo\\nlines"},
        {"a", "tab\there", "a\ttab\\there"},
        {"a", "C:\\x\\n", "a\tC:\\\\x\\\\n"},
        {"a", "cr\r", "a\tcr\\r"},
        {"a", "\x1b[31mred", "a\t\\u001b[31mred"},
        {"a", "del\x7f", "a\tdel\\u007f"},
        {"a", "c1\xc2\x9b", "a\tc1\\u009b"},
        {"a", "ls\xe2\x80\xa8", "a\tls\\u2028"},
        {"id\twith\ntab", "x", "id\\twith\\ntab\tx"},
        {"a", "音乐 – ünï", "a\t音乐 – ünï"},
        {"a", "", "a\t"},
    };
    for (const Listed& l : listed) {
        SCOPED_TRACE(l.name);
        AppEntry entry;
        entry.id = l.id;
        entry.name = l.name;
        EXPECT_EQ(HeadlessRecorder::listingLine(entry).toStdString(), l.line);
    }
}

// The terminal has no buttons: a message the recorder words for the window
// reaches stderr with a hint the command line can follow.
TEST(CommandLine, TerminalTextNeverPointsAtTheWindow) {
    auto backend = std::make_shared<murmelo::testing::FakeBackend>();
    // Set before start, so that the attempt to record meets the refusal and the message tested
    // below is the recorder's own wording and not a copy kept here.
    backend->snapshotError = Error{"murmelo", captureerror::kNoServerAccess, "Connection refused"};
    Recorder recorder(backend);
    murmelo::testing::TempDir dir;
    RecordingRequest request;
    request.folder = QString::fromStdString(dir.path().string());
    recorder.start(request);
    // The message is read once the recorder is no longer busy, because start may finish its work
    // through the event loop.
    ASSERT_TRUE(murmelo::testing::waitUntil([&] { return recorder.busyText().isEmpty(); }));
    const QString noServer = recorder.errorMessage();
    // Makes sure the message does quote something from the window. Otherwise the checks below
    // would pass on a text that never needed rewording.
    ASSERT_TRUE(noServer.contains(QStringLiteral("「"))) << noServer.toStdString();

    // mustHave guards against a rewording that gets rid of the window's hint by dropping the
    // useful part as well.
    struct Message {
        QString text;
        const char* mustHave;
    };
    // The first two texts carry a hint meant for the window; the third has none and has to keep
    // its words.
    const Message messages[] = {
        {noServer, "PulseAudio"},
        {destination::failureText(QStringLiteral("Permission denied")), "--out"},
        {QStringLiteral("采集中断：x"), "采集中断：x"},
    };
    for (const Message& m : messages) {
        SCOPED_TRACE(m.text.toStdString());
        const QString text = HeadlessRecorder::terminalText(m.text);
        // The opening quotation mark and the word for "choose" are the traces of an instruction
        // that needs the window, so neither may be left.
        EXPECT_FALSE(text.contains(QStringLiteral("「"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("选择"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(m.mustHave))) << text.toStdString();
    }
}

} // namespace
