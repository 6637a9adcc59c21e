// Crash-report event files, as the next start finds them in the data folder
// (anything may have written there) and turns each into the JSON document
// it sends: the result must be one JSON object.

#include "fuzz/fuzzsupport.h"

#include "app/startup/sentryhandler.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_crashevents");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray event(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray json = SentryHandler::eventFileToJson(event);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        std::abort();
    return 0;
}
