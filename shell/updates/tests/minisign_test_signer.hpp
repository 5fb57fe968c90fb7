#pragma once
// A minisign key pair made at test time with libsodium, and the files minisign would write with it:
// the public-key file and signature files of data, prehashed ("ED") or legacy ("Ed"), with knobs to
// make them wrong in one way each. The minisign tests check these files against the minisign command.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sodium.h>

#include "updates/minisign.hpp"

namespace ostrelle::shell::testing {

inline std::string toBase64(const void* data, std::size_t length) {
    std::string text(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), static_cast<const unsigned char*>(data), length,
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}
inline std::string toBase64(std::string_view bytes) { return toBase64(bytes.data(), bytes.size()); }

struct SignatureKnobs {
    std::string algorithm = "ED";          // "Ed": legacy, the data itself is signed
    std::optional<MinisignKeyId> keyId{};  // written in place of the signer's
    std::string trustedComment = "timestamp:1738324800\tfile:ostrelle\thashed";
    std::optional<std::string> signedComment{};  // what the global signature covers, when not trustedComment
};

class TestSigningKey {
public:
    TestSigningKey() {
        if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
        randombytes_buf(keyId_.data(), keyId_.size());
        crypto_sign_keypair(publicKey_.data(), secretKey_.data());
    }

    const MinisignKeyId& keyId() const { return keyId_; }

    std::string keyLine() const {
        std::string bytes = "Ed";
        bytes.append(reinterpret_cast<const char*>(keyId_.data()), keyId_.size());
        bytes.append(reinterpret_cast<const char*>(publicKey_.data()), publicKey_.size());
        return toBase64(bytes);
    }
    std::string publicKeyFile() const {
        return "untrusted comment: minisign public key " + keyIdText(keyId_) + "\n" + keyLine() + "\n";
    }
    // The form of the build setting: the Base64 of the public-key file.
    std::string publicKeySetting() const { return toBase64(publicKeyFile()); }

    std::string signatureFile(std::string_view data, const SignatureKnobs& knobs = {}) const {
        std::string message(data);
        if (knobs.algorithm == "ED") {
            MinisignHasher hasher;
            hasher.update(data);
            const MinisignDigest digest = hasher.finish();
            message.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
        }
        std::array<std::uint8_t, crypto_sign_BYTES> signature{};
        sign(signature.data(), message);
        const MinisignKeyId& keyId = knobs.keyId ? *knobs.keyId : keyId_;
        std::string line = knobs.algorithm;
        line.append(reinterpret_cast<const char*>(keyId.data()), keyId.size());
        line.append(reinterpret_cast<const char*>(signature.data()), signature.size());

        std::array<std::uint8_t, crypto_sign_BYTES> global{};
        std::string covered(reinterpret_cast<const char*>(signature.data()), signature.size());
        covered += knobs.signedComment.value_or(knobs.trustedComment);
        sign(global.data(), covered);
        return "untrusted comment: signature from minisign secret key\n" + toBase64(line) +
               "\ntrusted comment: " + knobs.trustedComment + "\n" + toBase64(global.data(), global.size()) + "\n";
    }

private:
    void sign(std::uint8_t* signature, std::string_view message) const {
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secretKey_.data());
    }

    MinisignKeyId keyId_{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey_{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey_{};
};

}  // namespace ostrelle::shell::testing
