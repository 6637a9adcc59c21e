#pragma once

#include "framework/core/settingsstoreinterface.h"

#include <QHash>
#include <QString>
#include <QVariant>

// Settings kept in memory, so that no test or benchmark reads or changes the
// user's own, nor sees another's values.
class MemorySettingsStore : public SettingsStoreInterface
{
public:
    void set(const QString& key, const QVariant& value) override
    {
        if (!blocked)
            values.insert(key, value);
    }
    QVariant get(const QString& key) const override { return values.value(key); }
    void remove(const QString& key) override { values.remove(key); }
    void clear() override { values.clear(); }
    void blockSets(bool block) override { blocked = block; }
    void sync() override {}

    QHash<QString, QVariant> values;
    bool blocked = false;
};
