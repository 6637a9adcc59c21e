// The legacy scene files of 1.6 to 1.10.

#include "fuzz/fuzzscenefile.h"

#include "framework/core/versionutils.h"

namespace {
fuzz::SceneFileHarness* harness = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness = new fuzz::SceneFileHarness("fuzz_legacy");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes are wrapped without a copy, which holds because they are read only within this
    // call.
    const QString version =
        fuzz::leadingVersion(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Returning -1 keeps the input out of libFuzzer's corpus; both 1.6 and 1.10 themselves are
    // accepted.
    if (version.isEmpty() || compareVersions(version, QStringLiteral("1.6")) < 0
        || compareVersions(version, QStringLiteral("1.10")) > 0)
        return -1;
    harness->run(data, size);
    return 0;
}
