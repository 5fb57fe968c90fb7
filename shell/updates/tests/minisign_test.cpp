// Minisign verification: files of the minisign command itself, the forms a key is configured in, and
// every way a signature is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "minisign_test_signer.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "updates/minisign.hpp"

namespace ostrelle::shell::testing {
namespace {

// The NUL is part of the package: the literal keeps its length.
const std::string kPackage = std::string(
                                 "\x7f"
                                 "ELF pretend executable\n\0with a NUL and more bytes",
                                 sizeof("\x7f"
                                        "ELF pretend executable\n\0with a NUL and more bytes") -
                                     1) +
                             std::string(1000, 'x');

// The digest must not depend on how the data was split. kPackage is 1050 bytes, so the hasher gets
// 350 and then 700; for empty data both pieces are empty.
MinisignDigest digestOf(std::string_view data) {
    MinisignHasher hasher;
    // In two pieces, as a download delivers it.
    hasher.update(data.substr(0, data.size() / 3));
    hasher.update(data.substr(data.size() / 3));
    return hasher.finish();
}

// Takes the whole path from setting and signature file to verdict. Reading the key, reading the
// signature and verifying can each throw MinisignError, so callers tell the stages apart by the
// message.
void verify(const TestSigningKey& key, std::string_view signatureFile, std::string_view data) {
    verifyPrehashed(publicKeyFromSetting(key.publicKeySetting()), readMinisignSignature(signatureFile), digestOf(data));
}

// The error text of the action, empty when it did not throw MinisignError.
std::string refusalOf(const std::function<void()>& action) {
    // Only MinisignError is turned into text; another exception type passes through and fails the
    // test instead of counting as a refusal.
    try {
        action();
    } catch (const MinisignError& error) {
        return error.what();
    }
    return "";
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as "", which the
// signature reader refuses as having no lines.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary that closes at the end of the statement, so the content is written out
// before a minisign command reads the file.
void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The minisign command, so our reading of its files is checked against the tool itself.
class MinisignCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so without the tool these tests
        // count as skipped, not failed.
        if (std::system("command -v minisign >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "the minisign command is not installed (scripts/setup.sh installs it)";
        }
        writeFile(folder_ / "ostrelle", kPackage);
    }
    // Runs in the temporary folder, so arguments can use bare file names. The result is 0 only
    // when both the cd and minisign succeed; the tool's output is dropped.
    int run(const std::string& arguments) const {
        return std::system(
            ("cd '" + folder_.path().string() + "' && minisign " + arguments + " >/dev/null 2>&1").c_str());
    }

    ostrelle_test::TempDir folder_;
};

TEST_F(MinisignCommandTest, ItsPrehashedSignatureVerifiesAndItsLegacyOneIsRefused) {
    // -W makes a key without a password, so neither this command nor the signing below waits for
    // input.
    ASSERT_EQ(run("-G -W -p key.pub -s key.sec"), 0);
    ASSERT_EQ(run("-S -s key.sec -m ostrelle -x prehashed.minisig -t 'ostrelle 1.2.0'"), 0);
    // -l asks for the legacy format, which signs the data itself instead of its hash.
    ASSERT_EQ(run("-S -l -s key.sec -m ostrelle -x legacy.minisig"), 0);
    const std::string keyFile = readFile(folder_ / "key.pub");
    // The setting is the Base64 of the whole key file, comment line included.
    const MinisignPublicKey key = publicKeyFromSetting(toBase64(keyFile));

    const MinisignSignature prehashed = readMinisignSignature(readFile(folder_ / "prehashed.minisig"));
    EXPECT_EQ(prehashed.trustedComment, "ostrelle 1.2.0");
    EXPECT_NO_THROW(verifyPrehashed(key, prehashed, digestOf(kPackage)));
    // One added space changes the digest, which shows that the acceptance above depends on the
    // data.
    EXPECT_NE(refusalOf([&] { verifyPrehashed(key, prehashed, digestOf(kPackage + " ")); }), "");

    // Reading a legacy signature succeeds and reports its algorithm; the refusal comes only from
    // verifyPrehashed.
    const MinisignSignature legacy = readMinisignSignature(readFile(folder_ / "legacy.minisig"));
    EXPECT_EQ(legacy.algorithm, MinisignSignature::Algorithm::Legacy);
    EXPECT_NE(refusalOf([&] { verifyPrehashed(key, legacy, digestOf(kPackage)); }).find("legacy \"Ed\""),
              std::string::npos);

    // The key id as minisign names it in the key file's comment.
    EXPECT_NE(keyFile.find(keyIdText(key.keyId)), std::string::npos) << keyFile;
}

// The other direction: the tool judges files made by TestSigningKey, so the tests below that use
// this signer rest on files minisign accepts.
TEST_F(MinisignCommandTest, AcceptsTheFilesOfTheTestSigner) {
    const TestSigningKey key;
    writeFile(folder_ / "key.pub", key.publicKeyFile());
    writeFile(folder_ / "ostrelle.minisig", key.signatureFile(kPackage));
    // -H accepts prehashed signatures only, so this also proves the "ED" form. The legacy check
    // below has to leave it out.
    EXPECT_EQ(run("-V -H -p key.pub -m ostrelle"), 0) << "the test signer's files are what minisign writes";
    writeFile(folder_ / "ostrelle.minisig", key.signatureFile(kPackage, {.algorithm = "Ed"}));
    EXPECT_EQ(run("-V -p key.pub -m ostrelle"), 0);
}

TEST(MinisignTest, ReadsTheKeyInEveryFormItIsConfiguredIn) {
    const TestSigningKey key;
    // A key file of one line, with no comment before it.
    const std::string withoutComment = key.keyLine() + "\n";
    std::string crlf = key.publicKeyFile();
    // Replaces only the first line end, so the comment line ends in CRLF and the key line still in
    // LF.
    crlf.replace(crlf.find('\n'), 1, "\r\n");
    // The first three are Base64 of a key file; the last is the bare key line, which is Base64 of
    // the key bytes and has to be told apart from them.
    for (const std::string& setting :
         {key.publicKeySetting(), toBase64(withoutComment), toBase64(crlf), key.keyLine()}) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(publicKeyFromSetting(setting).keyId, key.keyId());
    }
    EXPECT_EQ(readMinisignPublicKey(key.publicKeyFile()).keyId, key.keyId());
}

TEST(MinisignTest, RefusesMalformedKeys) {
    const TestSigningKey key;
    // 42 bytes is the length of a real key line's content: two for the algorithm, eight for the
    // key id and 32 for the key. With the length right, only the "ED" is wrong.
    std::string raw(42, 'k');
    raw[0] = 'E';
    raw[1] = 'D';  // the key line's algorithm is always "Ed"
    struct Case {
        std::string setting;
        std::string refusal;
    };
    // Dropping four characters from the key line removes exactly three bytes, so it stays valid
    // Base64 and is refused for its content. The last row has two key lines after the comment.
    const std::vector<Case> cases = {
        {"", "No update public key is configured"},
        {"not base64!", "not Base64"},
        {toBase64(raw), "key line is not the Base64 of \"Ed\""},  // read as a file of one line that is no key
        {toBase64("untrusted comment: x\n" + toBase64(raw) + "\n"), "key line is not the Base64 of \"Ed\""},
        {toBase64("untrusted comment: x\n" + key.keyLine().substr(4) + "\n"), "key line is not the Base64"},
        {toBase64("untrusted comment: x\n"), "expected one key line"},
        {toBase64(key.publicKeyFile() + key.keyLine() + "\n"), "expected one key line"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.setting);
        const std::string refusal = refusalOf([&] { publicKeyFromSetting(row.setting); });
        EXPECT_NE(refusal.find(row.refusal), std::string::npos) << refusal;
    }
}

TEST(MinisignTest, RefusesMalformedSignatureFiles) {
    const TestSigningKey key;
    const std::string good = key.signatureFile(kPackage);
    std::vector<std::string> lines;
    // Each pass appends an empty string and reads a line into it. The pass that finds no line
    // leaves one string too many, which pop_back removes: four lines make five entries, then four.
    for (std::istringstream in(good); lines.emplace_back(), std::getline(in, lines.back());) {
    }
    lines.pop_back();
    ASSERT_EQ(lines.size(), 4u);
    auto join = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const auto& part : parts) text += part + "\n";
        return text;
    };
    // Changes one line in a copy, so each row differs from the good file in that line alone.
    auto withLine = [&](std::size_t index, const std::string& line) {
        std::vector<std::string> changed = lines;
        changed[index] = line;
        return join(changed);
    };
    struct Case {
        const char* name;
        std::string file;
        std::string refusal;
    };
    // Forty characters are still whole Base64, giving 30 bytes, so the cut lines fail on length
    // and not on encoding. "XY" with 72 zero bytes makes the 74 bytes of a real signature line, so
    // only its algorithm is wrong.
    const std::vector<Case> cases = {
        {"empty", "", "expected 4 lines, found 0"},
        {"no global signature", join({lines[0], lines[1], lines[2]}), "expected 4 lines, found 3"},
        {"no untrusted comment", withLine(0, "comment: x"), "first line is not an \"untrusted comment:\""},
        {"no trusted comment", withLine(2, "trusted: x"), "third line is not a \"trusted comment:\""},
        {"signature not Base64", withLine(1, "%%%"), "signature line is not the Base64"},
        {"signature cut short", withLine(1, lines[1].substr(0, 40)), "signature line is not the Base64"},
        {"unknown algorithm", withLine(1, toBase64("XY" + std::string(72, '\0'))), "unknown signature algorithm"},
        {"global signature cut short", withLine(3, lines[3].substr(0, 40)), "global signature line is not"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string refusal = refusalOf([&] { readMinisignSignature(row.file); });
        // rfind from position 0 matches only at the start, so this checks the prefix; the next
        // line finds the reason anywhere.
        EXPECT_EQ(refusal.rfind("Invalid package signature: ", 0), 0u) << refusal;
        EXPECT_NE(refusal.find(row.refusal), std::string::npos) << refusal;
    }
    EXPECT_NE(refusalOf([] { signatureFromBase64("not base64!"); }).find("not Base64"), std::string::npos);
    // Wrapping the file in Base64 must make no difference: both ways of reading give the same
    // signature bytes.
    EXPECT_EQ(signatureFromBase64(toBase64(good)).signature, readMinisignSignature(good).signature);
}

TEST(MinisignTest, VerifiesOnlyAnIntactPrehashedSignatureOfTheConfiguredKey) {
    const TestSigningKey key;
    const TestSigningKey other;
    std::string tampered = kPackage;
    // Flips one bit within the run of "x", turning a single one into "y"; the length stays the
    // same.
    tampered[500] ^= 0x01;
    struct Case {
        const char* name;
        std::string signatureFile;
        std::string data;
        std::string refusal;  // empty: verifies
    };
    // The key id is covered by neither signature, so the two rows that swap it isolate one check
    // each: another key under our id passes the id comparison and fails on the signature, while
    // our own signature under another id is refused by the id alone. In the last row the package
    // signature is good, and only the global signature, made over "file:ostrelle", disagrees with
    // the comment in the file.
    const std::vector<Case> cases = {
        {"intact", key.signatureFile(kPackage), kPackage, ""},
        {"empty package", key.signatureFile(""), "", ""},
        {"tampered package", key.signatureFile(kPackage), tampered, "the signature does not match the package"},
        {"package cut short", key.signatureFile(kPackage), kPackage.substr(1), "does not match the package"},
        {"legacy algorithm", key.signatureFile(kPackage, {.algorithm = "Ed"}), kPackage, "legacy \"Ed\" signature"},
        {"another key", other.signatureFile(kPackage), kPackage,
         "signed with key " + keyIdText(other.keyId()) + ", not with the update key " + keyIdText(key.keyId())},
        {"another key claiming our key id", other.signatureFile(kPackage, {.keyId = key.keyId()}), kPackage,
         "does not match the package"},
        {"our signature under another key id", key.signatureFile(kPackage, {.keyId = other.keyId()}), kPackage,
         "signed with key " + keyIdText(other.keyId())},
        {"trusted comment changed after signing",
         key.signatureFile(kPackage, {.trustedComment = "file:ostrelle 9.9.9", .signedComment = "file:ostrelle"}),
         kPackage, "the trusted comment's global signature does not verify"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string refusal = refusalOf([&] { verify(key, row.signatureFile, row.data); });
        if (row.refusal.empty()) {
            EXPECT_EQ(refusal, "");
        } else {
            // This prefix belongs to verification; a file that could not be read would say
            // "Invalid package signature: " instead, so the row is known to have got past reading.
            EXPECT_EQ(refusal.rfind("Package signature refused: ", 0), 0u) << refusal;
            EXPECT_NE(refusal.find(row.refusal), std::string::npos) << refusal;
        }
    }
}

}  // namespace
}  // namespace ostrelle::shell::testing
