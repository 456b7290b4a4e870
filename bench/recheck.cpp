// What judging the loaded package again at a run's start costs: with the signature policy
// unchanged since the load (a stat of each of its files and folders), and with the policy changed
// before every start (read again, the signature verified again), beside a whole load. A signed
// package of tables under a policy of 1 and of 64 trusted keys, a trust.conf and a revoked file,
// in a trust folder of the benchmark's own (the tests' build setting; nothing is read from /etc).
#include "bench/benchenv.h"
#include "package/packagebuilder.h"
#include "package/signature.h"
#include "package/updatelist.h"
#include "platform/utility.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

double MedianMicroseconds(int runs, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Write(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string home = BENCH_SetUp(argc, argv, false);
    const std::string system = home + "/etc-tarvik";
    setenv("TARVIK_TEST_TRUST_FOLDER", system.c_str(), 1);
    setenv("TARVIK_TEST_TRUST_TOP", home.c_str(), 1);
    setenv("TARVIK_TEST_TRUST_OWNER", std::to_string(geteuid()).c_str(), 1);
    umask(022);
    SecretKey secret;
    PublicKey key;
    SIGNATURE_GenerateKeys(&secret, &key);
    std::vector<ProbeGainSettings> gain;
    for (int i = 0; i < 50; ++i)
        gain.push_back(PACKAGE_GainRecord(i, "G" + std::to_string(i)));
    const std::string archive = home + "/Bench.zip";
    if (PACKAGE_WriteZip(archive,
                         {{UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream(gain), {}}, {UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}}},
                         &secret, 10) != 0)
        return 1;
    for (int keys : {1, 64}) {
        std::filesystem::remove_all(system);
        std::filesystem::create_directories(system + "/trusted-keys");
        Write(system + "/trusted-keys/maker.pub", SIGNATURE_PublicKeyText(key));
        for (int i = 1; i < keys; ++i) {
            SecretKey otherSecret;
            PublicKey other;
            SIGNATURE_GenerateKeys(&otherSecret, &other);
            Write(system + "/trusted-keys/other" + std::to_string(i) + ".pub", SIGNATURE_PublicKeyText(other));
        }
        Write(system + "/trust.conf", "minimum-counter = 5\n");
        Write(system + "/revoked", "0123456789ABCDEF\n");
        // A policy file changed within the last two seconds is read again at every look.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        std::string cause;
        const double load = MedianMicroseconds(50, [&] {
            if (UPDATELIST_LoadUpdateFile(archive.c_str()) != 0)
                std::abort();
        });
        const double unchanged = MedianMicroseconds(10000, [&] {
            if (UPDATELIST_CheckAtStart(&cause) != 0)
                std::abort();
        });
        const std::string revoked = system + "/revoked";
        const double changed = MedianMicroseconds(200, [&] {
            Write(revoked, "0123456789ABCDEF\n");  // its ctime moves: the policy is read again
            if (UPDATELIST_CheckAtStart(&cause) != 0)
                std::abort();
        });
        std::printf("%2d trusted keys: check at start, policy unchanged: median %.1f us; policy changed before each: median "
                    "%.1f us; a whole load: median %.1f us\n",
                    keys, unchanged, changed, load);
    }
    return 0;
}
