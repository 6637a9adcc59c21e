#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// What a store gives for a value its file holds as text that cannot be read
// as what the text says it is (a size of 1e9 by 1e9, a stored variant that
// is damaged), where the file's reader would make zeros or nothing of it:
// the text itself, refused by every setting and named in its warning like
// any other unfit value.
struct UnreadableSettingValue
{
    QString text;
};
Q_DECLARE_METATYPE(UnreadableSettingValue)

// Where the settings registry keeps its values. The program's one store is the
// INI file behind SettingsStore; the interface lets the registry sit on another.
class SettingsStoreInterface
{
public:
    virtual ~SettingsStoreInterface() = default;

    virtual void set(const QString& key, const QVariant& value) = 0;
    // The stored value, or an invalid QVariant when the key is absent.
    virtual QVariant get(const QString& key) const = 0;
    virtual void remove(const QString& key) = 0;
    // The stored keys directly in a group, as the store writes them; a store
    // that cannot list its keys has none.
    virtual QStringList childKeys(const QString& group) const { return {}; }
    virtual void clear() = 0;
    // While blocked, set() does nothing; remove() and clear() still act, so
    // that a value put back to its default is still deleted.
    virtual void blockSets(bool block) = 0;
    // Writes pending changes and reads changes made by others.
    virtual void sync() = 0;
    // Why the last write of changes failed; empty while everything changed
    // has been written. Unwritten changes stay for the next write.
    virtual QString writeProblem() const { return {}; }
    // Called with writeProblem() when a write fails, also one the store
    // started on its own; once per run of failures, not for each attempt.
    using WriteFailureHandler = std::function<void(const QString& problem)>;
    virtual void setWriteFailureHandler(WriteFailureHandler handler) { (void)handler; }
    // Why stored values could not be read or will not be kept; empty when
    // all is well.
    virtual QString problem() const { return {}; }
};
