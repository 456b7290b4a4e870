// A signing key pair made afresh for a test.
#pragma once

#include "package/signature.h"
#include "tests/support/testenv.h"

#include <filesystem>
#include <string>

struct KeyPair {
    SecretKey secret;
    PublicKey key;
    KeyPair() { SIGNATURE_GenerateKeys(&secret, &key); }
    std::string Id() const { return SIGNATURE_KeyIdText(key.id); }
};

// Makes the tests' own system policy (TestDataHome()/etc-tarvik) trust the key: the folder.
inline std::string TrustInTheSystemPolicy(const PublicKey& key)
{
    const std::string system = TestDataHome() + "/etc-tarvik";
    std::filesystem::create_directories(system + "/trusted-keys");
    WriteWholeFile(system + "/trusted-keys/maker.pub", SIGNATURE_PublicKeyText(key));
    return system;
}
