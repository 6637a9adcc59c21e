/*
 * Wraps the platform-specific steps of an update: tidying a macOS bundle with dot_clean, and
 * starting and killing a Unix process group whose id is its first process's id.
 */
#include "app/services/updateplatform.h"

#include <QProcess>

#ifdef Q_OS_UNIX
#include <csignal>

#include <sys/types.h>
#include <unistd.h>
#endif

bool adjustInstalledBundle(const QString& bundleContentsFolder)
{
#ifdef Q_OS_MACOS
    return QProcess::execute(QStringLiteral("dot_clean"), {bundleContentsFolder}) == 0;
#else
    Q_UNUSED(bundleContentsFolder);
    return true;
#endif
}

void useOwnProcessGroup(QProcess& process)
{
#ifdef Q_OS_UNIX
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#else
    Q_UNUSED(process);
#endif
}

void endProcessGroup(qint64 leader)
{
#ifdef Q_OS_UNIX
    // A negative argument makes kill() signal a whole group. A leader of 0 would hit the program's
    // own group and 1 every process it may signal, hence the bound.
    if (leader > 1)
        ::kill(-pid_t(leader), SIGKILL);
#else
    Q_UNUSED(leader);
#endif
}
