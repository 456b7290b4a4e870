// The station's signature policy: which keys it trusts and from where, and what a package signed
// by one must also be (signed for its own data file, not older than a release floor, not
// revoked). The system's folder (/etc/tarvik) sets the policy whenever it holds trust.conf,
// revoked or a file ending in ".pub" in its trusted-keys/, usable or not; only where it holds none
// does the user's trusted-keys/ in the data folder set it, and only removing the folder turns the
// system's policy off. Every file of the system's policy, and every folder on its path, must be
// root's alone (owned by root, writable by nobody else; a link's target likewise). The policy
// fails closed: a file that breaks that rule, a key folder, trust.conf or revoked file that cannot
// be read or does not parse, or a policy with no usable key, refuses every package. Every file is
// outside input: bounded in size, every line checked.
#pragma once

#include "package/signature.h"
#include "process/causecode.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

constexpr std::size_t kTrustedKeysMax = 256;       // key files read from the folder in force
constexpr std::size_t kTrustFileMaxBytes = 65536;  // trust.conf and revoked
constexpr const char* kTrustedKeysFolderName = "trusted-keys";

enum class PolicySource {
    None,    // no key anywhere: packages load unchecked
    System,  // the system folder's keys
    User,    // the user's own keys (the system sets no policy)
};

struct TrustedKey {
    PublicKey key;
    std::string file;
    std::string fingerprint;
};

struct SkippedKey {
    std::string file;
    std::string why;
};

struct TrustPolicy {
    PolicySource source = PolicySource::None;
    std::string keysFolder;                              // the folder whose keys are in force, else the system's
    std::vector<TrustedKey> keys;                        // usable, in file name order
    std::vector<SkippedKey> skipped;                     // key files that cannot be used, and why
    std::vector<std::string> duplicateIds;               // key ids that two trusted keys carry
    std::string userKeysIgnored;                         // the user's folder, when it holds keys the system overrides
    std::string unusable;                                // why the policy cannot be used at all
    long long minimumCounter = 0;                        // trust.conf's minimum-counter
    std::map<long long, long long> modelMinimumCounter;  // minimum-counter.MODEL, by firmware model
    std::vector<std::string> revoked;                    // key ids (upper case), fingerprints and SHA-256s (lower case)
    std::string trustConfPath, revokedPath;
    std::vector<std::string> watched;  // every path the policy was read from or checked
    std::string stamp;                 // what they were when it was read
};

// The folder that stands for /etc/tarvik: fixed when the program is built, except in the tests'
// own builds, where TARVIK_TEST_TRUST_FOLDER may point elsewhere.
std::string TRUSTPOLICY_SystemFolder();
// Who counts as root for the system's files, and the folder where the walk up their paths stops
// ("/"): root and "/" in the shipped programs; in the tests' own builds
// TARVIK_TEST_TRUST_OWNER (a uid) and TARVIK_TEST_TRUST_TOP may set them, so that a test's trust
// folder can stand under a temporary folder of its own.
struct OwnershipRule {
    unsigned owner = 0;
    std::string top = "/";
};
OwnershipRule TRUSTPOLICY_OwnershipRule();

// A file of the system's folder (a name in it: "station.conf") read whole when root's rule holds
// for it and every folder on its path, as for the trust files: Read, Missing (nothing by that
// name), or Refused, with why (naming the path that fails the rule). Never read past maxBytes.
enum class SystemFile { Read, Missing, Refused };
SystemFile TRUSTPOLICY_ReadSystemFile(const std::string& name, std::size_t maxBytes, std::string* bytes, std::string* why);

// The policy in force for the user whose data folder is given, read now.
TrustPolicy TRUSTPOLICY_Load(const std::string& dataFolder);
// The same, read again only when one of the files or folders it came from changed (a stat each):
// what a run's start checks. It lives until the next call.
const TrustPolicy& TRUSTPOLICY_Current(const std::string& dataFolder);
// Whether the policy refuses every package, whatever it is signed with: unusable, or no key in
// force that is neither revoked nor sharing its id with another.
bool TRUSTPOLICY_RefusesAll(const TrustPolicy& policy);
std::vector<PublicKey> TRUSTPOLICY_PublicKeys(const TrustPolicy& policy);

// What the policy judges a package by.
struct PackageFacts {
    std::string datName;  // NAME.dat
    std::string dataSha256;
    std::string archiveSha256;
};
struct TrustVerdict {
    bool accepted = true;
    std::string logReason;     // after "Signature Refused="
    std::string cause;         // in words, for the operator
    Cause code = Cause::None;  // of a refusal
    long long counter = 0;     // the verified release counter (0 when absent or not verified)
    bool hasCounter = false;   // the verified signature carries one
};
// The verdict on a package's signature check before its records are read.
TrustVerdict TRUSTPOLICY_Judge(const TrustPolicy& policy, const SignatureCheck& check, const PackageFacts& facts);
// The verdict on its firmware models' floors, once its records are read.
TrustVerdict TRUSTPOLICY_JudgeModels(const TrustPolicy& policy, const TrustVerdict& judged, const std::vector<long long>& models);
