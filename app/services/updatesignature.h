#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What makes an update trusted: the version reply carries, in the header
// HeaderName, the Ed25519 signature (base64) of its exact bytes, made with
// the key whose public half is built into the program, and names a SHA-256
// sum for every file and installer it offers. The address, the certificate
// and the channel prove nothing: whoever answers for the update address, or
// binds a port on this computer first, could otherwise run programs as the
// user. A build without a public key can check for updates but installs
// none.
class UpdateSignature
{
public:
    static constexpr const char* HeaderName = "Mirabo-Signature";

    // The raw 32 bytes of the public key updates are signed with: the
    // build's (the CMake cache variable MIRABO_UPDATE_PUBLIC_KEY, in base64),
    // or the one a test gave. Empty when there is none.
    static QByteArray publicKey();
    // A test's key in place of the build's; none restores the build's. An
    // empty key stands for a build without one.
    static void setPublicKeyForTests(std::optional<QByteArray> key);

    // Whether the base64 signature is the public key's Ed25519 signature of
    // the message. False without a key, without libcrypto's Ed25519, and for
    // anything malformed.
    [[nodiscard]] static bool verify(const QByteArray& message, const QByteArray& base64Signature);

    // Whether a checksum of the reply is a SHA-256 sum: 64 lower-case
    // hexadecimal digits.
    [[nodiscard]] static bool isSha256(const QString& checksum);
};
