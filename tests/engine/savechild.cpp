// One save in a process of its own, for the tests of saves that run at the
// same moment: savechild FOLDER FORMAT MODE STAMP saves half a second of a
// tone (and a microphone tone) with the real encoders and prints every file
// the save reports, one per line.

#include "save/journalsave.h"

#include <QString>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace murmelo;

namespace {

PcmBuffer tone(double hz) {
    std::vector<std::int16_t> s(24000 * 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(8000 * std::sin(double(i / 2) * hz * 2 * M_PI / 48000));
    PcmBuffer b;
    b.append(s);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    const auto format = outputformat::fromRaw(argv[2]);
    const auto mode = micmode::fromRaw(argv[3]);
    if (!format || !mode)
        return 2;
    const PcmBuffer system = tone(440);
    const PcmBuffer mic = tone(880);
    SaveJob job;
    job.system = system.view();
    job.mic = mic.view();
    job.destFolder = QString::fromLocal8Bit(argv[1]);
    job.format = *format;
    job.micMode = *mode;
    const SaveOutcome out = JournalSave::inMemory(job)->finish(QString::fromLocal8Bit(argv[4]));
    for (const QString& f : out.files)
        std::printf("%s\n", f.toLocal8Bit().constData());
    return out.kind == SaveOutcome::Kind::saved ? 0 : 1;
}
