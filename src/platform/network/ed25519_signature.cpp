/*
 * Signs and verifies messages with libsodium's detached Ed25519 functions, on Qt byte containers.
 * Each public function initialises the library itself, so callers need no set-up call. Signature
 * and key lengths are checked before their raw pointers are handed over, because libsodium takes
 * no lengths for them and would read past a short buffer.
 */
#include "platform/network/ed25519_signature.h"

#include <sodium.h>

#include <stdexcept>

namespace kiv::Ed25519Signature {

namespace {

// sodium_init is safe to call from any thread and more than once.
void initialise() {
    // Returns 0 the first time and 1 when already initialised, so only a negative result is a
    // failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

const unsigned char* bytes(QByteArrayView view) { return reinterpret_cast<const unsigned char*>(view.data()); }

}  // namespace

bool verify(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey) {
    if (signature.size() != signatureSize || publicKey.size() != publicKeySize) return false;
    initialise();
    return crypto_sign_ed25519_verify_detached(bytes(signature), bytes(message),
                                               static_cast<unsigned long long>(message.size()), bytes(publicKey)) == 0;
}

KeyPair makeKeyPair() {
    initialise();
    // libsodium writes straight into these arrays, so they must have their full size beforehand.
    KeyPair pair{QByteArray(crypto_sign_ed25519_PUBLICKEYBYTES, '\0'), QByteArray(crypto_sign_ed25519_SECRETKEYBYTES, '\0')};
    crypto_sign_ed25519_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                                reinterpret_cast<unsigned char*>(pair.secretKey.data()));
    return pair;
}

QByteArray sign(QByteArrayView message, const QByteArray& secretKey) {
    initialise();
    // An empty result tells the caller that the key had the wrong size.
    if (secretKey.size() != crypto_sign_ed25519_SECRETKEYBYTES) return {};
    QByteArray signature(crypto_sign_ed25519_BYTES, '\0');
    // The null pointer skips the length output: a detached signature has a fixed size.
    crypto_sign_ed25519_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(message),
                                 static_cast<unsigned long long>(message.size()), bytes(secretKey));
    return signature;
}

}  // namespace kiv::Ed25519Signature
