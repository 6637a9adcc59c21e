// Start-up cost of the program against a minimal widgets program
// (bench_startup_minimal, built beside this one), in the same run:
//  - `mirabo -c exit`: CPU time (user + system, from the kernel's account of
//    the finished child) and wall time until it has ended;
//  - the first shown window of a plain start: wall time from the start of
//    the process to the first flush of a top-level window to the screen,
//    which both programs report through Qt's "qt.widgets.painting" logging
//    category (on only for these runs); the program is then stopped with
//    SIGTERM, as a logout would.
// Under the offscreen platform always, and on X when DISPLAY is set. Each
// figure is the median of several runs; every run has a fresh, empty home.
//
// Usage: bench_startup [runs, default 7]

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

double median(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
    double cpuMs;
    double wallMs;
    double firstWindowMs;
};

Figures measure(const char* program, const std::vector<const char*>& exitArguments, const QByteArray& platform,
                int runs)
{
    std::vector<double> cpu, wall, window;
    for (int i = 0; i < runs; ++i) {
        const Run run = runOnce(program, exitArguments, platform, false);
        cpu.push_back(run.cpuMs);
        wall.push_back(run.wallMs);
        window.push_back(runOnce(program, {}, platform, true).firstWindowMs);
    }
    return {median(cpu), median(wall), median(window)};
}

double ratio(double value, double reference)
{
    return value > 0 && reference > 0 ? value / reference : -1;
}

void report(const QByteArray& platform, int runs)
{
    // Alternating would spread a burst of load over both; a warm-up run
    // each first brings their libraries into the page cache.
    runOnce(MINIMAL_PATH, {}, platform, false);
    runOnce(MIRABO_PATH, {"-c", "exit"}, platform, false);
    const Figures minimal = measure(MINIMAL_PATH, {}, platform, runs);
    const Figures mirabo = measure(MIRABO_PATH, {"-c", "exit"}, platform, runs);
    std::printf("%s (median of %d runs):\n", platform.constData(), runs);
    std::printf("  minimal program: %.0f ms CPU, %.0f ms wall, first window at %.0f ms\n", minimal.cpuMs,
                minimal.wallMs, minimal.firstWindowMs);
    std::printf("  mirabo:          %.0f ms CPU, %.0f ms wall (-c exit), first window at %.0f ms\n", mirabo.cpuMs,
                mirabo.wallMs, mirabo.firstWindowMs);
    std::printf("  ratio: CPU %.2f, wall %.2f, first window %.2f\n", ratio(mirabo.cpuMs, minimal.cpuMs),
                ratio(mirabo.wallMs, minimal.wallMs), ratio(mirabo.firstWindowMs, minimal.firstWindowMs));
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 7);
    report("offscreen", runs);
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        report("xcb", runs);
    return 0;
}
