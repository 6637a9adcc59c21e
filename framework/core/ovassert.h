#pragma once

#include <QDebug>
#include <QString>

// Hook that receives the text of every failed assertion ("Assert (cond): msg");
// null until crash reporting installs itself.
using OvAssertCallback = void (*)(const QString&);
extern OvAssertCallback ovassertCallback;

namespace ovassert {
// Logs the critical assertion record and calls the hook.
void fail(const char* function, const char* condition, const QString& message);
// The text of the critical record: function: Assert (condition): "message".
QString recordText(const char* function, const char* condition, const QString& message);
// Passes "Assert (condition): message" to ovassertCallback when it is set.
void callHook(const char* condition, const QString& message);
// Writes the first record of the failure convention: a debug record with the
// function name and "(): " (kept only with debug logging on).
void logFunctionName(const char* function);
} // namespace ovassert

// An assertion that logs and continues: it never aborts, throws or returns.
#define OV_ASSERT(condition, message)                                                   \
    do {                                                                                \
        if (!(condition))                                                               \
            ::ovassert::fail(__func__, #condition, QString(message));                   \
    } while (false)

// A failure that is only logged: the function name as a debug record, then the
// message as a warning or critical record with spaces and quoting off.
#define OV_LOG_FAILURE_WARNING(message)                                                 \
    do {                                                                                \
        ::ovassert::logFunctionName(__func__);                                          \
        QMessageLogger().warning().nospace().noquote() << QString(message);             \
    } while (false)

#define OV_LOG_FAILURE_CRITICAL(message)                                                \
    do {                                                                                \
        ::ovassert::logFunctionName(__func__);                                          \
        QMessageLogger().critical().nospace().noquote() << QString(message);            \
    } while (false)

// Stream forms of the same convention, for messages made of several parts:
//   OV_FAILURE_WARNING() << "Failed opening" << path;
// (the stream has spaces and quoting off; add separators yourself).
#define OV_FAILURE_WARNING()                                                            \
    (::ovassert::logFunctionName(__func__), QMessageLogger().warning().nospace().noquote())
#define OV_FAILURE_CRITICAL()                                                           \
    (::ovassert::logFunctionName(__func__), QMessageLogger().critical().nospace().noquote())
