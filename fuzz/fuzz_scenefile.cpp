// The current scene file: an SQLite database behind a header, or a plain
// one.

#include "fuzz/fuzzscenefile.h"

#include "framework/core/versionutils.h"

namespace {
fuzz::SceneFileHarness* harness = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness = new fuzz::SceneFileHarness("fuzz_scenefile");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString version = fuzz::leadingVersion(bytes);
    const bool plainDatabase = bytes.startsWith("SQLite format 3");
    if (!plainDatabase && (version.isEmpty() || compareVersions(version, QStringLiteral("2.0")) < 0))
        return -1;
    harness->run(data, size);
    // A forced open as "Try to recover" and --brute-force ask for it: the
    // search for the block the header displaced, and the recovery of what
    // the database still holds.
    harness->run(data, size, SaveFileLoader::Recover | SaveFileLoader::IgnoreHeaderError);
    return 0;
}
