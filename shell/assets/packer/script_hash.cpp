/*
 * Computes the digest and its Base64 text with libsodium, both in fixed stack buffers.
 */
#include "packer/script_hash.hpp"

#include <sodium.h>

namespace ostrelle::shell::packer {

std::string scriptHash(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The macro counts the terminating NUL: 32 digest bytes need 44 characters of text plus one.
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64) + "'";
}

}  // namespace ostrelle::shell::packer
