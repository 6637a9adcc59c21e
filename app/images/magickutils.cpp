/*
 * Reads a picture through the ImageMagick module and holds its frames until the next read, a take
 * or destruction hands them back. Frames can be inspected repeatedly but taken once. Module
 * failures come out as Error values.
 */
#include "magickutils.h"

#include <QDebug>

#include <atomic>

using namespace ImageErrors;

namespace {

std::atomic<quint64> pings{0};

} // namespace

MagickFrames::~MagickFrames()
{
    release();
}

void MagickFrames::release()
{
    if (m_frames)
        m_module->releaseFrames(m_frames);
    m_frames = nullptr;
}

Error MagickFrames::read(QByteArray const& data, QString& format, bool ping)
{
    // Runs before m_module is reassigned, because old frames go back through the table that made
    // them; a failed lookup then leaves both pointers null.
    release();
    m_spokeUp = false;
    QString missing;
    m_module = magickmodule::functions(&missing);
    if (!m_module) {
        m_spokeUp = true;
        Error error = magickModuleMissing(missing);
        qDebug().noquote() << error.errorString();
        return error;
    }
    if (ping)
        ++pings;
    MagickModuleFailure failure;
    m_frames = m_module->readFrames(data, format, ping, failure);
    m_spokeUp = failure.failed() || !failure.warnings.isEmpty();
    Error error = errorFromMagick(failure);
    // An unsupported format is returned but not logged.
    if (error.isError() && error.code() != imgloadunsupportederr)
        qDebug().noquote() << error.errorString();
    return error;
}

QList<MagickModuleFrameInfo> MagickFrames::info() const
{
    return m_frames ? m_module->frameInfo(m_frames) : QList<MagickModuleFrameInfo>();
}

QImage MagickFrames::takeLargest(bool& oriented, QRect& page, Error& error)
{
    // Without frames, the three output arguments keep the caller's values.
    if (!m_frames)
        return {};
    MagickModuleFailure failure;
    QImage image = m_module->largestFrame(m_frames, oriented, page, failure);
    release();
    error = errorFromMagick(failure);
    if (error.isError())
        qDebug().noquote() << error.errorString();
    return image;
}

quint64 imageMagickPingCount()
{
    return pings.load();
}
