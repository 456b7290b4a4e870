#include "package/signature.h"

#include "package/littleendian.h"
#include "platform/utility.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sodium.h>

namespace {

// minisign's layouts: algorithm names of two bytes, then the key id, then the key or signature.
constexpr char kAlgorithmEd25519[] = "Ed";     // a key; a signature over the data itself
constexpr char kAlgorithmPrehashed[] = "ED";   // a signature over BLAKE2b-512 of the data
constexpr char kChecksumBlake2b[] = "B2";
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureBytes = 64;
// Signature algorithm, KDF algorithm, checksum algorithm, KDF salt, its two limits; then key id,
// secret key and checksum.
constexpr std::size_t kSecretKeyHeaderBytes = 2 + 2 + 2 + 32 + 8 + 8;
constexpr std::size_t kSecretKeyBytes = kSecretKeyHeaderBytes + 8 + 64 + 32;
constexpr const char* kUntrusted = "untrusted comment: ";
constexpr const char* kTrusted = "trusted comment: ";
constexpr std::size_t kCommentMaxChars = 1024;
constexpr const char* kUserKeysFolder = "/trusted-keys";

bool SodiumReady()
{
    static const bool sReady = sodium_init() >= 0;
    return sReady;
}

std::string Base64(const uint8_t* bytes, std::size_t size)
{
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The base64 line decoded, when it is exactly size bytes.
bool FromBase64(const std::string& line, uint8_t* bytes, std::size_t size)
{
    std::size_t decoded = 0;
    const char* end = nullptr;
    if (line.size() > sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL))
        return false;
    return sodium_base642bin(bytes, size, line.data(), line.size(), nullptr, &decoded, &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
           decoded == size && end == line.data() + line.size();
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

KeyId IdAt(const uint8_t* bytes)
{
    KeyId id;
    std::copy(bytes, bytes + id.size(), id.begin());
    return id;
}

// BLAKE2b-256 of the secret key's algorithm, id and key: the check that it was read right.
std::array<uint8_t, 32> SecretChecksum(const SecretKey& secret)
{
    std::array<uint8_t, 2 + 8 + 64> covered {};
    std::memcpy(covered.data(), kAlgorithmEd25519, 2);
    std::copy(secret.id.begin(), secret.id.end(), covered.begin() + 2);
    std::copy(secret.key.begin(), secret.key.end(), covered.begin() + 10);
    std::array<uint8_t, 32> checksum {};
    crypto_generichash(checksum.data(), checksum.size(), covered.data(), covered.size(), nullptr, 0);
    sodium_memzero(covered.data(), covered.size());
    return checksum;
}

// A key file's bytes: its text bounded, its key line decoded to exactly size bytes that begin with
// the Ed25519 algorithm's name; else false, with why (what stands in "not ..." when the line is no
// such key).
bool KeyBytes(const std::string& text, uint8_t* bytes, std::size_t size, const char* notAKey, std::string* why)
{
    if (text.size() > kKeyFileMaxBytes) {
        *why = "too long for a key file";
        return false;
    }
    // The key line: the second of "untrusted comment" and key, or the only one.
    const std::vector<std::string> lines = SplitLines(text);
    const bool bare = lines.size() == 1 && !StartsWith(lines[0], kUntrusted);
    if (!bare && (lines.size() != 2 || !StartsWith(lines[0], kUntrusted))) {
        *why = "not a key file (an untrusted comment line and a key line)";
        return false;
    }
    if (!FromBase64(lines.back(), bytes, size) || std::memcmp(bytes, kAlgorithmEd25519, 2) != 0) {
        *why = notAKey;
        return false;
    }
    return true;
}

}  // namespace

SecretKey::~SecretKey()
{
    sodium_memzero(key.data(), key.size());
}

std::string SIGNATURE_KeyIdText(const KeyId& id)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(LE_GetUint64(id.data())));
    return text;
}

void SIGNATURE_GenerateKeys(SecretKey* secret, PublicKey* key)
{
    SodiumReady();
    randombytes_buf(secret->id.data(), secret->id.size());
    key->id = secret->id;
    crypto_sign_keypair(key->key.data(), secret->key.data());
}

std::string SIGNATURE_PublicKeyText(const PublicKey& key)
{
    std::array<uint8_t, kPublicKeyBytes> bytes {};
    std::memcpy(bytes.data(), kAlgorithmEd25519, 2);
    std::copy(key.id.begin(), key.id.end(), bytes.begin() + 2);
    std::copy(key.key.begin(), key.key.end(), bytes.begin() + 10);
    return std::string(kUntrusted) + "minisign public key " + SIGNATURE_KeyIdText(key.id) + "\n" +
           Base64(bytes.data(), bytes.size()) + "\n";
}

std::string SIGNATURE_SecretKeyText(const SecretKey& secret)
{
    std::array<uint8_t, kSecretKeyBytes> bytes {};
    std::memcpy(bytes.data(), kAlgorithmEd25519, 2);  // the KDF algorithm stays 0: no password
    std::memcpy(bytes.data() + 4, kChecksumBlake2b, 2);
    uint8_t* keyPart = bytes.data() + kSecretKeyHeaderBytes;
    std::copy(secret.id.begin(), secret.id.end(), keyPart);
    std::copy(secret.key.begin(), secret.key.end(), keyPart + 8);
    const std::array<uint8_t, 32> checksum = SecretChecksum(secret);
    std::copy(checksum.begin(), checksum.end(), keyPart + 8 + 64);
    std::string text = std::string(kUntrusted) + "minisign secret key " + SIGNATURE_KeyIdText(secret.id) + " (no password)\n" +
                       Base64(bytes.data(), bytes.size()) + "\n";
    sodium_memzero(bytes.data(), bytes.size());
    return text;
}

bool SIGNATURE_ParsePublicKey(const std::string& text, PublicKey* key, std::string* why)
{
    std::array<uint8_t, kPublicKeyBytes> bytes {};
    if (!KeyBytes(text, bytes.data(), bytes.size(), "not an Ed25519 public key of minisign's format", why))
        return false;
    key->id = IdAt(bytes.data() + 2);
    std::copy(bytes.begin() + 10, bytes.end(), key->key.begin());
    return true;
}

bool SIGNATURE_ParseSecretKey(const std::string& text, SecretKey* secret, std::string* why)
{
    SodiumReady();
    constexpr const char* kNotASecretKey = "not an Ed25519 secret key of minisign's format";
    std::array<uint8_t, kSecretKeyBytes> bytes {};
    bool good = false;
    if (!KeyBytes(text, bytes.data(), bytes.size(), kNotASecretKey, why)) {
        // why says it
    } else if (std::memcmp(bytes.data() + 4, kChecksumBlake2b, 2) != 0) {
        *why = kNotASecretKey;
    } else if (bytes[2] != 0 || bytes[3] != 0) {
        *why = "the key is protected by a password; make one without (minisign -G -W, or tarvik-pkg keygen)";
    } else {
        const uint8_t* keyPart = bytes.data() + kSecretKeyHeaderBytes;
        secret->id = IdAt(keyPart);
        std::copy(keyPart + 8, keyPart + 8 + 64, secret->key.begin());
        // minisign leaves the checksum of a key without a password all zero; the key's halves
        // must agree whatever it says (an Ed25519 secret key is its seed and its public key).
        const std::array<uint8_t, 32> checksum = SecretChecksum(*secret);
        const bool unchecked = sodium_is_zero(keyPart + 8 + 64, checksum.size()) == 1;
        std::array<uint8_t, 32> publicHalf {};
        std::array<uint8_t, 64> derived {};
        crypto_sign_seed_keypair(publicHalf.data(), derived.data(), secret->key.data());
        good = (unchecked || sodium_memcmp(checksum.data(), keyPart + 8 + 64, checksum.size()) == 0) &&
               sodium_memcmp(derived.data(), secret->key.data(), derived.size()) == 0;
        sodium_memzero(derived.data(), derived.size());
        if (!good)
            *why = "the key does not check out: the file is damaged";
    }
    sodium_memzero(bytes.data(), bytes.size());
    return good;
}

std::string SIGNATURE_Sign(const uint8_t* data, std::size_t size, const SecretKey& secret, const std::string& trustedComment)
{
    SodiumReady();
    std::array<uint8_t, crypto_generichash_BYTES_MAX> hash {};
    crypto_generichash(hash.data(), hash.size(), data, size, nullptr, 0);
    std::array<uint8_t, kSignatureBytes> signature {};
    std::memcpy(signature.data(), kAlgorithmPrehashed, 2);
    std::copy(secret.id.begin(), secret.id.end(), signature.begin() + 2);
    crypto_sign_detached(signature.data() + 10, nullptr, hash.data(), hash.size(), secret.key.data());
    // The global signature covers the signature and the trusted comment.
    std::string covered(reinterpret_cast<const char*>(signature.data() + 10), 64);
    covered += trustedComment;
    std::array<uint8_t, kGlobalSignatureBytes> global {};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const uint8_t*>(covered.data()), covered.size(),
                         secret.key.data());
    return std::string(kUntrusted) + "signature from tarvik-pkg secret key\n" + Base64(signature.data(), signature.size()) +
           "\n" + kTrusted + trustedComment + "\n" + Base64(global.data(), global.size()) + "\n";
}

SignatureCheck SIGNATURE_Check(const uint8_t* data, std::size_t size, const std::string& signature,
                               const std::vector<PublicKey>& keys)
{
    SodiumReady();
    SignatureCheck check;
    if (signature.empty())
        return check;
    check.state = SignatureState::Malformed;
    if (signature.size() > kSignatureMaxBytes) {
        check.why = kSignatureTooLong;
        return check;
    }
    const std::vector<std::string> lines = SplitLines(signature);
    std::array<uint8_t, kSignatureBytes> bytes {};
    std::array<uint8_t, kGlobalSignatureBytes> global {};
    if (lines.size() != 4 || !StartsWith(lines[0], kUntrusted) || !StartsWith(lines[2], kTrusted) ||
        lines[0].size() > kCommentMaxChars || lines[2].size() > kCommentMaxChars) {
        check.why = "not the four lines of a signature";
        return check;
    }
    const bool prehashed = FromBase64(lines[1], bytes.data(), bytes.size()) && std::memcmp(bytes.data(), kAlgorithmPrehashed, 2) == 0;
    if (!prehashed && std::memcmp(bytes.data(), kAlgorithmEd25519, 2) != 0) {
        check.why = "no Ed25519 signature on its second line";
        return check;
    }
    if (!FromBase64(lines[3], global.data(), global.size())) {
        check.why = "no global signature on its fourth line";
        return check;
    }
    const KeyId id = IdAt(bytes.data() + 2);
    check.keyId = SIGNATURE_KeyIdText(id);
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const PublicKey& k) { return k.id == id; });
    if (key == keys.end()) {
        check.state = SignatureState::UnknownKey;
        return check;
    }
    std::array<uint8_t, crypto_generichash_BYTES_MAX> hash {};
    if (prehashed)
        crypto_generichash(hash.data(), hash.size(), data, size, nullptr, 0);
    const uint8_t* message = prehashed ? hash.data() : data;
    const std::size_t messageSize = prehashed ? hash.size() : size;
    std::string covered(reinterpret_cast<const char*>(bytes.data() + 10), 64);
    covered += lines[2].substr(std::strlen(kTrusted));
    const bool good = crypto_sign_verify_detached(bytes.data() + 10, message, messageSize, key->key.data()) == 0 &&
                      crypto_sign_verify_detached(global.data(), reinterpret_cast<const uint8_t*>(covered.data()),
                                                  covered.size(), key->key.data()) == 0;
    check.state = good ? SignatureState::Verified : SignatureState::Bad;
    return check;
}

std::string SIGNATURE_SystemKeysFolder()
{
    const char* folder = std::getenv("TARVIK_TRUSTED_KEYS_DIR");
    return folder && *folder ? folder : TARVIK_SYSTEM_KEYS_DIR;
}

std::vector<PublicKey> SIGNATURE_TrustedKeys(const std::string& dataFolder, std::vector<std::string>* skipped)
{
    std::vector<PublicKey> keys;
    for (const std::string& folder : {SIGNATURE_SystemKeysFolder(), dataFolder + kUserKeysFolder}) {
        std::error_code error;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".pub" && files.size() < kTrustedKeysMax)
                files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            std::string text, why;
            PublicKey key;
            if (ReadDataFile(file.c_str(), kKeyFileMaxBytes, &text, &why) == 0 && SIGNATURE_ParsePublicKey(text, &key, &why))
                keys.push_back(key);
            else if (skipped)
                skipped->push_back(file + ": " + why);
        }
    }
    return keys;
}
