#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

class LoggingHandler;

// The options with which a restarted or newly started instance inherits this
// run's settings file and log file: "--settings" with the settings file in use,
// then "--logfile" with the log file's absolute path when one is written.
// Hand the list to QProcess as an argument list.
QStringList getRestartArgs(LoggingHandler& loggingHandler);

// The same arguments as one text, each in double quotes and separated by
// spaces. For display only: quotes inside an argument are not escaped, so the
// text must never be handed to a shell or split back into arguments.
QString getRestartArgsString(LoggingHandler& loggingHandler);

// The running executable and the folder that holds it.
QString getApplicationFilePath();
QDir getApplicationDir();
