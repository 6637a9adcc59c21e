#pragma once

// Writes that fail on demand, as on a full disk, without tracing the
// process: an SQLite VFS over the default one, made the default itself, that
// answers chosen writes to chosen files with SQLITE_FULL (what SQLite makes
// of ENOSPC) or SQLITE_IOERR_WRITE (EIO), as the system's writes would.
// Every connection opened after install() goes through it; until a failure
// is armed it only passes calls on.

#include <QMutex>
#include <QString>

#include <sqlite3.h>

#include <cstring>

namespace failingwrites {

struct State
{
    QMutex lock;
    sqlite3_vfs* real = nullptr;
    sqlite3_vfs vfs{};
    sqlite3_io_methods methods{};
    // Writes to files whose path starts with `prefix` fail once `skip` of
    // them went through, `count` times (-1: every one), with `code`.
    QString prefix;
    int skip = 0;
    int count = 0;
    int code = SQLITE_FULL;
    // Writes to the file named `prefix` itself (not its journal) that would
    // reach beyond `bound` bytes fail with SQLITE_FULL, as on a disk that
    // has no more room (-1: no bound).
    qint64 bound = -1;
    int failed = 0;
};

inline State& state()
{
    static State instance;
    return instance;
}

struct File
{
    sqlite3_file base;
    sqlite3_file* real;
    // SQLite keeps the name unchanged until the file is closed.
    const char* name;
};

inline sqlite3_file* realFile(sqlite3_file* file)
{
    return reinterpret_cast<File*>(file)->real;
}

inline int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    auto* own = reinterpret_cast<File*>(file);
    if (own->name) {
        State& s = state();
        QMutexLocker locker(&s.lock);
        if (!s.prefix.isEmpty() && QString::fromUtf8(own->name).startsWith(s.prefix)) {
            if (s.bound >= 0 && offset + amount > s.bound && s.prefix == QString::fromUtf8(own->name)) {
                ++s.failed;
                return SQLITE_FULL;
            }
            if (s.count != 0) {
                if (s.skip > 0) {
                    --s.skip;
                } else {
                    if (s.count > 0)
                        --s.count;
                    ++s.failed;
                    return s.code;
                }
            }
        }
    }
    return own->real->pMethods->xWrite(own->real, data, amount, offset);
}

inline int close(sqlite3_file* file)
{
    sqlite3_file* real = realFile(file);
    const int result = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    file->pMethods = nullptr;
    return result;
}

inline int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    State& s = state();
    auto* own = reinterpret_cast<File*>(file);
    own->real = reinterpret_cast<sqlite3_file*>(own + 1);
    own->base.pMethods = nullptr;
    const int result = s.real->xOpen(s.real, name, own->real, flags, outFlags);
    own->name = name;
    if (own->real->pMethods)
        own->base.pMethods = &s.methods;
    return result;
}

// Registers the VFS as the default once; later calls do nothing.
inline void install()
{
    State& s = state();
    if (s.real)
        return;
    s.real = sqlite3_vfs_find(nullptr);
    s.vfs = *s.real;
    s.vfs.zName = "failingwrites";
    s.vfs.szOsFile = int(sizeof(File)) + s.real->szOsFile;
    s.vfs.xOpen = open;
    sqlite3_io_methods& m = s.methods;
    // Every call but the write and the close goes to the real file; the
    // real file's methods are known only once one is open, so each of these
    // looks them up.
    m.iVersion = 3;
    m.xClose = close;
    m.xRead = [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
        return realFile(f)->pMethods->xRead(realFile(f), data, amount, offset);
    };
    m.xWrite = write;
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return realFile(f)->pMethods->xTruncate(realFile(f), size); };
    m.xSync = [](sqlite3_file* f, int flags) { return realFile(f)->pMethods->xSync(realFile(f), flags); };
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return realFile(f)->pMethods->xFileSize(realFile(f), size);
    };
    m.xLock = [](sqlite3_file* f, int level) { return realFile(f)->pMethods->xLock(realFile(f), level); };
    m.xUnlock = [](sqlite3_file* f, int level) { return realFile(f)->pMethods->xUnlock(realFile(f), level); };
    m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return realFile(f)->pMethods->xCheckReservedLock(realFile(f), out);
    };
    m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return realFile(f)->pMethods->xFileControl(realFile(f), op, arg);
    };
    m.xSectorSize = [](sqlite3_file* f) { return realFile(f)->pMethods->xSectorSize(realFile(f)); };
    m.xDeviceCharacteristics = [](sqlite3_file* f) {
        return realFile(f)->pMethods->xDeviceCharacteristics(realFile(f));
    };
    m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return realFile(f)->pMethods->xShmMap(realFile(f), page, size, extend, out);
    };
    m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return realFile(f)->pMethods->xShmLock(realFile(f), offset, n, flags);
    };
    m.xShmBarrier = [](sqlite3_file* f) { realFile(f)->pMethods->xShmBarrier(realFile(f)); };
    m.xShmUnmap = [](sqlite3_file* f, int drop) { return realFile(f)->pMethods->xShmUnmap(realFile(f), drop); };
    m.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return realFile(f)->pMethods->xFetch(realFile(f), offset, amount, out);
    };
    m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return realFile(f)->pMethods->xUnfetch(realFile(f), offset, page);
    };
    sqlite3_vfs_register(&s.vfs, 1);
}

// From now on, writes to files whose path starts with `prefix` (a
// database and its journal) fail after `skip` more have gone through,
// `count` times, or every time with -1.
inline void failWrites(const QString& prefix, int skip, int count, int code = SQLITE_FULL)
{
    State& s = state();
    QMutexLocker locker(&s.lock);
    s.prefix = prefix;
    s.skip = skip;
    s.count = count;
    s.code = code;
    s.bound = -1;
    s.failed = 0;
}

// From now on, the database at `path` cannot grow beyond `bytes`: a write
// that would reach further fails, as on a full disk. Its journal may grow.
inline void boundFile(const QString& path, qint64 bytes)
{
    State& s = state();
    QMutexLocker locker(&s.lock);
    s.prefix = path;
    s.count = 0;
    s.bound = bytes;
    s.failed = 0;
}

// Writes go through again.
inline void stopFailing()
{
    State& s = state();
    QMutexLocker locker(&s.lock);
    s.count = 0;
    s.bound = -1;
}

// How many writes failed since the last failWrites.
inline int failedWrites()
{
    State& s = state();
    QMutexLocker locker(&s.lock);
    return s.failed;
}

} // namespace failingwrites
