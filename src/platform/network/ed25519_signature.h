#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace kiv::Ed25519Signature {

inline constexpr qsizetype publicKeySize = 32;
inline constexpr qsizetype signatureSize = 64;

// Whether the detached Ed25519 signature (64 bytes) was made over the whole message with the secret
// key of the public key (32 bytes). Wrong sizes are simply not valid.
bool verify(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey);

// A new key pair (public key, secret key), for tests that sign what they serve.
struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
};
KeyPair makeKeyPair();
QByteArray sign(QByteArrayView message, const QByteArray& secretKey);

}  // namespace kiv::Ed25519Signature
