#pragma once

#include <QFile>
#include <QString>

// Writes a file so that its target is replaced only when everything was
// written. The caller writes into a temporary file in the target's folder;
// commit() renames it over the target in one step. A temporary file that is
// never committed is deleted.
//
// A SaveFile can start from a copy of a source file, so that a file can be
// changed in place (for instance a database that another library opens by
// path, reached through fileName() while the file is open) and then put
// under the target name.
//
// Any failed write, flush or resize makes commit() fail, discard the
// temporary file and leave the target untouched: a truncated file must never
// replace a good one.
//
// The temporary file lies beside the target and is named after it, the
// process id and the tag ".mirabo-save" (scene.mrb.4321.mirabo-save; without
// a source a random part follows the process id), so that what a killed
// process left behind is known for what it is. Opening a SaveFile removes
// such leftovers of processes that are gone from the target's folder.
//
// The device is a QFile on the temporary file, so reads, writes, buffering
// and Qt's own error reporting are QFile's. The operations of QFile that act
// on a file by name (remove, rename, copy, setFileName, ...) are not part of
// SaveFile's interface.
class SaveFile : public QFile
{
    Q_OBJECT

public:
    explicit SaveFile(const QString& fileName, const QString& source = QString(),
                      QObject* parent = nullptr);
    ~SaveFile() override;

    // Only before open(): the source of an open file cannot change.
    void setSource(const QString& source);
    QString source() const { return m_sourcePath; }

    // Creates and opens the temporary file. Any mode that reads or writes is
    // accepted; the temporary file is never truncated unless the mode says so,
    // so a copied source keeps its contents.
    bool open(OpenMode mode) override;
    // Ends writing and replaces the target. The argument is unused; it is
    // kept for the callers that pass a time-out.
    bool commit(int unused = 0);
    // Marks an open file as failed: reads and writes fail from now on and
    // commit() only cleans up.
    void abort();
    // Does nothing: the file stays open until commit() or destruction, so a
    // stream or library that closes its device cannot end the save early.
    void close() override;

    // The temporary file's path while it exists, else the target as given.
    QString fileName() const override;
    qint64 size() const override;
    bool seek(qint64 offset) override;
    bool resize(qint64 size) override;

    // Removes from folder the temporary files (and their SQLite journals)
    // that a SaveFile of a process no longer running left behind: only
    // regular files of this user whose name carries the tag and the id of a
    // process that has ended, or that now runs another program. Returns how
    // many were removed.
    static int removeLeftovers(const QString& folder);

    // Errors of SaveFile itself (a failed open, abort) on top of QFile's.
    FileError error() const;
    void unsetError();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 readLineData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    // Name-based operations of QFile would act on the temporary file behind
    // SaveFile's back.
    using QFile::copy;
    using QFile::link;
    using QFile::moveToTrash;
    using QFile::open;
    using QFile::remove;
    using QFile::rename;
    using QFile::setFileName;

    bool failOpen(const QString& message);
    void setDeviceError(FileError error, const QString& message);
    bool createUniqueTemporaryFile(OpenMode engineMode, Permissions permissions);
    void discardTemporaryFile();
    void markWriteFailed();

    QString m_targetPath;
    QString m_sourcePath;
    QString m_resolvedTargetPath;
    // With a source, the temporary file's exact path; without one, the
    // template from which the unique name is made.
    QString m_temporaryPath;
    // The temporary file that exists between a successful start of open()
    // and commit() or destruction; empty when there is none.
    QString m_activeTemporaryPath;
    FileError m_deviceError = NoError;
    // Sticky: once set, reads and writes fail and commit() discards.
    FileError m_writeError = NoError;
};
