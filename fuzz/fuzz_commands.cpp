// The text of -c commands ("exportScene;out.png;1000"), one a line, parsed
// and run by the command-line executor over commands declared as the
// program declares its own (lists, numbers, flags, texts, optional and
// required), whose bodies only keep the values they are given: each must get
// exactly one value per argument, of the argument's type.

#include "fuzz/fuzzsupport.h"

#include "app/loaders/commandlineexecutor.h"

#include <QEventLoop>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

CommandLineExecutor* executor = nullptr;

CommandLineExecutor::CommandArg arg(const QVariant& value, int optional = 1)
{
    CommandLineExecutor::CommandArg argument;
    argument.defaultValue = value;
    argument.name = QStringLiteral("argument");
    argument.optional = optional;
    return argument;
}

void declare(const QString& name, const QList<CommandLineExecutor::CommandArg>& args)
{
    CommandLineExecutor::Command command;
    command.description = name;
    command.args = args;
    command.function = [args](const QList<QVariant>& values) {
        if (values.size() != args.size())
            std::abort();
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (values.at(i).metaType() != args.at(i).defaultValue.metaType())
                std::abort();
        }
    };
    executor->registerCommand(name, command);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_commands");
    executor = new CommandLineExecutor();
    declare(QStringLiteral("load"), {arg(QStringList(), 0), arg(0.0), arg(0.0)});
    declare(QStringLiteral("save"), {arg(QString(), 0)});
    declare(QStringLiteral("exportScene"),
            {arg(QString(), 0), arg(-1), arg(-1), arg(true), arg(true), arg(true)});
    declare(QStringLiteral("exportImages"), {arg(QString(), 0), arg(true), arg(QString())});
    declare(QStringLiteral("clearScene"), {});
    declare(QStringLiteral("exit"), {arg(0)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QEventLoop loop;
    bool done = false;
    const QMetaObject::Connection connection = QObject::connect(executor, &CommandLineExecutor::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    executor->executeCommandLine(text.split(QLatin1Char('\n')));
    if (!done)
        loop.exec();
    QObject::disconnect(connection);
    return 0;
}
