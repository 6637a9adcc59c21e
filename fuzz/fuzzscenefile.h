#pragma once

// The harness of the scene-file readers: each input is written to a file and
// opened with the scene-file loader on its thread, as the window opens a
// file, with the store and the image cache of one instance. Which reader
// runs is the file's own choice (its version); a target takes only the
// inputs of its readers, so that each corpus grows for one reader.

#include "fuzz/fuzzsupport.h"
#include "tests/files/testutil_legacyscenefiles.h"

#include <QMutexLocker>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The version at the start of an old file's header, or an empty text.
inline QString leadingVersion(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_6);
    quint32 length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok || length == 0xFFFFFFFFu || length > 64 || (length & 1u))
        return QString();
    QString version;
    stream.device()->seek(0);
    stream >> version;
    return stream.status() == QDataStream::Ok ? version : QString();
}

class SceneFileHarness
{
public:
    explicit SceneFileHarness(const char* name)
    {
        startApplication(name);
        fixture = new LegacySceneFixture();
        path = workFolder().filePath(QStringLiteral("input.mrb"));
    }

    void run(const uint8_t* data, size_t size, SaveFileLoader::LoadOptions options = {})
    {
        writeAll(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        fixture->load(path, options);
        fixture->pool.waitForDone();
        // What the load left for the window goes, so that every input starts
        // alike.
        QMutexLocker locker(&fixture->mutex);
        fixture->images.clear();
        fixture->handles.clear();
        fixture->messages.clear();
        fixture->ranges.clear();
        fixture->partialItems.clear();
        QList<GraphicsItem*> tops;
        for (GraphicsItem* item : std::as_const(fixture->answerer.items)) {
            if (!item->parentItem())
                tops.append(item);
        }
        fixture->answerer.items.clear();
        qDeleteAll(tops);
        fixture->answerer.asked.clear();
        fixture->answerer.states.clear();
        fixture->answerer.warnings.clear();
        fixture->answerer.checksums.clear();
    }

private:
    LegacySceneFixture* fixture = nullptr; // lives until the process ends
    QString path;
};

} // namespace fuzz
