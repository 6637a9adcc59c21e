#pragma once

#include "benchmarks/benchutil_measure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>

// One run of the program (today's or a previous build's) in a process of its
// own, from its start to its exit.
struct ProgramRun
{
    bool ran = false;
    double seconds = -1;
    // The highest resident size seen in /proc while it ran.
    qint64 sampledPeak = -1;
    // The kernel's account of the whole process's maximum resident size,
    // what a system monitor shows at the worst moment; -1 without
    // /usr/bin/time.
    qint64 maxResident = -1;
};

// GNU time (package "time") runs the program for us: the kernel's maximum
// resident size of a child counts the memory of the process that forked it,
// as it was when it forked, and a benchmark holding photos would lend the
// program its own size. time is small, so what it lends is below a
// megabyte.
inline const QString& timeProgram()
{
    static const QString path = QFileInfo(QStringLiteral("/usr/bin/time")).isExecutable()
                                    ? QStringLiteral("/usr/bin/time")
                                    : QString();
    return path;
}

// The first child of a process, as soon as it has one, while `parent` runs;
// empty once it has ended without one.
inline QString firstChild(QProcess& parent)
{
    const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(parent.processId());
    for (;;) {
        QFile file(children);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray first = file.readAll().simplified().split(' ').value(0);
        if (!first.isEmpty())
            return QString::fromLatin1(first);
        if (parent.waitForFinished(1))
            return QString();
    }
}

// Runs `program` offscreen with its settings, data and caches in `home`,
// its output thrown away and its errors shown.
inline ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& home)
{
    ProgramRun run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), QDir(home).filePath(QString::fromLatin1(variable)));
    QTemporaryFile report;
    const bool timed = !timeProgram().isEmpty() && report.open();
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    if (timed) {
        process.start(timeProgram(), QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"),
                                                 report.fileName(), program}
                                         + arguments);
    } else {
        process.start(program, arguments);
    }
    if (!process.waitForStarted(-1)) {
        std::printf("%s did not start\n", qPrintable(program));
        return run;
    }
    std::unique_ptr<PeakSampler> peak;
    const QString measured = timed ? firstChild(process) : QString::number(process.processId());
    if (!measured.isEmpty())
        peak = std::make_unique<PeakSampler>(measured);
    process.waitForFinished(-1);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    if (peak)
        run.sampledPeak = peak->stop();
    run.ran = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!run.ran) {
        std::printf("%s failed (exit code %d)\n", qPrintable(program), process.exitCode());
        return run;
    }
    if (timed) {
        // GNU time gives kilobytes, on the last line of its report.
        const QByteArray kilobytes = report.readAll().trimmed().split('\n').last();
        bool isNumber = false;
        const qint64 value = kilobytes.toLongLong(&isNumber);
        if (isNumber)
            run.maxResident = value * 1024;
    }
    return run;
}

// A program's path given by "--baseline PROGRAM" among the arguments, taken
// out of them; empty without one.
inline QString takeBaseline(QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--baseline"));
    if (at < 0 || at + 1 >= arguments.size())
        return QString();
    const QString program = QFileInfo(arguments.at(at + 1)).absoluteFilePath();
    arguments.remove(at, 2);
    return program;
}
