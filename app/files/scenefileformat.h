#pragma once

// What the scene-file sources share: the stream encoding, the header writer,
// the checksum and the error codes. Private to app/files.

#include "app/store/scenestatedata.h"
#include "framework/core/error.h"

#include <QDataStream>
#include <QList>
#include <QString>

class QIODevice;

namespace scenefile {

// Scene files and their records use the encoding of Qt 5.13 to 5.15.
constexpr int StreamVersion = QDataStream::Qt_5_13; // 19

// Stands where the digest goes until it is known; the digest text has the
// same length, so filling it in moves nothing.
QString checksumPlaceholder();

// Where the header writer left the fields that are filled in afterwards.
struct SceneHeaderPositions
{
    qint64 offsetPos = 0;
    qint64 checksumPos = 0;
    qint64 hashStart = 0;
};

// Writes a scene file header at the device's position; the offset and the
// checksum are filled in by the caller. The scene state goes in when it is
// valid. False when the device cannot move over the offset field or the
// stream failed.
bool writeSceneHeader(QDataStream& stream, QString formatVersion, QString programVersion, qint16 itemCount,
                      qint16 imageCount, SceneStateData state, const QByteArray& thumbnail,
                      SceneHeaderPositions& positions);

// The MD5 digest, lower-case hex, of the device from its position to its
// end; empty when the device cannot be read.
QString hashToEnd(QIODevice* device);

bool olderThan(const QString& version, const char* other);
bool atLeast(const QString& version, const char* other);

// The error wrapped under the code: it becomes the only sub-error.
Error wrapped(Error error, Error::Code code, const QList<QString>& arguments = {});

// The codes of savefileloader.cpp, registered there in their fixed order and
// raised also by the saving and loading files beside it.
extern const Error::Code saveopenerr;
extern const Error::Code saveerr;
extern const Error::Code savenospaceerr;
extern const Error::Code savenospaceerr2;
extern const Error::Code saveheadererr;
extern const Error::Code saveerrdetail;
extern const Error::Code savecleanerr;
extern const Error::Code savecommiterr;
extern const Error::Code savecommiterr2;
extern const Error::Code marksavederr;
extern const Error::Code saveimgwriteerr;
extern const Error::Code savethumberr;
extern const Error::Code loadopenerr;
extern const Error::Code loaderr;
extern const Error::Code loadtoonewerr2;
extern const Error::Code loadunknown;
extern const Error::Code loadgenericdetails;
extern const Error::Code loadintegerr;
extern const Error::Code loadmigrateerr;
extern const Error::Code loadcleanerr;
extern const Error::Code loadsceneerr;
extern const Error::Code loaditemserr;
extern const Error::Code loadcorrupt;
extern const Error::Code metadataerr;
extern const Error::Code metadataerr2;
extern const Error::Code imgsectdataerr;
extern const Error::Code forceloaderr;
extern const Error::Code recovererror;
extern const Error::Code recovererror2;
extern const Error::Code forceloadpartialerr;
extern const Error::Code forcepartialdetailserr;
extern const Error::Code forceloadcompleteerr;

} // namespace scenefile
