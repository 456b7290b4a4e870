#include "package/trustpolicy.h"

#include "platform/utility.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kTrustConfName = "/trust.conf";
constexpr const char* kRevokedName = "/revoked";
constexpr const char* kMinimumCounter = "minimum-counter";
constexpr long long kCounterMax = 1LL << 53;  // a counter that any reader of the number keeps exactly

enum { kRead = 0, kMissing = 1, kRefused = -1, kNotRoots = -2 };

// Root's rule for the system's files, as sshd's StrictModes and sudo hold theirs: the file and
// every folder on its path (from the top of the walk down) owned by root and writable by nobody
// else; a link is followed and its target, and its target's path, held to the same rule. A file
// that anyone else may change could add a key, lower a floor or clear a revocation. true, or false
// with why (naming the path that fails).
bool PathHeldByRoot(const std::string& path, const OwnershipRule& rule, std::vector<std::string>* watched, std::string* why);

bool EntryHeldByRoot(const std::string& path, const struct stat& status, const OwnershipRule& rule, std::string* why)
{
    if (status.st_uid != rule.owner) {
        *why = path + " is not owned by root (its owner is uid " + std::to_string(status.st_uid) + ")";
        return false;
    }
    if (S_ISLNK(status.st_mode))  // a link's own mode means nothing
        return true;
    if (status.st_mode & S_IWOTH) {
        *why = path + " is writable by others";
        return false;
    }
    if (status.st_mode & S_IWGRP) {
        *why = path + " is writable by its group";
        return false;
    }
    return true;
}

// The folders on an absolute path, then the path itself: "/", "/etc", "/etc/tarvik", ...; from
// the rule's top down when the path lies under it, else from "/".
std::vector<std::string> PathSteps(std::string path, const OwnershipRule& rule)
{
    path = std::filesystem::path(path).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::vector<std::string> steps = {"/"};
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        steps.push_back(path.substr(0, at));
    if (path != "/")
        steps.push_back(path);
    const std::string& top = rule.top;
    if (top.size() > 1 && (path == top || path.rfind(top + "/", 0) == 0))
        steps.erase(std::remove_if(steps.begin(), steps.end(), [&](const std::string& step) { return step.size() < top.size(); }),
                    steps.end());
    return steps;
}

bool PathHeldByRoot(const std::string& path, const OwnershipRule& rule, std::vector<std::string>* watched, std::string* why)
{
    for (const std::string& step : PathSteps(path, rule)) {
        if (watched)
            watched->push_back(step);
        struct stat status {};
        if (::lstat(step.c_str(), &status) != 0) {
            *why = step + " cannot be examined (" + std::strerror(errno) + ")";
            return false;
        }
        if (!EntryHeldByRoot(step, status, rule, why))
            return false;
        if (!S_ISLNK(status.st_mode))
            continue;
        // The link's target, wherever it lies, and the rest of the path through it.
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) {
            *why = path + " is a link to nothing (" + std::strerror(errno) + ")";
            return false;
        }
        std::string targetWhy;
        if (!PathHeldByRoot(resolved, rule, watched, &targetWhy)) {
            *why = path + " leads to " + resolved + ", and " + targetWhy;
            return false;
        }
        return true;
    }
    return true;
}

// A file of the system's folder, read whole once root's rule holds for it: kRead, kMissing,
// kNotRoots (the rule fails) or kRefused (not to be read), with why.
int ReadSystemFile(const std::string& path, std::size_t maxBytes, std::vector<std::string>* watched, std::string* bytes,
                   std::string* why)
{
    watched->push_back(path);
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        *why = std::strerror(errno);
        return errno == ENOENT ? kMissing : kRefused;
    }
    if (!PathHeldByRoot(path, TRUSTPOLICY_OwnershipRule(), watched, why))
        return kNotRoots;
    const int read = ReadSystemSettingsFile(path.c_str(), maxBytes, bytes, why);
    if (read == 1)
        *why = "a link to nothing";  // it was there as a link a moment ago
    return read == 0 ? kRead : kRefused;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The names in folder that end in ".pub", sorted: kRead, kMissing, or kRefused with why.
int ListKeyFiles(const std::string& folder, std::vector<std::string>* names, std::string* why)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) {
        *why = std::strerror(errno);
        return errno == ENOENT ? kMissing : kRefused;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && EndsWith(name, ".pub"))
            names->push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) {
        *why = std::strerror(error);
        return kRefused;
    }
    std::sort(names->begin(), names->end());
    return kRead;
}

// The keys of the folder in force: each file read (as root's or as the user's own), parsed, or
// said why not; the names past the cap are said too. A system key file that breaks root's rule
// makes the policy unusable. The same key in two files is one key.
void ReadKeys(const std::string& folder, bool system, const std::vector<std::string>& names, TrustPolicy* policy)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = folder + "/" + names[i];
        if (i >= kTrustedKeysMax) {
            policy->skipped.push_back({path, "left out, more than " + std::to_string(kTrustedKeysMax) + " key files"});
            continue;
        }
        std::string text, why;
        TrustedKey trusted;
        bool read = false;
        if (system) {
            const int got = ReadSystemFile(path, kKeyFileMaxBytes, &policy->watched, &text, &why);
            if (got == kNotRoots) {
                if (policy->unusable.empty())
                    policy->unusable = why;
                continue;
            }
            read = got == kRead;
        } else {
            policy->watched.push_back(path);
            read = ReadDataFile(path.c_str(), kKeyFileMaxBytes, &text, &why) == 0;
        }
        if (!read || !SIGNATURE_ParsePublicKey(text, &trusted.key, &why)) {
            policy->skipped.push_back({path, why});
            continue;
        }
        trusted.file = path;
        trusted.fingerprint = SIGNATURE_Fingerprint(trusted.key);
        const bool same = std::any_of(policy->keys.begin(), policy->keys.end(), [&](const TrustedKey& k) {
            return k.key.id == trusted.key.id && k.key.key == trusted.key.key;
        });
        if (same)
            continue;
        const std::string id = SIGNATURE_KeyIdText(trusted.key.id);
        const bool twice = std::any_of(policy->keys.begin(), policy->keys.end(),
                                       [&](const TrustedKey& k) { return k.key.id == trusted.key.id; });
        if (twice && std::find(policy->duplicateIds.begin(), policy->duplicateIds.end(), id) == policy->duplicateIds.end())
            policy->duplicateIds.push_back(id);
        policy->keys.push_back(std::move(trusted));
    }
}

bool ReadNumber(const std::string& text, long long* number)
{
    if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *number = std::stoll(text);
    return *number <= kCounterMax;
}

// A model as trust.conf names it: its number, with or without the "C" the window shows.
bool ReadModel(std::string text, long long* model)
{
    if (!text.empty() && (text[0] == 'C' || text[0] == 'c'))
        text.erase(0, 1);
    return ReadNumber(text, model);
}

// trust.conf: "minimum-counter = N" and "minimum-counter.MODEL = N", '#' comments, each setting
// once. Anything else is an error that makes the policy unusable: a floor the admin meant must
// not be lost, nor lowered by a second line that a reader of the first would not see.
std::string ReadTrustConf(const std::string& text, TrustPolicy* policy)
{
    const std::vector<std::string> lines = SplitLines(text);
    std::map<std::string, std::size_t> seen;  // setting, line
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Trimmed(lines[i]);
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return where + "not \"name = value\"";
        const std::string name = Trimmed(line.substr(0, equals));
        long long value = 0, model = 0;
        if (!ReadNumber(Trimmed(line.substr(equals + 1)), &value))
            return where + "the value is not a whole number";
        const std::string setting =
            name == kMinimumCounter || !ReadModel(name.substr(std::min(name.size(), std::strlen(kMinimumCounter) + 1)), &model)
                ? name
                : std::string(kMinimumCounter) + "." + std::to_string(model);
        if (const auto first = seen.find(setting); first != seen.end())
            return where + "\"" + name + "\" is set again (first on line " + std::to_string(first->second) + ")";
        seen[setting] = i + 1;
        if (name == kMinimumCounter)
            policy->minimumCounter = value;
        else if (name.rfind(std::string(kMinimumCounter) + ".", 0) == 0 &&
                 ReadModel(name.substr(std::strlen(kMinimumCounter) + 1), &model))
            policy->modelMinimumCounter[model] = value;
        else
            return where + "unknown setting \"" + name + "\"";
    }
    return "";
}

bool AllHex(const std::string& text)
{
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// revoked: one key id (16 hex digits), key fingerprint or package SHA-256 (64) a line.
std::string ReadRevoked(const std::string& text, TrustPolicy* policy)
{
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = Trimmed(lines[i]);
        if (line.empty() || line[0] == '#')
            continue;
        if (!AllHex(line) || (line.size() != 16 && line.size() != 64))
            return "line " + std::to_string(i + 1) + ": not a key id, key fingerprint or SHA-256";
        for (char& c : line)
            c = static_cast<char>(line.size() == 16 ? std::toupper(static_cast<unsigned char>(c))
                                                    : std::tolower(static_cast<unsigned char>(c)));
        policy->revoked.push_back(line);
    }
    return "";
}

// A settings file of the system's folder: absent is fine; there but unreadable, not root's alone
// or wrong is not.
void ReadSettingsFile(const std::string& path, std::string (*read)(const std::string&, TrustPolicy*), TrustPolicy* policy)
{
    std::string text, why;
    const int got = ReadSystemFile(path, kTrustFileMaxBytes, &policy->watched, &text, &why);
    if (got == kMissing)
        return;
    if (got == kRead)
        why = read(text, policy);
    if (!why.empty() && policy->unusable.empty())
        policy->unusable = got == kNotRoots ? why : path + " cannot be used (" + why + ")";
}

bool Revoked(const TrustPolicy& policy, const std::string& what)
{
    return !what.empty() && std::find(policy.revoked.begin(), policy.revoked.end(), what) != policy.revoked.end();
}

TrustVerdict Refuse(Cause code, std::string logReason, std::string cause)
{
    TrustVerdict verdict;
    verdict.accepted = false;
    verdict.code = code;
    verdict.logReason = std::move(logReason);
    verdict.cause = std::move(cause);
    return verdict;
}

constexpr long long kNoModel = -1;

// A package below a release-counter floor: the station's (kNoModel) or a model's.
TrustVerdict Older(const TrustVerdict& judged, long long floor, long long model)
{
    const bool ofModel = model != kNoModel;
    const std::string forModel = ofModel ? " for model C" + std::to_string(model) : "";
    const std::string counter = std::to_string(judged.counter);
    TrustVerdict verdict = Refuse(Cause::BelowFloor,
                                  "older Counter=" + (judged.hasCounter ? counter : "none") +
                                      " Minimum=" + std::to_string(floor) + (ofModel ? " Model=" + std::to_string(model) : ""),
                                  "it is older than this station allows" + forModel + " (" +
                                      (judged.hasCounter ? "release counter " + counter : "it carries no release counter") +
                                      ", at least " + std::to_string(floor) + " is needed)");
    verdict.counter = judged.counter;
    verdict.hasCounter = judged.hasCounter;
    return verdict;
}

// Whether the folder sets a policy: it holds a key folder (with keys or, once they are all
// deleted, none), trust.conf or revoked. A key deleted, moved or renamed never turns checking off.
bool SetsPolicy(const std::string& system, bool keysFolder)
{
    struct stat status {};
    return keysFolder || ::lstat((system + kTrustConfName).c_str(), &status) == 0 ||
           ::lstat((system + kRevokedName).c_str(), &status) == 0;
}

// A file changed this close to now may have changed between its read and its stamp, or again
// within one tick of a coarse clock: the policy is then read again at the next look.
constexpr long long kSettledSeconds = 2;

// What a policy read from the files in force looked at, as one text: the same text later means
// the same files, unchanged (a file's change, its owner's or mode's changes its ctime). Empty,
// which no later stamp equals, while one of them has only just changed.
std::string Stamp(const std::vector<std::string>& watched)
{
    const long long now = static_cast<long long>(std::time(nullptr));
    std::string stamp;
    for (const std::string& path : watched) {
        struct stat status {};
        stamp += path;
        // A link is looked at and followed; anything else once.
        for (int follow = 0; follow < 2; ++follow) {
            if ((follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0) {
                stamp += "|-";
                break;
            }
            char fields[200];
            std::snprintf(fields, sizeof fields, "|%llu:%llu:%o:%u:%lld:%lld.%09ld:%lld.%09ld",
                          static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino),
                          static_cast<unsigned>(status.st_mode), static_cast<unsigned>(status.st_uid),
                          static_cast<long long>(status.st_size), static_cast<long long>(status.st_mtim.tv_sec),
                          status.st_mtim.tv_nsec, static_cast<long long>(status.st_ctim.tv_sec), status.st_ctim.tv_nsec);
            stamp += fields;
            if (static_cast<long long>(status.st_ctim.tv_sec) >= now - kSettledSeconds)
                return "";
            if (!S_ISLNK(status.st_mode))
                break;
        }
        stamp += "\n";
    }
    return stamp;
}

}  // namespace

TrustPolicy TRUSTPOLICY_Load(const std::string& dataFolder)
{
    TrustPolicy policy;
    const std::string system = TRUSTPOLICY_SystemFolder();
    const std::string systemKeys = system + "/" + kTrustedKeysFolderName;
    const std::string userKeys = dataFolder + "/" + kTrustedKeysFolderName;
    policy.trustConfPath = system + kTrustConfName;
    policy.revokedPath = system + kRevokedName;
    policy.keysFolder = systemKeys;
    policy.watched = {system, systemKeys, policy.trustConfPath, policy.revokedPath, userKeys};
    std::vector<std::string> systemNames, userNames;
    std::string why;
    struct stat status {};
    // Only a folder that is not there sets no policy: one that anybody but root could change
    // might have had its files taken away.
    if (::lstat(system.c_str(), &status) == 0 || errno != ENOENT) {
        const int listed = ListKeyFiles(systemKeys, &systemNames, &why);
        const bool sets = listed == kRefused || SetsPolicy(system, listed == kRead);
        if (!PathHeldByRoot(system, TRUSTPOLICY_OwnershipRule(), &policy.watched, &why) ||
            (listed == kRead && !PathHeldByRoot(systemKeys, TRUSTPOLICY_OwnershipRule(), &policy.watched, &why))) {
            policy.source = PolicySource::System;
            policy.unusable = why;
        } else if (listed == kRefused) {
            policy.source = PolicySource::System;
            policy.unusable = "the system's key folder " + systemKeys + " cannot be read (" + why + ")";
        } else if (sets) {
            policy.source = PolicySource::System;
            ReadKeys(systemKeys, true, systemNames, &policy);
        }
    }
    // The user's folder counts only where the system sets nothing.
    std::string userWhy;
    const int userListed = ListKeyFiles(userKeys, &userNames, &userWhy);
    if (policy.source == PolicySource::None && userListed == kRefused) {
        policy.source = PolicySource::User;
        policy.keysFolder = userKeys;
        policy.unusable = "the key folder " + userKeys + " cannot be read (" + userWhy + ")";
    } else if (policy.source == PolicySource::None && !userNames.empty()) {
        policy.source = PolicySource::User;
        policy.keysFolder = userKeys;
        ReadKeys(userKeys, false, userNames, &policy);
    } else if (!userNames.empty()) {
        policy.userKeysIgnored = userKeys;
    }
    if (policy.source == PolicySource::System) {
        ReadSettingsFile(policy.trustConfPath, ReadTrustConf, &policy);
        ReadSettingsFile(policy.revokedPath, ReadRevoked, &policy);
    }
    // Each path once, in the order first met.
    std::vector<std::string> once;
    for (const std::string& path : policy.watched)
        if (std::find(once.begin(), once.end(), path) == once.end())
            once.push_back(path);
    policy.watched = std::move(once);
    policy.stamp = Stamp(policy.watched);
    return policy;
}

const TrustPolicy& TRUSTPOLICY_Current(const std::string& dataFolder)
{
    static TrustPolicy sPolicy;
    static std::string sFolder;
    static bool sRead = false;
    if (!sRead || sFolder != dataFolder || sPolicy.stamp.empty() || Stamp(sPolicy.watched) != sPolicy.stamp) {
        sPolicy = TRUSTPOLICY_Load(dataFolder);
        sFolder = dataFolder;
        sRead = true;
    }
    return sPolicy;
}

bool TRUSTPOLICY_RefusesAll(const TrustPolicy& policy)
{
    if (!policy.unusable.empty())
        return true;
    if (policy.source == PolicySource::None)
        return false;
    return std::none_of(policy.keys.begin(), policy.keys.end(), [&](const TrustedKey& trusted) {
        const std::string id = SIGNATURE_KeyIdText(trusted.key.id);
        return !Revoked(policy, id) && !Revoked(policy, trusted.fingerprint) &&
               std::find(policy.duplicateIds.begin(), policy.duplicateIds.end(), id) == policy.duplicateIds.end();
    });
}

std::vector<PublicKey> TRUSTPOLICY_PublicKeys(const TrustPolicy& policy)
{
    std::vector<PublicKey> keys;
    for (const TrustedKey& trusted : policy.keys)
        keys.push_back(trusted.key);
    return keys;
}

TrustVerdict TRUSTPOLICY_Judge(const TrustPolicy& policy, const SignatureCheck& check, const PackageFacts& facts)
{
    if (!policy.unusable.empty())
        return Refuse(Cause::PolicyUnusable, "policy unusable (" + policy.unusable + ")",
                      "this station's signature policy cannot be used: " + policy.unusable);
    if (Revoked(policy, facts.archiveSha256) || Revoked(policy, facts.dataSha256))
        return Refuse(Cause::SignatureRevoked, "revoked package",
                      "this package is revoked on this station (" + policy.revokedPath + ")");
    if (!check.keyId.empty() && Revoked(policy, check.keyId))
        return Refuse(Cause::SignatureRevoked, "revoked key Key=" + check.keyId,
                      "the key " + check.keyId + " that signed it is revoked on this station");
    TrustVerdict verdict;
    if (policy.source != PolicySource::None) {
        if (policy.keys.empty() && policy.skipped.empty())
            return Refuse(Cause::PolicyUnusable, "no trusted key installed",
                          "no trusted key is installed (" + policy.keysFolder +
                              " holds none): this station checks signatures and refuses every package until one is");
        if (policy.keys.empty())
            return Refuse(Cause::PolicyUnusable, "no usable trusted key",
                          "none of this station's trusted keys can be used (tarvik-pkg keys says why)");
        switch (check.state) {
        case SignatureState::Unsigned:
            return Refuse(Cause::SignatureMissing, "unsigned package",
                          "the package has no signature, and this station accepts signed packages only");
        case SignatureState::Malformed:
            return Refuse(Cause::SignatureInvalid, "bad signature (" + check.why + ")", "its signature is damaged: " + check.why);
        case SignatureState::Bad:
            return Refuse(
                Cause::SignatureInvalid, "bad signature Key=" + check.keyId,
                "its signature is damaged: it does not match the package's data or its trusted comment (changed after signing?)");
        case SignatureState::UnknownKey:
            return Refuse(Cause::SignatureUntrusted, "unknown key Key=" + check.keyId,
                          "it is signed by key " + check.keyId + ", which this station does not trust");
        case SignatureState::Verified:
            break;
        }
        if (std::find(policy.duplicateIds.begin(), policy.duplicateIds.end(), check.keyId) != policy.duplicateIds.end())
            return Refuse(Cause::SignatureUntrusted, "duplicate key id Key=" + check.keyId,
                          "two of this station's trusted keys carry the key id " + check.keyId +
                              ", so its signer cannot be told");
        if (Revoked(policy, check.fingerprint))
            return Refuse(Cause::SignatureRevoked, "revoked key Key=" + check.keyId,
                          "the key " + check.keyId + " that signed it is revoked on this station");
        std::string file, counter;
        if (!SIGNATURE_CommentField(check.trustedComment, "file", &file) || file != facts.datName)
            return Refuse(Cause::SignatureInvalid, "another file File=" + file,
                          "it is signed for another file (" + (file.empty() ? "none named" : file) + "), not for " +
                              facts.datName);
        verdict.hasCounter = SIGNATURE_CommentField(check.trustedComment, "counter", &counter);
        if (verdict.hasCounter && !ReadNumber(counter, &verdict.counter))
            return Refuse(Cause::SignatureInvalid, "bad signature (counter " + counter + ")",
                          "its signature is damaged: its release counter is not a number");
    }
    if (verdict.counter < policy.minimumCounter)
        return Older(verdict, policy.minimumCounter, kNoModel);
    return verdict;
}

TrustVerdict TRUSTPOLICY_JudgeModels(const TrustPolicy& policy, const TrustVerdict& judged, const std::vector<long long>& models)
{
    for (long long model : models) {
        const auto floor = policy.modelMinimumCounter.find(model);
        if (floor != policy.modelMinimumCounter.end() && judged.counter < floor->second)
            return Older(judged, floor->second, model);
    }
    return judged;
}

SystemFile TRUSTPOLICY_ReadSystemFile(const std::string& name, std::size_t maxBytes, std::string* bytes, std::string* why)
{
    std::vector<std::string> watched;
    switch (ReadSystemFile(TRUSTPOLICY_SystemFolder() + "/" + name, maxBytes, &watched, bytes, why)) {
    case kRead:
        return SystemFile::Read;
    case kMissing:
        return SystemFile::Missing;
    default:
        return SystemFile::Refused;
    }
}
