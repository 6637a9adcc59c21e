#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

// Resident memory of this process (or of the one with the given id) from
// /proc, in bytes: the current figure ("VmRSS") or the peak since the start
// or the last resetPeakMemory ("VmHWM"); -1 where /proc does not tell.
inline qint64 processMemory(const char* field, const QString& process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

inline qint64 residentMemory()
{
    return processMemory("VmRSS");
}

inline qint64 peakMemory()
{
    return processMemory("VmHWM");
}

// Starts a new peak at the current resident size, so that a step's own peak
// can be read afterwards; false where the kernel does not offer it.
inline bool resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The highest resident size of a process (this one by default) while it
// lives: read from /proc every millisecond on a thread of its own, until
// stop(). The kernel's high-water mark alone misses most of an import's
// peak: it is brought up to date only when memory is unmapped, and memory
// pools and the allocator give pictures back with madvise instead, which
// leaves the mark where it was. The mark is read too, for whatever came
// between two readings. -1 where /proc does not tell.
class PeakSampler
{
public:
    explicit PeakSampler(const QString& process = QStringLiteral("self"))
        : process(process)
    {
        highest = sample();
        sampler = std::thread([this] {
            while (!stopping.load()) {
                highest = std::max(highest.load(), sample());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    ~PeakSampler() { stop(); }

    PeakSampler(const PeakSampler&) = delete;
    PeakSampler& operator=(const PeakSampler&) = delete;

    // The highest size seen; later calls give the same.
    qint64 stop()
    {
        if (sampler.joinable()) {
            stopping = true;
            sampler.join();
            highest = std::max(highest.load(), sample());
        }
        return highest.load();
    }

private:
    qint64 sample() const { return std::max(processMemory("VmRSS", process), processMemory("VmHWM", process)); }

    const QString process;
    std::atomic<bool> stopping{false};
    std::atomic<qint64> highest{-1};
    std::thread sampler;
};

// Seconds `djpeg` takes to decode every file, `processes` of them running at
// once (as many as a pool has workers); -1 when djpeg is not installed
// (package libjpeg-turbo-progs) or a run fails.
inline double djpegInParallel(const QStringList& paths, int processes)
{
    const QString djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    if (djpeg.isEmpty())
        return -1;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> runners;
    for (int i = 0; i < std::max(1, processes); ++i) {
        runners.emplace_back([&] {
            for (int index; (index = next++) < paths.size();) {
                QProcess process;
                process.setStandardOutputFile(QProcess::nullDevice());
                process.start(djpeg, {paths.at(index)});
                if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
                    || process.exitCode() != 0)
                    failed = true;
            }
        });
    }
    for (std::thread& runner : runners)
        runner.join();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return failed ? -1 : seconds;
}

// The runs of one side of a comparison. On a shared machine other work can
// only slow a run down, never speed it up, so the best (lowest) run is the
// figure; the spread, how far the worst run lies above it, says how much the
// load moved them. A failed run (a negative value) counts as none.
class Runs
{
public:
    void add(double value)
    {
        if (value >= 0)
            values.push_back(value);
    }

    int count() const { return int(values.size()); }
    double best() const { return values.empty() ? -1 : *std::min_element(values.begin(), values.end()); }
    double worst() const { return values.empty() ? -1 : *std::max_element(values.begin(), values.end()); }
    // The worst run over the best, less one: 0.12 when the worst took 12 %
    // longer.
    double spread() const { return best() > 0 ? worst() / best() - 1 : 0; }

    // "1.234 s (best of 3, worst +12 %)", the values multiplied by `scale`.
    QByteArray text(const char* unit = "s", double scale = 1, int decimals = 3) const
    {
        if (values.empty())
            return QByteArrayLiteral("(no run)");
        return QByteArray::number(best() * scale, 'f', decimals) + ' ' + unit + " (best of "
               + QByteArray::number(count()) + ", worst +" + QByteArray::number(spread() * 100, 'f', 0) + " %)";
    }

private:
    std::vector<double> values;
};

// The ratio of two sides' best runs, -1 where either has none.
inline double bestRatio(const Runs& measured, const Runs& reference)
{
    return measured.best() > 0 && reference.best() > 0 ? measured.best() / reference.best() : -1;
}

// The ratios of the rounds, each round running both sides one after the
// other: their range shows how far a single run's ratio could be trusted.
class Ratios
{
public:
    void add(double measured, double reference)
    {
        if (measured > 0 && reference > 0)
            ratios.add(measured / reference);
    }

    // "from 1.21 to 1.40 over 3 rounds"
    QByteArray text() const
    {
        if (ratios.count() == 0)
            return QByteArrayLiteral("no round");
        return "from " + QByteArray::number(ratios.best(), 'f', 2) + " to " + QByteArray::number(ratios.worst(), 'f', 2)
               + " over " + QByteArray::number(ratios.count()) + " rounds";
    }

private:
    Runs ratios;
};

// The machine's load averages (1, 5 and 15 minutes) as /proc/loadavg gives
// them, to print beside figures measured on a shared machine.
inline QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("unknown");
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    return fields.size() >= 3 ? fields.at(0) + ' ' + fields.at(1) + ' ' + fields.at(2) : QByteArray("unknown");
}

// The number of rounds a benchmark alternates its sides over: at least three.
constexpr int MinimumRounds = 3;
