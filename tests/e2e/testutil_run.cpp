/*
 * Gives tests a private set of folders, launches the built program inside them and decodes the
 * files it leaves behind. The constructor lays out the folders, and both ways of launching go
 * through prepare(), which points the child's environment at them, so runs of one runner share
 * settings and stores. The free functions form a chain: header fields read from a scene file's
 * bytes let the embedded database be rebuilt, and the SQLite helpers query that database once it
 * is on disk.
 */
#include "testutil_run.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <csignal>
#include <sys/resource.h>

ProgramRunner::ProgramRunner()
{
    // Must come before the settings are written: opening a QFile for writing does not create
    // missing parent folders.
    for (const char* folder : {"config/Mirabo", "data", "cache", "runtime", "work"})
        QDir(dir.path()).mkpath(QString::fromLatin1(folder));
    // The XDG convention wants the runtime folder accessible to its owner alone.
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile settings(dir.filePath(QStringLiteral("config/Mirabo/Mirabo.ini")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("[Analytics_Settings]\nAllowAnalytics=false\n[General%20Settings]\nCheckForUpdates=false\n");
}

// Destroying the QTemporaryDir deletes the whole tree, so processes handed out by start() should
// have ended by then.
ProgramRunner::~ProgramRunner() = default;

QString ProgramRunner::programPath()
{
    const QString path = QStringLiteral(MIRABO_BINARY_DIR "/bin/mirabo");
    return QFileInfo(path).isExecutable() ? path : QString();
}

QString ProgramRunner::path(const QString& name) const
{
    return dir.filePath(QStringLiteral("work/") + name);
}

QByteArray ProgramRunner::read(const QString& name) const
{
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ProgramRunner::write(const QString& name, const QByteArray& data) const
{
    QFile file(path(name));
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QString ProgramRunner::tempRoot() const
{
    // Has to match the XDG_DATA_HOME set in prepare().
    return dir.filePath(QStringLiteral("data/Mirabo"));
}

void ProgramRunner::prepare(QProcess& process, const QStringList& arguments, const Options& options) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    // TMPDIR stays the caller's: the local server's socket lives there, and
    // a deeper folder would pass the length a socket path may have.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.filePath(QStringLiteral("work")));
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (options.fileSizeLimit >= 0) {
        const rlim_t limit = rlim_t(options.fileSizeLimit);
        // Runs in the child between fork and exec. Both the ignored signal and the limit survive
        // exec, so they also reach a program launched through a wrapper.
        process.setChildProcessModifier([limit] {
            // A write past the limit then fails with EFBIG instead of the
            // signal ending the program.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
    }
    if (options.wrapper.isEmpty()) {
        process.setProgram(programPath());
        process.setArguments(arguments);
    } else {
        process.setProgram(options.wrapper.first());
        // With wrapper {"w", "-x"} and arguments {"-c", "exit"} the command line is: w -x
        // <program> -c exit.
        process.setArguments(options.wrapper.mid(1) + QStringList{programPath()} + arguments);
    }
}

ProgramRunner::Result ProgramRunner::run(const QStringList& arguments) const
{
    return run(arguments, Options());
}

ProgramRunner::Result ProgramRunner::run(const QStringList& arguments, const Options& options) const
{
    QProcess process;
    prepare(process, arguments, options);
    process.start();

    Result result;
    // Also false when the program could not be started; the result then keeps its defaults,
    // finished false and exitCode -1.
    if (!process.waitForFinished(options.timeoutMs)) {
        process.kill();
        process.waitForFinished();
    } else {
        result.finished = process.exitStatus() == QProcess::NormalExit;
        // Meaningful only when finished is true, since a crashed process has no exit code of its
        // own.
        result.exitCode = process.exitCode();
    }
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

std::unique_ptr<QProcess> ProgramRunner::start(const QStringList& arguments) const
{
    return start(arguments, Options());
}

std::unique_ptr<QProcess> ProgramRunner::start(const QStringList& arguments, const Options& options) const
{
    auto process = std::make_unique<QProcess>();
    prepare(*process, arguments, options);
    process->start();
    return process;
}

SceneFileHeader readSceneFileHeader(const QByteArray& file)
{
    SceneFileHeader header;
    QDataStream stream(file);
    stream.setVersion(QDataStream::Qt_5_13);
    // The read order is the file layout. A QString takes 4 length bytes plus 2 per character, so
    // version "2.1" takes 10, the counts 4, the offset 8, program version "2.0.3" 14 and a
    // 32-digit checksum 68: hashStart is 104.
    stream >> header.formatVersion >> header.itemCount >> header.imageCount >> header.offset
        >> header.programVersion >> header.checksum;
    header.hashStart = stream.device()->pos();
    stream >> header.thumbnail;
    header.dataStart = stream.device()->pos();
    // The stream's error status is sticky, so one check here covers all the reads above; a short
    // or empty file ends up unreadable.
    header.readable = stream.status() == QDataStream::Ok;
    return header;
}

QByteArray filledPng(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QStringList commandArguments(const QStringList& commands)
{
    // {"load;a.png", "exit"} becomes -c load;a.png -c exit.
    QStringList arguments;
    for (const QString& command : commands)
        arguments << QStringLiteral("-c") << command;
    return arguments;
}

QStringList autoSaveNames(const ProgramRunner& runner)
{
    return QDir(runner.tempRoot()).entryList({QStringLiteral("*_AutoSave.mrb")}, QDir::Files);
}

QByteArray restoreSceneDatabase(const QByteArray& file, const SceneFileHeader& header)
{
    // The moved block is exactly as long as the header and ends the file, so the two lengths must
    // add up to the file size.
    if (!header.readable || header.offset < header.dataStart || header.offset + header.dataStart != file.size())
        return QByteArray();
    // With dataStart 300 and a file of 5300 bytes, offset is 5000: the first 5000 bytes are kept,
    // and bytes 5000 to 5299 replace the header at the front.
    QByteArray database = file.left(header.offset);
    database.replace(0, header.dataStart, file.mid(header.offset, header.dataStart));
    return database;
}

namespace {

// The first column of every row the query returns; empty when the database
// cannot be read.
QList<QVariant> databaseColumn(const QString& databasePath, const QString& statement)
{
    QList<QVariant> values;
    // A unique name keeps this connection from replacing another one in the process.
    const QString connection = QUuid::createUuid().toString();
    {
        // The inner scope destroys the query and the database handle before removeDatabase(),
        // which requires that nothing still uses the connection.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(databasePath);
        // Read-only, so a missing file fails to open instead of being created empty. Connect
        // options take effect only when set before open().
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (database.open()) {
            QSqlQuery query(database);
            if (query.exec(statement)) {
                while (query.next())
                    values.append(query.value(0));
            }
            database.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return values;
}

} // namespace

QList<QByteArray> databaseImageData(const QString& databasePath)
{
    QList<QByteArray> images;
    for (const QVariant& value : databaseColumn(databasePath, QStringLiteral("SELECT data FROM images ORDER BY id")))
        images.append(value.toByteArray());
    return images;
}

int databaseItemCount(const QString& databasePath)
{
    // COUNT(*) yields one row even for an empty table, so an empty list can only mean failure and
    // falls back to -1.
    return databaseColumn(databasePath, QStringLiteral("SELECT COUNT(*) FROM items")).value(0, -1).toInt();
}
