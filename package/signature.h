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

constexpr std::size_t kTrustedCommentMaxBytes = 8192;                       // minisign's bound
constexpr std::size_t kSignatureMaxBytes = kTrustedCommentMaxBytes + 1024;  // its four lines
constexpr const char* kSignatureTooLong = "longer than a signature";        // why such a text is refused
constexpr std::size_t kKeyFileMaxBytes = 4096;
constexpr std::size_t kPasswordMaxBytes = 1024;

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

// A password or a secret key file's text, wiped when it goes.
struct SecretText {
    std::string text;
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText();
};

// The key id as minisign prints it: 16 upper-case hex digits.
std::string SIGNATURE_KeyIdText(const KeyId& id);
// The key's fingerprint: SHA-256 of its 32 public key bytes, 64 lower-case hex digits.
std::string SIGNATURE_Fingerprint(const PublicKey& key);

// A new key pair from the system's random source.
void SIGNATURE_GenerateKeys(SecretKey* secret, PublicKey* key);
// The key files' texts ("untrusted comment: ..." and one line of base64 each). A secret key with
// a password is encrypted as minisign -G encrypts it (scrypt's sensitive limits: about a GiB of
// memory and a few seconds); without one (empty) it is stored in the clear.
// scrypt's cost: operations and bytes of memory.
struct ScryptCost {
    unsigned long long opsLimit;
    std::size_t memLimit;
};
constexpr ScryptCost kScryptSensitive = {33554432, 1073741824};  // minisign -G's (libsodium's sensitive)
constexpr ScryptCost kScryptInteractive = {524288, 16777216};    // libsodium's interactive: quick, weaker
std::string SIGNATURE_PublicKeyText(const PublicKey& key);
std::string SIGNATURE_SecretKeyText(const SecretKey& secret, const std::string& password,
                                    const ScryptCost& cost = kScryptSensitive);
// Reads a key file's text, or a public key's base64 line alone: true, or false with why. A byte
// order mark, CRLF line ends, trailing blanks and blank lines after the key do no harm.
bool SIGNATURE_ParsePublicKey(const std::string& text, PublicKey* key, std::string* why);
// Whether a secret key file's text is a key protected by a password (its KDF is scrypt).
bool SIGNATURE_SecretKeyIsProtected(const std::string& text);
// The password is used only for a protected key; a wrong one is said as such.
bool SIGNATURE_ParseSecretKey(const std::string& text, const std::string& password, SecretKey* secret, std::string* why);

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
    std::string keyId;           // of the signing key, when the text names one
    std::string why;             // for Malformed
    std::string fingerprint;     // of the key that verified it
    std::string trustedComment;  // signed, when Verified
    std::size_t keyIndex = 0;    // among the keys given, when Verified
};
// Checks signature text against data and the keys given.
SignatureCheck SIGNATURE_Check(const uint8_t* data, std::size_t size, const std::string& signature,
                               const std::vector<PublicKey>& keys);

// SHA-256 in lower-case hex: of bytes in hand, and of a file read whole (with its size; false when
// it cannot be read).
std::string SIGNATURE_Sha256(const uint8_t* data, std::size_t size);
bool SIGNATURE_HashFile(const std::string& path, long long* bytes, std::string* sha256);

// A field of a trusted comment ("timestamp:T\tfile:NAME.dat\tcounter:N\thashed"): the value
// of the first "name:value" among its tab-separated words; false when there is none.
bool SIGNATURE_CommentField(const std::string& comment, const std::string& name, std::string* value);
