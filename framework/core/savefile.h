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
// The temporary file lies beside the target and is named after it (cut
// short where the whole name would not fit), the process id, a random part
// that always begins with a letter, and the tag ".mirabo-save"
// (scene.mrb.4321.k3Xf9a.mirabo-save). The program creates it itself, never
// opens one that exists, and holds a lock on it for as long as it lives (see
// filelock.h), so that a save that runs anywhere, in any process, on any
// computer that shares the folder, can be told from one that ended. Opening
// a SaveFile removes from the target's folder what saves that ended left
// there (see removeLeftovers).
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

    // Removes from folder what saves that did not end left there: a file
    // whose name is exactly one this class gives (tag and random part
    // included), that is a regular file of this user, that nobody holds the
    // lock of, and that has not changed for ten minutes (a save running on
    // another computer, whose lock may not reach this one, refreshes its
    // file every minute); with it its SQLite journals (-journal, -wal,
    // -shm), which also go alone when their file is gone and they are as
    // old. Nothing else is ever opened for longer than it takes to see that
    // it is no such file, and no open waits. Returns how many files were
    // removed.
    static int removeLeftovers(const QString& folder);

    // Deletes the temporary files of every SaveFile of this process that is
    // still open, for a process about to end without running destructors.
    static void discardUnfinished();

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
    bool createTemporaryFile(const QString& folder, const QString& name, int permissions);
    bool copySource(int sourceFd);
    // Ends the temporary file's life: removed when `remove`, else already
    // renamed; the lock goes with the last descriptor.
    void releaseTemporaryFile(bool remove);
    void discardTemporaryFile() { releaseTemporaryFile(true); }
    // Removes the temporary file from the folder it was created in, by then
    // moved away from its name.
    void removeMovedTemporaryFile();
    void markWriteFailed();

    QString m_targetPath;
    QString m_sourcePath;
    QString m_resolvedTargetPath;
    // The temporary file that exists between a successful start of open()
    // and commit() or destruction; empty when there is none.
    QString m_activeTemporaryPath;
    // The descriptor that holds the temporary file's lock while it exists;
    // the device reads and writes through a copy of it.
    int m_holdFd = -1;
    // The temporary file's folder, held while the file exists.
    int m_folderFd = -1;
    FileError m_deviceError = NoError;
    // Sticky: once set, reads and writes fail and commit() discards.
    FileError m_writeError = NoError;
};
