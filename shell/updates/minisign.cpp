/*
 * Parses minisign keys and signatures into fixed-size arrays and checks a prehashed signature
 * against a digest. Text is split into lines, the Base64 lines are decoded and their lengths
 * checked, and then the fields are copied out by offset. The setting and the manifest wrap a whole
 * file in one more layer of Base64, which is removed before the same readers run. MinisignHasher
 * produces the digest that verifyPrehashed() takes along with the key and signature; refusals are
 * thrown as MinisignError.
 */
#include "updates/minisign.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <vector>

namespace ostrelle::shell {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Algorithm, key id and key: 2 + 8 + 32 = 42 bytes. The signature line below comes to 2 + 8 + 64 =
// 74.
constexpr std::size_t kKeyLineBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;

void initialiseSodium() {
    // sodium_init returns 1 when the library is already set up, so repeated calls are harmless and
    // just a negative result is a failure.
    if (sodium_init() < 0) throw MinisignError("Cannot verify signatures: libsodium failed to initialise");
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
    initialiseSodium();
    // Four characters decode to three bytes, with 3 spare for a remainder: the 56 characters of a
    // key line get 45 bytes of room for 42. The vector is cut to the decoded length afterwards.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at the first character outside the alphabet and
    // still reports success. Comparing that pointer with the end of the text is what refuses
    // trailing characters, line breaks included.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// The file's lines without their line ends ("\n" or "\r\n"); a last empty line is dropped.
std::vector<std::string_view> linesOf(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and
    // "b", while "a\n\n" gives "a" and an empty line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Does no bounds check: the caller must first have made sure that `from` holds at least offset + N
// bytes.
template <std::size_t N>
void copyInto(std::array<std::uint8_t, N>& to, const std::vector<std::uint8_t>& from, std::size_t offset) {
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

MinisignPublicKey keyFromLine(std::string_view line) {
    const auto bytes = fromBase64(line);
    if (!bytes || bytes->size() != kKeyLineBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        throw MinisignError(
            "Invalid update public key: the key line is not the Base64 of \"Ed\", an 8-byte key id "
            "and a 32-byte Ed25519 key");
    }
    MinisignPublicKey key;
    // Bytes 0 and 1 are the algorithm, 2 to 9 the key id, and 10 to 41 the key.
    copyInto(key.keyId, *bytes, 2);
    copyInto(key.key, *bytes, 10);
    return key;
}

[[noreturn]] void refuseSignature(const std::string& why) { throw MinisignError("Invalid package signature: " + why); }

}  // namespace

std::string keyIdText(const MinisignKeyId& keyId) {
    // Stored little-endian; minisign prints the number in hexadecimal.
    std::uint64_t number = 0;
    // Walks from the last, most significant byte down. The bytes 01 02 followed by six zeros give
    // 0x0201, printed as "201" without leading zeros.
    for (auto byte = keyId.rbegin(); byte != keyId.rend(); ++byte) number = number << 8 | *byte;
    // Room for the 16 hexadecimal digits of a 64-bit number and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%" PRIX64, number);
    return text;
}

MinisignPublicKey readMinisignPublicKey(std::string_view fileText) {
    std::vector<std::string_view> lines = linesOf(fileText);
    if (!lines.empty() && lines.front().starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
    if (lines.size() != 1) {
        throw MinisignError(
            "Invalid update public key: expected one key line after an optional "
            "\"untrusted comment:\" line");
    }
    return keyFromLine(lines.front());
}

MinisignPublicKey publicKeyFromSetting(std::string_view setting) {
    if (setting.empty()) throw MinisignError("No update public key is configured: updates cannot be verified");
    const auto decoded = fromBase64(setting);
    if (!decoded) throw MinisignError("Invalid update public key: the setting is not Base64");
    // Tells the two accepted forms apart. A bare key line decodes to 42 bytes starting with "Ed";
    // anything else is taken as the text of a key file, whose own key line is still Base64 and
    // takes 56 characters.
    if (decoded->size() == kKeyLineBytes && (*decoded)[0] == 'E' && (*decoded)[1] == 'd') return keyFromLine(setting);
    return readMinisignPublicKey(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
}

MinisignSignature readMinisignSignature(std::string_view fileText) {
    const std::vector<std::string_view> lines = linesOf(fileText);
    // One final line end is accepted, but an extra blank line makes the count 5 and is refused.
    if (lines.size() != 4) refuseSignature("expected 4 lines, found " + std::to_string(lines.size()));
    if (!lines[0].starts_with(kUntrustedPrefix)) refuseSignature("the first line is not an \"untrusted comment:\"");
    if (!lines[2].starts_with(kTrustedPrefix)) refuseSignature("the third line is not a \"trusted comment:\"");

    const auto signatureLine = fromBase64(lines[1]);
    // The exact length is settled here, so the two algorithm bytes and the copies at offsets 2 and
    // 10 stay inside the buffer.
    if (!signatureLine || signatureLine->size() != kSignatureLineBytes) {
        refuseSignature(
            "the signature line is not the Base64 of an algorithm, an 8-byte key id and a 64-byte "
            "signature");
    }
    MinisignSignature signature;
    const std::string_view algorithm(reinterpret_cast<const char*>(signatureLine->data()), 2);
    if (algorithm == "ED") {
        signature.algorithm = MinisignSignature::Algorithm::Prehashed;
    } else if (algorithm == "Ed") {
        signature.algorithm = MinisignSignature::Algorithm::Legacy;
    } else {
        refuseSignature("unknown signature algorithm");
    }
    copyInto(signature.keyId, *signatureLine, 2);
    copyInto(signature.signature, *signatureLine, 10);
    // The text after the prefix is kept unchanged, spaces included, because the global signature
    // covers these very bytes.
    signature.trustedComment = lines[2].substr(kTrustedPrefix.size());

    const auto global = fromBase64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) {
        refuseSignature("the global signature line is not the Base64 of a 64-byte signature");
    }
    copyInto(signature.globalSignature, *global, 0);
    return signature;
}

MinisignSignature signatureFromBase64(std::string_view base64Text) {
    const auto file = fromBase64(base64Text);
    if (!file) refuseSignature("the manifest's signature is not Base64");
    return readMinisignSignature(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

MinisignHasher::MinisignHasher() {
    initialiseSodium();
    // Unkeyed, with the 64-byte output length that finish() asks for again; the two have to agree.
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void MinisignHasher::update(std::string_view piece) {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

// Ends the hash state, so call it once, after the last update(); other data needs a new hasher.
MinisignDigest MinisignHasher::finish() {
    MinisignDigest digest;
    crypto_generichash_final(&state_, digest.data(), digest.size());
    return digest;
}

void verifyPrehashed(const MinisignPublicKey& key, const MinisignSignature& signature, const MinisignDigest& digest) {
    initialiseSodium();
    // A legacy signature covers the file itself, so it cannot be checked against a digest.
    if (signature.algorithm != MinisignSignature::Algorithm::Prehashed) {
        throw MinisignError(
            "Package signature refused: it is a legacy \"Ed\" signature; update packages must be "
            "signed prehashed (\"ED\")");
    }
    // Comparing the ids first lets the message name both keys instead of reporting a plain
    // mismatch.
    if (signature.keyId != key.keyId) {
        throw MinisignError("Package signature refused: signed with key " + keyIdText(signature.keyId) +
                            ", not with the update key " + keyIdText(key.keyId));
    }
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0) {
        throw MinisignError("Package signature refused: the signature does not match the package");
    }
    // Rebuilds the message of the global signature: the 64 signature bytes, then the comment. A
    // 20-byte comment gives 84 bytes. This binds the comment to this particular signature.
    std::vector<std::uint8_t> signedComment(signature.signature.begin(), signature.signature.end());
    signedComment.insert(signedComment.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    if (crypto_sign_verify_detached(signature.globalSignature.data(), signedComment.data(), signedComment.size(),
                                    key.key.data()) != 0) {
        throw MinisignError("Package signature refused: the trusted comment's global signature does not verify");
    }
}

}  // namespace ostrelle::shell
