#include "imagemagickhandler.h"

#include "app/images/imagemagicksetup.h"
#include "app/startup/localserver.h"
#include "framework/core/ovassert.h"

#include <Magick++.h>

#include <cstdio>
#include <iostream>
#include <list>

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
    m_temporaryDir = std::make_unique<QTemporaryDir>(folder);

    QString temporaryPath;
    if (m_temporaryDir->isValid()) {
        temporaryPath = m_temporaryDir->path();
    } else {
        OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to create temporary cache directory for ImageMagick: ")
                               + m_temporaryDir->errorString());
    }
    imagemagicksetup::initialize(threads, temporaryPath);
}

ImageMagickHandler::~ImageMagickHandler()
{
    imagemagicksetup::terminate();
    m_temporaryDir.reset();
}

void printAvailableImageMagickDecoders()
{
    std::list<Magick::CoderInfo> coders;
    Magick::coderInfoList(&coders, Magick::CoderInfo::TrueMatch, Magick::CoderInfo::AnyMatch,
                          Magick::CoderInfo::AnyMatch);
    auto flag = [](bool value) { return value ? "true" : "false"; };
    for (Magick::CoderInfo const& coder : coders) {
        std::cout << coder.name() << ": (" << coder.description() << ") : "
                  << "Readable = " << flag(coder.isReadable()) << ", "
                  << "Writable = " << flag(coder.isWritable()) << ", "
                  << "Multiframe = " << flag(coder.isMultiFrame()) << "\n"
                  << std::flush;
    }
}
