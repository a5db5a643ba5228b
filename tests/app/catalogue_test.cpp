// Every Chinese text in src/ is in the English catalogue with a finished
// translation, apart from the few that must stay as they are.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

const QString kRoot = QStringLiteral(MURMELO_SOURCE_DIR);

struct Literal {
    QString text;
    QString statement; // the code from the statement's start up to the literal
    int line = 0;
};

QString unescape(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('\\') || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const QChar c = s[++i];
        out += c == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
               : c == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                                       : c;
    }
    return out;
}

/// The string literals of a C++ file, adjacent ones joined as the compiler
/// joins them; comments and character literals skipped.
std::vector<Literal> literals(const QString& code) {
    std::vector<Literal> found;
    qsizetype statementStart = 0;
    qsizetype lastLiteralEnd = -1;
    int line = 1;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        const QChar next = i + 1 < code.size() ? code[i + 1] : QChar();
        if (c == QLatin1Char('\n')) {
            ++line;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            while (i < code.size() && code[i] != QLatin1Char('\n'))
                ++i;
            --i;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = code.indexOf(QLatin1String("*/"), i + 2);
            line += int(code.mid(i, end - i).count(QLatin1Char('\n')));
            i = end + 1;
        } else if (c == QLatin1Char('\'')) {
            for (++i; i < code.size() && code[i] != QLatin1Char('\''); ++i)
                if (code[i] == QLatin1Char('\\'))
                    ++i;
        } else if (c == QLatin1Char('"')) {
            const qsizetype begin = i + 1;
            for (++i; i < code.size() && code[i] != QLatin1Char('"'); ++i)
                if (code[i] == QLatin1Char('\\'))
                    ++i;
            const QString text = unescape(code.mid(begin, i - begin));
            const bool adjacent =
                lastLiteralEnd >= 0 &&
                code.mid(lastLiteralEnd, begin - 1 - lastLiteralEnd).trimmed().isEmpty();
            if (adjacent && !found.empty())
                found.back().text += text;
            else
                found.push_back({text, code.mid(statementStart, begin - statementStart), line});
            lastLiteralEnd = i + 1;
        } else if (c == QLatin1Char(';') || c == QLatin1Char('{') || c == QLatin1Char('}')) {
            statementStart = i + 1;
        }
    }
    return found;
}

/// Source texts of the catalogue whose translation is finished and not empty.
QSet<QString> translatedSources(const QString& tsFile) {
    QFile file(tsFile);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << tsFile.toStdString();
    QXmlStreamReader xml(&file);
    QSet<QString> done;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const bool finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            if (finished && !xml.readElementText().isEmpty())
                done.insert(source);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return done;
}

bool isChinese(const QString& s) {
    static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}\\x{3000}-\\x{303f}"
                                                       "\\x{ff00}-\\x{ffef}]"));
    return s.contains(han);
}

/// Texts that stay Chinese in every language: the parts of recording file
/// names that stored files and peers rely on, the sound-server stream names,
/// the version line written only to the developers' log, and a word of the
/// sound server's own (localized) error texts.
bool exempt(const QString& file, const Literal& l) {
    static const QSet<QString> kept{
        QStringLiteral("-系统"),          QStringLiteral("-麦克风"),
        QStringLiteral("-合成"),          QStringLiteral("Murmelo 录音"),
        QStringLiteral("Murmelo 麦克风"), QStringLiteral("Murmelo 静音输出"),
        QStringLiteral("拒绝"),
    };
    if (kept.contains(l.text))
        return true;
    if (file == QLatin1String("src/ui/appversion.cpp"))
        return true;
    // The log is for developers: its lines stay as they are.
    return l.statement.contains(QLatin1String("Log::write"));
}

TEST(Catalogue, EveryChineseTextInTheCodeHasAnEnglishTranslation) {
    const QSet<QString> translated =
        translatedSources(kRoot + QStringLiteral("/translations/murmelo_en.ts"));
    ASSERT_GT(translated.size(), 100);
    QStringList missing;
    int checked = 0;
    QDirIterator it(kRoot + QStringLiteral("/src"),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(kRoot.size() + 1);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        for (const Literal& l : literals(QString::fromUtf8(file.readAll()))) {
            if (!isChinese(l.text) || exempt(relative, l))
                continue;
            ++checked;
            if (!translated.contains(l.text))
                missing << QStringLiteral("%1:%2: %3").arg(relative).arg(l.line).arg(l.text);
        }
    }
    EXPECT_GT(checked, 150);
    EXPECT_TRUE(missing.isEmpty()) << "Not in translations/murmelo_en.ts with a finished "
                                      "translation (wrap in tr() and run update_translations):\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

TEST(Catalogue, TheScanFindsJoinedLiteralsAndSkipsComments) {
    const auto found =
        literals(QStringLiteral("// \"注释\"\nf(tr(\"第一\"\n   \"第二\\n\"), 'x', '\"');\n"
                                "/* \"也是注释\" */ Log::write(a +\n \"日志\");"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].text, QStringLiteral("第一第二\n"));
    EXPECT_EQ(found[0].line, 2);
    EXPECT_EQ(found[1].text, QStringLiteral("日志"));
    EXPECT_TRUE(found[1].statement.contains(QLatin1String("Log::write")));
}

} // namespace
