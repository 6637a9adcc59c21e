/*
 * Wraps SQLite's default file system so that chosen writes report an I/O error while other file
 * operations go on to the platform. install() has to run before the connections concerned are
 * opened, since a file keeps the methods it was opened with. From then on open() places a small
 * header before each platform file, and the static functions in the method table use that header
 * to find the real file. The rule and its failure count are shared by the whole process, so a rule
 * set on one thread also governs writes on others.
 */
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <sqlite3.h>

#include <atomic>
#include <functional>

// A pass-through SQLite file system over the platform's own that fails
// writes on demand. Installed as the default, it is the one every later
// connection opens its files with, Qt's too (its driver uses the same system
// library). While a rule is set, a write to a file whose name starts with the
// rule's prefix fails with an I/O error whenever the rule's condition holds;
// the condition is asked at each write, on the writing thread.
class FailingVfs
{
public:
    static bool install()
    {
        // The lambda runs once, under the language's guard for static locals; later calls return
        // the first result, so a failed registration is not tried again.
        static const bool installed = [] {
            sqlite3_vfs* platform = sqlite3_vfs_find(nullptr);
            if (!platform)
                return false;
            // Set before registering, because open() goes through root() as soon as a connection
            // uses the new default.
            root() = platform;
            // Static because SQLite keeps the pointer it is given. Copying the platform's entry
            // keeps its other functions, such as deleting files and resolving paths, together with
            // the data they rely on.
            static sqlite3_vfs shim = *platform;
            shim.zName = "failing";
            // SQLite allocates this many bytes for each open file: with 8-byte pointers File takes
            // 24, so a platform file of 120 would give 144.
            shim.szOsFile = int(sizeof(File)) + platform->szOsFile;
            shim.pNext = nullptr;
            shim.xOpen = &open;
            return sqlite3_vfs_register(&shim, 1) == SQLITE_OK;
        }();
        return installed;
    }

    // An empty prefix sets no rule, and an empty condition fails every matching write. The
    // condition runs with the mutex held, so it must not call failWritesTo() or clear(), nor write
    // through this file system: the mutex is not recursive and the thread would block itself.
    static void failWritesTo(const QString& prefix, std::function<bool()> condition)
    {
        QMutexLocker locker(&mutex());
        rulePrefix() = prefix.toUtf8();
        ruleCondition() = std::move(condition);
        failures() = 0;
    }

    // Leaves the failure count as it is, so it can still be read once the rule is gone.
    static void clear()
    {
        QMutexLocker locker(&mutex());
        rulePrefix().clear();
        ruleCondition() = nullptr;
    }

    static int failedWrites() { return failures().load(); }

private:
    struct File
    {
        // Must stay the first member: SQLite hands back a pointer to it, which is cast to File.
        sqlite3_file base;
        sqlite3_file* real;
        // Borrowed from SQLite, which keeps the name valid until the file is closed; null for a
        // temporary file without a name.
        const char* name;
    };

    static sqlite3_vfs*& root()
    {
        static sqlite3_vfs* vfs = nullptr;
        return vfs;
    }
    static QMutex& mutex()
    {
        static QMutex lock;
        return lock;
    }
    static QByteArray& rulePrefix()
    {
        static QByteArray prefix;
        return prefix;
    }
    static std::function<bool()>& ruleCondition()
    {
        static std::function<bool()> condition;
        return condition;
    }
    static std::atomic<int>& failures()
    {
        static std::atomic<int> count{0};
        return count;
    }

    // The prefix is compared as UTF-8 bytes, so "/tmp/a.db" also covers "/tmp/a.db-journal" and
    // "/tmp/a.db-wal". The condition is asked only once the name has matched, and only refused
    // writes are counted.
    static bool shouldFail(const char* name)
    {
        QMutexLocker locker(&mutex());
        if (!name || rulePrefix().isEmpty() || !QByteArray(name).startsWith(rulePrefix()))
            return false;
        if (ruleCondition() && !ruleCondition()())
            return false;
        ++failures();
        return true;
    }

    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* shim = reinterpret_cast<File*>(file);
        // The platform's file lies directly behind the header, in the extra room that install()
        // asked for.
        shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
        shim->name = name;
        shim->real->pMethods = nullptr;
        // The platform gets its own entry rather than the shim's, and its result is returned
        // unchanged.
        const int result = root()->xOpen(root(), name, shim->real, flags, outFlags);
        // Without methods of its own SQLite does not close the file.
        shim->base.pMethods = shim->real->pMethods ? &methods : nullptr;
        return result;
    }

    static int close(sqlite3_file* file) { return real(file)->pMethods->xClose(real(file)); }
    static int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
    {
        return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
    }
    static int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
    {
        // Decided before the platform is called, so a refused write leaves the file's bytes
        // untouched.
        if (shouldFail(reinterpret_cast<File*>(file)->name))
            return SQLITE_IOERR_WRITE;
        return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
    }
    static int truncate(sqlite3_file* file, sqlite3_int64 size)
    {
        return real(file)->pMethods->xTruncate(real(file), size);
    }
    static int sync(sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); }
    static int fileSize(sqlite3_file* file, sqlite3_int64* size)
    {
        return real(file)->pMethods->xFileSize(real(file), size);
    }
    static int lock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
    static int unlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
    static int checkReservedLock(sqlite3_file* file, int* out)
    {
        return real(file)->pMethods->xCheckReservedLock(real(file), out);
    }
    static int fileControl(sqlite3_file* file, int op, void* arg)
    {
        return real(file)->pMethods->xFileControl(real(file), op, arg);
    }
    static int sectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
    static int deviceCharacteristics(sqlite3_file* file)
    {
        return real(file)->pMethods->xDeviceCharacteristics(real(file));
    }
    static int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
    {
        return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
    }
    static int shmLock(sqlite3_file* file, int offset, int n, int flags)
    {
        return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
    static int shmUnmap(sqlite3_file* file, int deleteFlag)
    {
        return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
    }
    static int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
    {
        return real(file)->pMethods->xFetch(real(file), offset, amount, out);
    }
    static int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer)
    {
        return real(file)->pMethods->xUnfetch(real(file), offset, pointer);
    }

    // The platform's files (unix) have every method of version 3.
    static inline const sqlite3_io_methods methods = {
        3,     &close,     &read,      &write,    &truncate, &sync,    &fileSize,   &lock,
        &unlock, &checkReservedLock, &fileControl, &sectorSize, &deviceCharacteristics, &shmMap, &shmLock,
        &shmBarrier, &shmUnmap, &fetch, &unfetch};
};
