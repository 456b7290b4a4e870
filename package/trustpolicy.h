// The station's signature policy: which keys it trusts and from where, and what a package signed
// by one must also be (signed for its own data file, not older than a release floor, not
// revoked). The system's folder (/etc/tarvik) sets the policy whenever its trusted-keys/ holds a
// file ending in ".pub", usable or not; only where it holds none does the user's trusted-keys/ in
// the data folder set it. The policy fails closed: a key folder, trust.conf or revoked file that
// cannot be read, or a policy with no usable key, refuses every package. Every file is outside
// input: bounded in size, every line checked.
#pragma once

#include "package/signature.h"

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
};

// The folder that stands for /etc/tarvik: fixed when the program is built, except in the tests'
// own builds, where TARVIK_TEST_TRUST_FOLDER may point elsewhere.
std::string TRUSTPOLICY_SystemFolder();

// The policy in force for the user whose data folder is given.
TrustPolicy TRUSTPOLICY_Load(const std::string& dataFolder);
std::vector<PublicKey> TRUSTPOLICY_PublicKeys(const TrustPolicy& policy);

// What the policy judges a package by.
struct PackageFacts {
    std::string datName;  // NAME.dat
    std::string dataSha256;
    std::string archiveSha256;
};
struct TrustVerdict {
    bool accepted = true;
    std::string logReason;  // after "Signature Refused="
    std::string cause;      // in words, for the operator
    long long counter = 0;  // the verified release counter (0 when absent or not verified)
};
// The verdict on a package's signature check before its records are read.
TrustVerdict TRUSTPOLICY_Judge(const TrustPolicy& policy, const SignatureCheck& check, const PackageFacts& facts);
// The verdict on its firmware models' floors, once its records are read.
TrustVerdict TRUSTPOLICY_JudgeModels(const TrustPolicy& policy, long long counter, const std::vector<long long>& models);
