/*
 * Ties ImageMagick's running time to the life of one object: the constructor makes a folder and
 * hands its path and the thread count to the set-up, and the destructor undoes both in reverse.
 * The decoder listing needs no such object and asks the loaded module directly.
 */
#include "imagemagickhandler.h"

#include "app/images/imagemagicksetup.h"
#include "app/images/magickmodule.h"
#include "app/startup/localserver.h"
#include "framework/core/ovassert.h"

#include <cstdio>
#include <iostream>

namespace {
constexpr char const* TempResourceName = "imagemagick";
}

ImageMagickHandler::ImageMagickHandler(LocalServer& server, int threads)
    : m_server(server)
{
    // The temporary folder comes first: the program's policy file lives in
    // it, and ImageMagick reads its policy when it starts.
    m_server.registerTempResource(QString::fromLatin1(TempResourceName), LocalServer::DeleteStale);
    QString const folder = m_server.getTempFolderPath(QString::fromLatin1(TempResourceName));
    // QTemporaryDir appends random characters to this path; stale clean-up still recognises the
    // folder because it searches for the resource name within the entry's name.
    m_temporaryDir = std::make_unique<QTemporaryDir>(folder);

    QString temporaryPath;
    if (m_temporaryDir->isValid()) {
        temporaryPath = m_temporaryDir->path();
    } else {
        OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to create temporary cache directory for ImageMagick: ")
                               + m_temporaryDir->errorString());
    }
    // Runs even without a folder, then with an empty path.
    imagemagicksetup::initialize(threads, temporaryPath);
}

ImageMagickHandler::~ImageMagickHandler()
{
    imagemagicksetup::terminate();
    m_temporaryDir.reset();
}

void printAvailableImageMagickDecoders()
{
    QString error;
    MagickModuleFunctions const* const magick = magickmodule::functions(&error);
    if (!magick) {
        std::cerr << "ImageMagick could not be loaded: " << error.toStdString() << std::endl;
        return;
    }
    std::cout << magick->coderList().toStdString() << std::flush;
}
