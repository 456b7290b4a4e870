// The station's look at its ports, at 1, 16, 32 and 64 ports (pseudo-terminals linked as
// ports/COMn): the whole look (LISTFTDIPORTS_ListPorts, with who holds each port), against
// fuser(1) asked about the same devices, and against a look at the processes once per port.
// Medians of 15 looks each.
//   bench-portlook
#include "bench/benchenv.h"
#include "platform/helpers.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "sim/pseudoterminal.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFirstPort = 101;
constexpr int kLooks = 15;

}  // namespace

int main(int argc, char* argv[])
{
    const std::string home = BENCH_SetUp(argc, argv, false);
    std::printf("%6s %12s %12s %16s\n", "ports", "look (s)", "fuser (s)", "per port (s)");
    for (int count : {1, 16, 32, 64}) {
        std::vector<std::unique_ptr<PseudoTerminal>> terminals;
        std::vector<std::string> command = {"fuser"};
        for (int port = kFirstPort; port < kFirstPort + count; ++port) {
            terminals.push_back(std::make_unique<PseudoTerminal>(port, home));
            command.push_back(terminals.back()->SlavePath());
        }
        std::size_t seen = 0;
        const double look = BENCH_MedianOf(kLooks, [&] { seen = LISTFTDIPORTS_ListPorts().size(); });
        if (seen < static_cast<std::size_t>(count)) {
            std::fprintf(stderr, "the look saw %zu of %d ports\n", seen, count);
            return 1;
        }
        const double perPort = BENCH_MedianOf(kLooks, [&] {
            for (const auto& terminal : terminals)
                RS232_HoldersOf(terminal->SlavePath());
        });
        // fuser exits 1 when nobody else holds them: its time is what is measured.
        const double fuser = BENCH_MedianRun(command, kLooks);
        std::printf("%6d %12.4f %12.4f %16.4f\n", count, look, fuser < 0 ? -1 : fuser, perPort);
    }
    return 0;
}
