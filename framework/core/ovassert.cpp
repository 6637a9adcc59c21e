/*
 * Reports a failed assertion as a critical log record and then through an optional hook; text and
 * hook call are separate functions because a message handler, unable to log through itself, needs
 * them singly.
 */
#include "framework/core/ovassert.h"

OvAssertCallback ovassertCallback = nullptr;

namespace ovassert {

QString recordText(const char* function, const char* condition, const QString& message)
{
    return QString::fromUtf8(function) + QStringLiteral(": Assert (") + QString::fromUtf8(condition)
           + QStringLiteral("): \"") + message + QLatin1Char('"');
}

void callHook(const char* condition, const QString& message)
{
    if (ovassertCallback)
        ovassertCallback(QStringLiteral("Assert (") + QString::fromUtf8(condition)
                         + QStringLiteral("): ") + message);
}

void fail(const char* function, const char* condition, const QString& message)
{
    // Without noquote the stream would wrap the text in quotes and escape those it contains.
    QMessageLogger().critical().noquote() << recordText(function, condition, message);
    callHook(condition, message);
}

void logFunctionName(const char* function)
{
    QMessageLogger().debug().nospace() << function << "(): ";
}

} // namespace ovassert
