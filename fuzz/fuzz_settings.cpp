// The settings file, as any program or person may have left it: opened by
// the settings store (its check of over-long and unreadable values), every
// key listed and read back, as the settings of a start read them.

#include "fuzz/fuzzsupport.h"

#include "framework/core/settingsstore.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

QString path;

qsizetype readGroup(SettingsStore& store, const QString& group, int depth)
{
    qsizetype total = 0;
    for (const QString& key : store.childKeys(group)) {
        const QString full = group.isEmpty() ? key : group + QLatin1Char('/') + key;
        total += store.get(full).toString().size();
        if (depth < 4)
            total += readGroup(store, full, depth + 1);
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_settings");
    path = fuzz::workFolder().filePath(QStringLiteral("settings.ini"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    SettingsStore store(nullptr, path);
    store.validateSettings();
    static volatile qsizetype sink = 0;
    sink = sink + readGroup(store, QString(), 0);
    return 0;
}
