// Signed packages: Ed25519 signatures over a package's data file, in minisign's key and signature
// formats, so that `minisign -V` checks a released data file as the updater does. The signature
// text travels in the package archive's comment. Keys and signatures are outside input: every
// text is bounded and checked before it is decoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t kSignatureMaxBytes = 4096;  // a signature text is about 300 bytes
constexpr const char* kSignatureTooLong = "longer than a signature";  // why such a text is refused
constexpr std::size_t kKeyFileMaxBytes = 4096;
constexpr std::size_t kTrustedKeysMax = 256;       // key files read from each folder

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
    KeyId id {};
    std::array<uint8_t, 32> key {};
};

// A secret key; wiped when it goes.
struct SecretKey {
    KeyId id {};
    std::array<uint8_t, 64> key {};
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey();
};

// The key id as minisign prints it: 16 upper-case hex digits.
std::string SIGNATURE_KeyIdText(const KeyId& id);

// A new key pair from the system's random source.
void SIGNATURE_GenerateKeys(SecretKey* secret, PublicKey* key);
// The key files' texts ("untrusted comment: ..." and one line of base64 each); the secret key is
// stored without a password (the file is the owner's alone).
std::string SIGNATURE_PublicKeyText(const PublicKey& key);
std::string SIGNATURE_SecretKeyText(const SecretKey& secret);
// Reads a key file's text, or a public key's base64 line alone: true, or false with why.
bool SIGNATURE_ParsePublicKey(const std::string& text, PublicKey* key, std::string* why);
bool SIGNATURE_ParseSecretKey(const std::string& text, SecretKey* secret, std::string* why);

// The signature text of data (minisign's prehashed form: BLAKE2b-512 of data, signed, and the
// trusted comment signed with it).
std::string SIGNATURE_Sign(const uint8_t* data, std::size_t size, const SecretKey& secret, const std::string& trustedComment);

enum class SignatureState {
    Unsigned,    // no signature text
    Malformed,   // a text that is not a signature
    UnknownKey,  // signed by a key that is not among the keys given
    Bad,         // signed by a key given, but the signature does not match the data
    Verified,
};
struct SignatureCheck {
    SignatureState state = SignatureState::Unsigned;
    std::string keyId;  // of the signing key, when the text names one
    std::string why;    // for Malformed
};
// Checks signature text against data and the keys given.
SignatureCheck SIGNATURE_Check(const uint8_t* data, std::size_t size, const std::string& signature,
                               const std::vector<PublicKey>& keys);

// The trusted keys: every "*.pub" file in the system's folder (TARVIK_TRUSTED_KEYS_DIR overrides
// it) and in the user's dataFolder/trusted-keys, at most kTrustedKeysMax from each. A file that is
// not a public key is skipped and said in skipped ("name: why").
std::vector<PublicKey> SIGNATURE_TrustedKeys(const std::string& dataFolder, std::vector<std::string>* skipped);
// The system's folder of trusted keys.
std::string SIGNATURE_SystemKeysFolder();
