#include "framework/core/restartargs.h"

#include "framework/core/logginghandler.h"
#include "framework/core/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

QStringList getRestartArgs(LoggingHandler& loggingHandler)
{
    // The file a default Settings object opens is exactly the one this run
    // uses, override and INI folder included.
    QStringList args{QStringLiteral("--settings"), Settings().fileName()};
    if (QFile* logFile = loggingHandler.file())
        args << QStringLiteral("--logfile") << QFileInfo(*logFile).absoluteFilePath();
    return args;
}

QString getRestartArgsString(LoggingHandler& loggingHandler)
{
    QStringList quoted;
    for (const QString& arg : getRestartArgs(loggingHandler))
        quoted << QLatin1Char('"') + arg + QLatin1Char('"');
    return quoted.join(QLatin1Char(' '));
}

QString getApplicationFilePath()
{
    return QCoreApplication::applicationFilePath();
}

QDir getApplicationDir()
{
    return QDir(QCoreApplication::applicationDirPath());
}
