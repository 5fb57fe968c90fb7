#pragma once
// Minisign public keys and signatures, read and verified with libsodium.
//
// Public-key file: an optional "untrusted comment: ..." line, then the Base64 of "Ed", the 8-byte key
// id and the 32-byte Ed25519 key.
// Signature file: "untrusted comment: ..." line; the Base64 of the algorithm ("ED": the signature
// covers the BLAKE2b-512 digest of the file; "Ed", the legacy form: the file itself), the signer's
// key id and the 64-byte signature; "trusted comment: <text>" line; the Base64 of the global
// signature, which covers the 64 signature bytes followed by <text>.
//
// Only prehashed ("ED") signatures are verified: update packages are signed that way, and their digest
// is taken while they download instead of over a copy held in memory.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sodium.h>

namespace ostrelle::shell {

// A key, signature or verification was refused; what() says which and why.
class MinisignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId keyId{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct MinisignSignature {
    enum class Algorithm { Prehashed, Legacy };  // "ED", "Ed"
    Algorithm algorithm = Algorithm::Prehashed;
    MinisignKeyId keyId{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string trustedComment;  // without "trusted comment: "
    std::array<std::uint8_t, crypto_sign_BYTES> globalSignature{};
};

using MinisignDigest = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;  // BLAKE2b-512

// The key id as minisign prints it: the little-endian number in upper-case hexadecimal.
std::string keyIdText(const MinisignKeyId& keyId);

// The key of a public-key file's text (with or without its comment line). Throws MinisignError.
MinisignPublicKey readMinisignPublicKey(std::string_view fileText);

// The key of the updater's setting: the Base64 of a public-key file (with or without its comment
// line), or the file's key line itself. Throws MinisignError.
MinisignPublicKey publicKeyFromSetting(std::string_view setting);

// The signature of a signature file's text. Throws MinisignError.
MinisignSignature readMinisignSignature(std::string_view fileText);
// The signature of the Base64 of a signature file's text, the form the release manifest carries (as
// the setting carries the public-key file). Throws MinisignError.
MinisignSignature signatureFromBase64(std::string_view base64Text);

// BLAKE2b-512 of data given piece by piece, as a prehashed signature covers it.
class MinisignHasher {
public:
    MinisignHasher();
    void update(std::string_view piece);
    MinisignDigest finish();

private:
    crypto_generichash_state state_;
};

// Checks a prehashed signature of the data with this digest: the algorithm, the key id, the signature
// and the global signature over the trusted comment, in that order. Throws MinisignError naming the
// first that fails.
void verifyPrehashed(const MinisignPublicKey& key, const MinisignSignature& signature, const MinisignDigest& digest);

}  // namespace ostrelle::shell
