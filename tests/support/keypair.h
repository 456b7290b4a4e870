// A signing key pair made afresh for a test.
#pragma once

#include "package/signature.h"

#include <string>

struct KeyPair {
    SecretKey secret;
    PublicKey key;
    KeyPair() { SIGNATURE_GenerateKeys(&secret, &key); }
    std::string Id() const { return SIGNATURE_KeyIdText(key.id); }
};
