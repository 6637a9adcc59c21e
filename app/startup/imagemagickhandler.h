#pragma once

#include <QTemporaryDir>

#include <memory>

class LocalServer;

// Sets ImageMagick up once for the whole run and tears it down at the end:
// the program's security policy, the thread limits (the worker pool's size)
// and a private temporary folder inside the instance's temporary data, which
// the local server removes if this instance dies. Decoding and writing
// images rely on it existing.
class ImageMagickHandler
{
public:
    ImageMagickHandler(LocalServer& server, int threads);
    ~ImageMagickHandler();
    ImageMagickHandler(ImageMagickHandler const&) = delete;
    ImageMagickHandler& operator=(ImageMagickHandler const&) = delete;

private:
    LocalServer& m_server;
    std::unique_ptr<QTemporaryDir> m_temporaryDir;
};

// Writes one line per format ImageMagick can read to standard output.
void printAvailableImageMagickDecoders();
