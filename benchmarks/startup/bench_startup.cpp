// Start-up cost of the program against a minimal widgets program
// (bench_startup_minimal, built beside this one), in the same run:
//  - `mirabo -c exit`: CPU time (user + system, from the kernel's account of
//    the finished child) and wall time until it has ended;
//  - the first shown window of a plain start: wall time from the start of
//    the process to the first flush of a top-level window to the screen,
//    which both programs report through Qt's "qt.widgets.painting" logging
//    category (on only for these runs); the program is then stopped with
//    SIGTERM, as a logout would.
// Under the offscreen platform always, and on X when DISPLAY is set. The two
// programs run in turn, round after round (which of them goes first changes
// each round), so that a burst of load on the shared machine falls on both;
// each figure is the best of the rounds, printed with the spread of its runs
// and the range of the rounds' ratios. Every run has a fresh, empty home.
//
// Usage: bench_startup [rounds, default 5, at least 3]

#include "benchmarks/benchutil_measure.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Run
{
    double cpuMs = -1;
    double wallMs = -1;
    double firstWindowMs = -1;
};

double milliseconds(const timeval& time)
{
    return time.tv_sec * 1e3 + time.tv_usec / 1e3;
}

// Runs the program with a fresh home on the platform given, reading its
// output until it ends; the first line that tells of a top-level flush
// marks the first shown window.
Run runOnce(const char* program, const std::vector<const char*>& arguments, const QByteArray& platform,
            bool untilFirstWindow)
{
    Run run;
    QTemporaryDir home;
    std::vector<QByteArray> environment;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        if (text.startsWith("QT_QPA_PLATFORM=") || text.startsWith("QT_LOGGING_RULES=") || text.startsWith("HOME=")
            || text.startsWith("XDG_"))
            continue;
        environment.push_back(text);
    }
    const QByteArray root = QFile::encodeName(home.path());
    environment.push_back("QT_QPA_PLATFORM=" + platform);
    if (untilFirstWindow)
        environment.push_back("QT_LOGGING_RULES=qt.widgets.painting.info=true");
    environment.push_back("HOME=" + root);
    environment.push_back("XDG_CONFIG_HOME=" + root + "/config");
    environment.push_back("XDG_DATA_HOME=" + root + "/data");
    environment.push_back("XDG_CACHE_HOME=" + root + "/cache");
    environment.push_back("XDG_RUNTIME_DIR=" + root + "/run");
    QDir(home.path()).mkpath(QStringLiteral("run"));
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const char* argument : arguments)
        argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);

    int pipes[2];
    if (pipe(pipes) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    posix_spawn_file_actions_addclose(&actions, pipes[1]);

    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program, std::strerror(spawned));
        close(pipes[0]);
        return run;
    }
    QByteArray output;
    char buffer[4096];
    // A program that hangs is ended after a minute, so that the run does.
    bool killed = false;
    for (;;) {
        pollfd readable{pipes[0], POLLIN, 0};
        if (poll(&readable, 1, 1000) == 0) {
            if (!killed && clock.elapsed() > 60000) {
                std::fprintf(stderr, "%s did not end in time\n", program);
                kill(pid, SIGKILL);
                killed = true;
            }
            continue;
        }
        const ssize_t got = read(pipes[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, got);
        if (untilFirstWindow && run.firstWindowMs < 0 && output.contains("Flushing top level")) {
            run.firstWindowMs = clock.nsecsElapsed() / 1e6;
            kill(pid, SIGTERM);
        }
    }
    close(pipes[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wallMs = clock.nsecsElapsed() / 1e6;
    run.cpuMs = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
    if (!untilFirstWindow && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        std::fprintf(stderr, "%s ended with status %d:\n%s\n", program, status, output.right(2000).constData());
        run.cpuMs = run.wallMs = -1;
    }
    return run;
}

struct Figures
{
    Runs cpuMs;
    Runs wallMs;
    Runs firstWindowMs;
};

struct Program
{
    const char* path;
    std::vector<const char*> exitArguments;
    Figures figures;
};

// One exit run and one first-window run of the program; their figures are
// also returned, for the round's ratios.
Run runRound(Program& program, const QByteArray& platform)
{
    Run run = runOnce(program.path, program.exitArguments, platform, false);
    run.firstWindowMs = runOnce(program.path, {}, platform, true).firstWindowMs;
    program.figures.cpuMs.add(run.cpuMs);
    program.figures.wallMs.add(run.wallMs);
    program.figures.firstWindowMs.add(run.firstWindowMs);
    return run;
}

void report(const QByteArray& platform, int rounds)
{
    Program minimal{MINIMAL_PATH, {}, {}};
    Program mirabo{MIRABO_PATH, {"-c", "exit"}, {}};
    // A warm-up run each first brings their libraries into the page cache.
    runOnce(minimal.path, minimal.exitArguments, platform, false);
    runOnce(mirabo.path, mirabo.exitArguments, platform, false);
    const QByteArray loadBefore = loadAverage();
    Ratios cpuRatios, windowRatios;
    for (int round = 0; round < rounds; ++round) {
        Run ours, reference;
        if (round % 2) {
            ours = runRound(mirabo, platform);
            reference = runRound(minimal, platform);
        } else {
            reference = runRound(minimal, platform);
            ours = runRound(mirabo, platform);
        }
        cpuRatios.add(ours.cpuMs, reference.cpuMs);
        windowRatios.add(ours.firstWindowMs, reference.firstWindowMs);
    }
    const Figures& m = minimal.figures;
    const Figures& p = mirabo.figures;
    std::printf("%s, %d rounds, load average %s before, %s after:\n", platform.constData(), rounds,
                loadBefore.constData(), loadAverage().constData());
    std::printf("  minimal program: CPU %s, wall %s, first window at %s\n", m.cpuMs.text("ms", 1, 0).constData(),
                m.wallMs.text("ms", 1, 0).constData(), m.firstWindowMs.text("ms", 1, 0).constData());
    std::printf("  mirabo -c exit:  CPU %s, wall %s\n", p.cpuMs.text("ms", 1, 0).constData(),
                p.wallMs.text("ms", 1, 0).constData());
    std::printf("  mirabo:          first window at %s\n", p.firstWindowMs.text("ms", 1, 0).constData());
    std::printf("  ratio of the best runs: CPU %.2f (target <= 2.0; rounds %s), wall %.2f, first window %.2f "
                "(target <= 1.5; rounds %s)\n",
                bestRatio(p.cpuMs, m.cpuMs), cpuRatios.text().constData(), bestRatio(p.wallMs, m.wallMs),
                bestRatio(p.firstWindowMs, m.firstWindowMs), windowRatios.text().constData());
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = std::max(MinimumRounds, argc > 1 ? std::atoi(argv[1]) : 5);
    report("offscreen", rounds);
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        report("xcb", rounds);
    return 0;
}
