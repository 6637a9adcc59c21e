#pragma once

#include <QFile>
#include <QString>

// Opens a path for reading only when it leads to a regular file, and never
// waits in the open. A pipe, a socket or a device found where a file was
// expected (a person may name one, and anyone who can write a shared or
// synced folder may put one in a scene's place) is refused at once instead
// of freezing the thread that opens it; a folder is refused before it is
// read. Symbolic links are followed.
//
// The file is read through the descriptor that was checked, so what is read
// is the file that passed the check even when the path changes meanwhile.
class RegularFile : public QFile
{
    Q_OBJECT

public:
    explicit RegularFile(const QString& path, QObject* parent = nullptr);

    // Only modes that read (ReadOnly, optionally with Text or Unbuffered).
    bool open(OpenMode mode) override;
    // The path as given, also while the file is open.
    QString fileName() const override;

    // QFile's error, or OpenError for a path that is no regular file.
    FileError error() const;
    void unsetError();

private:
    using QFile::setFileName;

    QString m_path;
    bool m_refused = false;
};

// Opens path with flags (O_RDONLY or O_RDWR, with or without O_NOFOLLOW)
// without waiting in the open, and keeps the descriptor only when it is a
// regular file, made blocking again. Returns -1 with errno set otherwise;
// errno is EINVAL for something that is no regular file (a folder
// included), so that it can be told from a missing or unreadable one.
int openRegularFile(const QString& path, int flags);
