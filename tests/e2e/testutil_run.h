#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

// Runs the built program as a script would: in a home, temporary folder and
// working folder of its own, whose settings already hold the usage-statistics
// answer so that nothing waits for a user. Relative paths in commands are
// files of the working folder.
class ProgramRunner
{
public:
    ProgramRunner();
    ~ProgramRunner();

    struct Result
    {
        // False when the run timed out or crashed.
        bool finished = false;
        int exitCode = -1;
        // Standard output and standard error together.
        QString output;
    };

    struct Options
    {
        int timeoutMs = 120000;
        // Bytes any file the program writes may reach (RLIMIT_FSIZE);
        // negative: no limit. Writing past it fails instead of killing.
        qint64 fileSizeLimit = -1;
        // A program and its arguments that runs the program (a tracer);
        // empty: the program runs by itself.
        QStringList wrapper;
    };

    // The built program, or an empty text when it was not built.
    static QString programPath();

    Result run(const QStringList& arguments) const;
    Result run(const QStringList& arguments, const Options& options) const;
    // Starts the program and returns at once; the caller ends it.
    std::unique_ptr<QProcess> start(const QStringList& arguments) const;
    std::unique_ptr<QProcess> start(const QStringList& arguments, const Options& options) const;

    // A file of the working folder.
    QString path(const QString& name) const;
    QByteArray read(const QString& name) const;
    bool write(const QString& name, const QByteArray& data) const;
    // Where the program keeps its working stores and autosaves.
    QString tempRoot() const;

private:
    void prepare(QProcess& process, const QStringList& arguments, const Options& options) const;

    QTemporaryDir dir;
};

// A scene file's header as the current writer lays it down.
struct SceneFileHeader
{
    bool readable = false;
    QString formatVersion;
    qint16 itemCount = -1;
    qint16 imageCount = -1;
    qint64 offset = -1;
    QString programVersion;
    QString checksum;
    // Where the checksum's coverage begins: just after the checksum field.
    qint64 hashStart = -1;
    QByteArray thumbnail;
    // Just after the header: where the moved block belongs.
    qint64 dataStart = -1;
};

// A picture of one colour, as a PNG file holds it.
QByteArray filledPng(QSize size, QColor colour);
// The program's arguments that run each command in turn.
QStringList commandArguments(const QStringList& commands);
// The names of the autosave files in the runner's temporary root.
QStringList autoSaveNames(const ProgramRunner& runner);

SceneFileHeader readSceneFileHeader(const QByteArray& file);
// The database a current-format file carries, with its first bytes back in
// place; empty when the header does not describe one.
QByteArray restoreSceneDatabase(const QByteArray& file, const SceneFileHeader& header);
// The "data" column of every image row of a database file, by id.
QList<QByteArray> databaseImageData(const QString& databasePath);
// How many item records a database file holds; -1 when it cannot be read.
int databaseItemCount(const QString& databasePath);
