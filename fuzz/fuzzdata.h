// What every fuzz target shares: a data folder of its own, in the temporary folder and removed at
// exit, whose log cannot be written, so that the log does not grow while the fuzzer runs.
#pragma once

#include <string>

// Sets the folder up on the first call; its path (the per-user data home) every time.
const std::string& FUZZ_DataHome();

// The package target's signing key, the same in every run (made from a fixed seed), so that its
// seeds carry signatures that verify.
struct SecretKey;
struct PublicKey;
const SecretKey& FUZZ_SigningSecret();
const PublicKey& FUZZ_SigningKey();
