/*
 * Makes and reads minisign key files, signs data, checks signatures and computes SHA-256 digests,
 * with libsodium doing the cryptography. Key texts pass through KeyBytes, which bounds them and
 * decodes the key line into a fixed layout that the parsers then take apart by offset. A signature
 * text carries two signatures, one over the data and one over the first signature and the trusted
 * comment, and Check accepts it only when both hold under the key its id names. Buffers that held
 * secret key material are wiped on failure paths as well as on success.
 */
#include "package/signature.h"

#include "package/littleendian.h"
#include "platform/utility.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sodium.h>

namespace {

// minisign's layouts: algorithm names of two bytes, then the key id, then the key or signature.
constexpr char kAlgorithmEd25519[] = "Ed";    // a key; a signature over the data itself
constexpr char kAlgorithmPrehashed[] = "ED";  // a signature over BLAKE2b-512 of the data
constexpr char kChecksumBlake2b[] = "B2";
// 42 bytes: the algorithm name at 0, the key id at 2, the key at 10. The signature's 74 bytes
// start the same way, with the signature at 10.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureBytes = 64;
// Signature algorithm, KDF algorithm, checksum algorithm, KDF salt, its two limits; then key id,
// secret key and checksum.
constexpr std::size_t kSecretKeyHeaderBytes = 2 + 2 + 2 + 32 + 8 + 8;
// 158 bytes. The header's 54 hold the KDF name at 2, the checksum name at 4, the salt at 6, and
// the limits at 38 and 46; then come the id at 54, the key at 62 and the checksum at 126.
constexpr std::size_t kSecretKeyBytes = kSecretKeyHeaderBytes + 8 + 64 + 32;
constexpr char kKdfScrypt[] = "Sc";
constexpr std::size_t kKeyNumBytes = 8 + 64 + 32;  // the part a password encrypts
constexpr const char* kUntrusted = "untrusted comment: ";
constexpr const char* kTrusted = "trusted comment: ";
constexpr std::size_t kUntrustedCommentMaxBytes = 1024;  // minisign's bound
// A key file asking for more than twice minisign's own scrypt cost is refused rather than let it
// size an allocation.
constexpr unsigned long long kScryptMaxOpsLimit = 2 * kScryptSensitive.opsLimit;
constexpr unsigned long long kScryptMaxMemLimit = 2ULL * kScryptSensitive.memLimit;

bool SodiumReady()
{
    // The static makes sodium_init run once, even when threads arrive together. It returns 1 when
    // the library was already set up, so every result from 0 up counts as ready.
    static const bool sReady = sodium_init() >= 0;
    return sReady;
}

std::string Base64(const uint8_t* bytes, std::size_t size)
{
    // The encoded length includes a terminating NUL, which the resize below cuts off again.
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
    // A line too long for the expected size is refused before decoding. For 42 bytes the encoded
    // length is 56 characters and a NUL, so more than 57 characters stop here.
    if (line.size() > sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL))
        return false;
    // Because an end pointer is passed, libsodium stops at the first character that is not base64
    // and still reports success. Comparing end with the line's end is what refuses trailing
    // characters, and comparing decoded with size refuses a short line.
    return sodium_base642bin(bytes, size, line.data(), line.size(), nullptr, &decoded, &end, sodium_base64_VARIANT_ORIGINAL) ==
               0 &&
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
    // The same layout as a public key's start: name at 0, id at 2, then the 64-byte key at 10, 74
    // bytes in all. It holds a copy of the secret key, hence the wipe below.
    std::array<uint8_t, 2 + 8 + 64> covered {};
    std::memcpy(covered.data(), kAlgorithmEd25519, 2);
    std::copy(secret.id.begin(), secret.id.end(), covered.begin() + 2);
    std::copy(secret.key.begin(), secret.key.end(), covered.begin() + 10);
    std::array<uint8_t, 32> checksum {};
    crypto_generichash(checksum.data(), checksum.size(), covered.data(), covered.size(), nullptr, 0);
    sodium_memzero(covered.data(), covered.size());
    return checksum;
}

// A key file's lines, with what editors and package tools harmlessly add taken off: a byte order
// mark, CRLF line ends, trailing blanks, and blank lines after the key.
std::vector<std::string> KeyLines(const std::string& text)
{
    constexpr const char kByteOrderMark[] = "\xEF\xBB\xBF";
    std::vector<std::string> lines = SplitLines(text);
    if (!lines.empty() && StartsWith(lines[0], kByteOrderMark))
        lines[0].erase(0, 3);
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased. That lets the next loop drop it when it stands at the end.
    for (std::string& line : lines)
        line.erase(line.find_last_not_of(" \t\r") + 1);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// A key file's bytes: its text bounded, its key line decoded to exactly size bytes that begin with
// the Ed25519 algorithm's name; else false, with why (what stands in "not ..." when the line is no
// such key). The lines are wiped after use: a secret key's are secret.
bool KeyBytes(const std::string& text, uint8_t* bytes, std::size_t size, const char* notAKey, std::string* why)
{
    if (text.size() > kKeyFileMaxBytes) {
        *why = "too long for a key file";
        return false;
    }
    if (text.empty()) {
        *why = "empty";
        return false;
    }
    // The key line: the second of "untrusted comment" and key, or the only one.
    std::vector<std::string> lines = KeyLines(text);
    // A single line that is itself an untrusted comment is not bare: it fails the two-line test
    // below instead of being decoded as a key. Text that holds only blanks leaves no lines and
    // fails there too, so lines.back() is never called on an empty list.
    const bool bare = lines.size() == 1 && !StartsWith(lines[0], kUntrusted);
    bool good = true;
    if (!bare && (lines.size() != 2 || !StartsWith(lines[0], kUntrusted))) {
        *why = "not a key file (an untrusted comment line and a key line)";
        good = false;
    } else if (!FromBase64(lines.back(), bytes, size) || std::memcmp(bytes, kAlgorithmEd25519, 2) != 0) {
        *why = notAKey;
        good = false;
    }
    for (std::string& line : lines)
        sodium_memzero(line.data(), line.size());
    return good;
}

// The stream that a password's scrypt key encrypts a secret key's part with.
bool ScryptStream(const std::string& password, const uint8_t* salt, unsigned long long opsLimit, unsigned long long memLimit,
                  uint8_t* stream)
{
    // scrypt's output is used directly as a keystream of 104 bytes, as long as the id, key and
    // checksum together. False means that the derivation failed, for instance for want of memory;
    // it says nothing about whether the password is right.
    return crypto_pwhash_scryptsalsa208sha256(stream, kKeyNumBytes, password.data(), password.size(), salt, opsLimit,
                                              static_cast<std::size_t>(memLimit)) == 0;
}

}  // namespace

SecretText::~SecretText()
{
    sodium_memzero(text.data(), text.size());
}

SecretKey::~SecretKey()
{
    sodium_memzero(key.data(), key.size());
}

std::string SIGNATURE_KeyIdText(const KeyId& id)
{
    // Sixteen hex digits and the NUL. The id is read as a little-endian number, so its bytes
    // appear in reverse: 01 02 03 04 05 06 07 08 prints as 0807060504030201.
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(LE_GetUint64(id.data())));
    return text;
}

std::string SIGNATURE_Fingerprint(const PublicKey& key)
{
    // Covers only the 32 key bytes, not the id, so the same key under another id has the same
    // fingerprint.
    return SIGNATURE_Sha256(key.key.data(), key.key.size());
}

namespace {

std::string DigestHex(crypto_hash_sha256_state* state)
{
    std::array<uint8_t, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256_final(state, digest.data());
    // sodium_bin2hex also writes a NUL, so 32 bytes need 65 characters, and pop_back leaves 64.
    // Finalising ends the state; it must be initialised again before another use.
    std::string hex(2 * digest.size() + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

}  // namespace

std::string SIGNATURE_Sha256(const uint8_t* data, std::size_t size)
{
    SodiumReady();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, data, size);
    return DigestHex(&state);
}

bool SIGNATURE_HashFile(const std::string& path, long long* bytes, std::string* sha256)
{
    SodiumReady();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> chunk(64 * 1024);
    *bytes = 0;
    // The last piece is usually short: read then reports failure although gcount is above 0. With
    // 100000 bytes, the first pass takes 65536, the second 34464, and the third finds nothing and
    // ends the loop.
    while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || file.gcount() > 0) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                                  static_cast<unsigned long long>(file.gcount()));
        *bytes += file.gcount();
    }
    // End of file and a read error both end the loop; only bad() tells them apart. On an error
    // sha256 stays as it was, while bytes already holds the count so far.
    if (file.bad())
        return false;
    *sha256 = DigestHex(&state);
    return true;
}

void SIGNATURE_GenerateKeys(SecretKey* secret, PublicKey* key)
{
    SodiumReady();
    // The id is random and not derived from the key. Both halves carry it, since Check finds the
    // public key by the id in the signature.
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

std::string SIGNATURE_SecretKeyText(const SecretKey& secret, const std::string& password, const ScryptCost& cost)
{
    SodiumReady();
    // Starts all zero, and without a password the KDF name, salt and limits stay so.
    // ParseSecretKey takes two zero bytes at offset 2 to mean that the key is not encrypted.
    std::array<uint8_t, kSecretKeyBytes> bytes {};
    std::memcpy(bytes.data(), kAlgorithmEd25519, 2);
    std::memcpy(bytes.data() + 4, kChecksumBlake2b, 2);
    uint8_t* keyPart = bytes.data() + kSecretKeyHeaderBytes;
    std::copy(secret.id.begin(), secret.id.end(), keyPart);
    std::copy(secret.key.begin(), secret.key.end(), keyPart + 8);
    // Computed before encryption and encrypted along with the key, so a wrong password shows up as
    // a checksum that does not match.
    const std::array<uint8_t, 32> checksum = SecretChecksum(secret);
    std::copy(checksum.begin(), checksum.end(), keyPart + 8 + 64);
    const bool protect = !password.empty();
    if (protect) {
        std::memcpy(bytes.data() + 2, kKdfScrypt, 2);
        uint8_t* salt = bytes.data() + 6;
        randombytes_buf(salt, 32);
        // The cost travels in the file, because the reader must run scrypt with the same salt and
        // limits to get the same stream.
        LE_PutUint64(bytes.data() + 38, cost.opsLimit);
        LE_PutUint64(bytes.data() + 46, cost.memLimit);
        std::array<uint8_t, kKeyNumBytes> stream {};
        // An empty text is the only sign of failure here, so callers must test for it before they
        // save the result.
        if (!ScryptStream(password, salt, cost.opsLimit, cost.memLimit, stream.data())) {
            sodium_memzero(bytes.data(), bytes.size());
            return "";
        }
        // XOR with the stream both encrypts and decrypts; ParseSecretKey applies the same loop to
        // get the key part back.
        for (std::size_t i = 0; i < kKeyNumBytes; ++i)
            keyPart[i] ^= stream[i];
        sodium_memzero(stream.data(), stream.size());
    }
    std::string text = std::string(kUntrusted) + "minisign " + (protect ? "encrypted " : "") + "secret key " +
                       SIGNATURE_KeyIdText(secret.id) + (protect ? "" : " (no password)") + "\n" +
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

bool SIGNATURE_SecretKeyIsProtected(const std::string& text)
{
    std::array<uint8_t, kSecretKeyBytes> bytes {};
    std::string why;
    // Text that is no secret key also gives false, so false alone does not mean an unprotected
    // key. No password is needed, since the KDF name stands outside the encrypted part.
    const bool isProtected =
        KeyBytes(text, bytes.data(), bytes.size(), "", &why) && std::memcmp(bytes.data() + 2, kKdfScrypt, 2) == 0;
    sodium_memzero(bytes.data(), bytes.size());
    return isProtected;
}

bool SIGNATURE_ParseSecretKey(const std::string& text, const std::string& password, SecretKey* secret, std::string* why)
{
    SodiumReady();
    constexpr const char* kNotASecretKey = "not an Ed25519 secret key of minisign's format";
    std::array<uint8_t, kSecretKeyBytes> bytes {};
    // Stays all zero for a key without a password, which makes the XOR below change nothing, so
    // both kinds of key take the same path.
    std::array<uint8_t, kKeyNumBytes> stream {};
    uint8_t* keyPart = bytes.data() + kSecretKeyHeaderBytes;
    bool good = false;
    // The order of these tests matters. The limits read from the file are checked before
    // ScryptStream runs with them, and the last condition does the work of filling the stream. Up
    // to that point the caller's secret is untouched.
    if (!KeyBytes(text, bytes.data(), bytes.size(), kNotASecretKey, why)) {
        // why says it
    } else if (std::memcmp(bytes.data() + 4, kChecksumBlake2b, 2) != 0) {
        *why = kNotASecretKey;
    } else if (std::memcmp(bytes.data() + 2, kKdfScrypt, 2) != 0 && (bytes[2] != 0 || bytes[3] != 0)) {
        *why = "its password protection is of a kind that minisign does not make";
    } else if (std::memcmp(bytes.data() + 2, kKdfScrypt, 2) == 0 && password.empty()) {
        *why = "the key is protected by a password, and none was given";
    } else if (std::memcmp(bytes.data() + 2, kKdfScrypt, 2) == 0 &&
               (LE_GetUint64(bytes.data() + 38) > kScryptMaxOpsLimit || LE_GetUint64(bytes.data() + 46) > kScryptMaxMemLimit)) {
        *why = "its password protection asks for more work than minisign's own";
    } else if (std::memcmp(bytes.data() + 2, kKdfScrypt, 2) == 0 &&
               !ScryptStream(password, bytes.data() + 6, LE_GetUint64(bytes.data() + 38), LE_GetUint64(bytes.data() + 46),
                             stream.data())) {
        *why = "its password could not be applied (out of memory?)";
    } else {
        for (std::size_t i = 0; i < kKeyNumBytes; ++i)
            keyPart[i] ^= stream[i];
        secret->id = IdAt(keyPart);
        std::copy(keyPart + 8, keyPart + 8 + 64, secret->key.begin());
        // minisign leaves the checksum of a key without a password all zero; the key's halves
        // must agree whatever it says (an Ed25519 secret key is its seed and its public key).
        const std::array<uint8_t, 32> checksum = SecretChecksum(*secret);
        const bool encrypted = std::memcmp(bytes.data() + 2, kKdfScrypt, 2) == 0;
        const bool unchecked = !encrypted && sodium_is_zero(keyPart + 8 + 64, checksum.size()) == 1;
        std::array<uint8_t, 32> publicHalf {};
        std::array<uint8_t, 64> derived {};
        // The first 32 bytes of the secret key are its seed. Deriving the pair again from the seed
        // must give the same 64 bytes, which catches a damaged key even where the checksum is all
        // zero and not compared.
        crypto_sign_seed_keypair(publicHalf.data(), derived.data(), secret->key.data());
        good = (unchecked || sodium_memcmp(checksum.data(), keyPart + 8 + 64, checksum.size()) == 0) &&
               sodium_memcmp(derived.data(), secret->key.data(), derived.size()) == 0;
        sodium_memzero(derived.data(), derived.size());
        if (!good) {
            *why = encrypted ? "wrong password (or a damaged key file)" : "the key does not check out: the file is damaged";
            // The key was copied out before it could be checked, so it is wiped again on failure.
            // The id stays set, and only the return value tells whether the secret may be used.
            sodium_memzero(secret->key.data(), secret->key.size());
        }
    }
    sodium_memzero(stream.data(), stream.size());
    sodium_memzero(bytes.data(), bytes.size());
    return good;
}

std::string SIGNATURE_Sign(const uint8_t* data, std::size_t size, const SecretKey& secret, const std::string& trustedComment)
{
    SodiumReady();
    std::array<uint8_t, crypto_generichash_BYTES_MAX> hash {};
    // The data is hashed to 64 bytes first and the signature made over the hash; the name "ED"
    // written below tells Check to do the same.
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
    // No signature at all is not an error: the result goes back as SignatureCheck starts out, with
    // no reason given.
    if (signature.empty())
        return check;
    // Set ahead of the format tests, so each early return below needs to give only its reason.
    check.state = SignatureState::Malformed;
    if (signature.size() > kSignatureMaxBytes) {
        check.why = kSignatureTooLong;
        return check;
    }
    const std::vector<std::string> lines = SplitLines(signature);
    std::array<uint8_t, kSignatureBytes> bytes {};
    std::array<uint8_t, kGlobalSignatureBytes> global {};
    const std::size_t trustedLineMax = std::strlen(kTrusted) + kTrustedCommentMaxBytes;
    const std::size_t untrustedLineMax = std::strlen(kUntrusted) + kUntrustedCommentMaxBytes;
    if (lines.size() != 4 || !StartsWith(lines[0], kUntrusted) || !StartsWith(lines[2], kTrusted) ||
        lines[0].size() > untrustedLineMax || lines[2].size() > trustedLineMax) {
        check.why = "not the four lines of a signature";
        return check;
    }
    // The line is decoded whole and exactly, whichever of the two algorithms it names.
    if (!FromBase64(lines[1], bytes.data(), bytes.size()) ||
        (std::memcmp(bytes.data(), kAlgorithmPrehashed, 2) != 0 && std::memcmp(bytes.data(), kAlgorithmEd25519, 2) != 0)) {
        check.why = "no Ed25519 signature on its second line";
        return check;
    }
    const bool prehashed = std::memcmp(bytes.data(), kAlgorithmPrehashed, 2) == 0;
    if (!FromBase64(lines[3], global.data(), global.size())) {
        check.why = "no global signature on its fourth line";
        return check;
    }
    // The id is reported even when no key matches, so that the caller can name the key that is
    // wanted. It only selects a key; the proof is in the two verifications further down.
    const KeyId id = IdAt(bytes.data() + 2);
    check.keyId = SIGNATURE_KeyIdText(id);
    // The first key with this id is the one used; a later entry with the same id is not tried.
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const PublicKey& k) { return k.id == id; });
    if (key == keys.end()) {
        check.state = SignatureState::UnknownKey;
        return check;
    }
    std::array<uint8_t, crypto_generichash_BYTES_MAX> hash {};
    if (prehashed)
        crypto_generichash(hash.data(), hash.size(), data, size, nullptr, 0);
    // A signature named "Ed" was made over the data itself, one named "ED" over its 64-byte hash.
    // Verifying against the other form would fail.
    const uint8_t* message = prehashed ? hash.data() : data;
    const std::size_t messageSize = prehashed ? hash.size() : size;
    const std::string comment = lines[2].substr(std::strlen(kTrusted));
    std::string covered(reinterpret_cast<const char*>(bytes.data() + 10), 64);
    covered += comment;
    const bool good = crypto_sign_verify_detached(bytes.data() + 10, message, messageSize, key->key.data()) == 0 &&
                      crypto_sign_verify_detached(global.data(), reinterpret_cast<const uint8_t*>(covered.data()), covered.size(),
                                                  key->key.data()) == 0;
    check.state = good ? SignatureState::Verified : SignatureState::Bad;
    // The comment is handed out only after the global signature has covered it. For a bad
    // signature the comment, fingerprint and index keep their initial values.
    if (good) {
        check.trustedComment = comment;
        check.fingerprint = SIGNATURE_Fingerprint(*key);
        check.keyIndex = static_cast<std::size_t>(key - keys.begin());
    }
    return check;
}

// Finds the first field of that name among fields parted by tabs. In "timestamp:1", a tab and
// "file:a.zip", the name "file" fails at 0, the search moves past the tab at 11 to 12, and the
// value is the 5 characters from 17, "a.zip". The value is left alone when nothing is found.
bool SIGNATURE_CommentField(const std::string& comment, const std::string& name, std::string* value)
{
    const std::string prefix = name + ":";
    std::size_t start = 0;
    // start may equal the size, where compare is still valid and sees an empty last field. After
    // the last field start is size + 1, which ends the loop before compare could throw.
    while (start <= comment.size()) {
        std::size_t end = comment.find('\t', start);
        if (end == std::string::npos)
            end = comment.size();
        // The length test keeps a match inside its field: a name that itself holds a tab could
        // otherwise match across two fields and make the length below wrap around.
        if (comment.compare(start, prefix.size(), prefix) == 0 && end - start >= prefix.size()) {
            *value = comment.substr(start + prefix.size(), end - start - prefix.size());
            return true;
        }
        start = end + 1;
    }
    return false;
}
