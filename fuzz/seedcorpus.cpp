/*
 * Builds valid and deliberately odd starting inputs for each fuzz target, chosen by the target's
 * name. The small helpers turn frames, bootloader lines and zip archives into byte strings, and
 * FUZZ_SeedInputs joins these in the layout which that target's entry function takes apart. A
 * layout changed there must be changed here too.
 */
#include "fuzz/seedcorpus.h"

#include "fuzz/fuzzline.h"

#include "fuzz/fuzzdata.h"
#include "package/packagebuilder.h"
#include "package/updatelist.h"
#include "platform/helpers.h"
#include "sim/frames.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <unistd.h>

// Each name needs its branch in FUZZ_SeedInputs, and the size is repeated in the header.
const char* const kFuzzTargets[9] = {"hex",    "gain",       "vpath",   "language",  "package",
                                     "frames", "bootloader", "archive", "blockframe"};

namespace {

std::string Bytes(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string Line(const char* word)
{
    return std::string("VX-RQ-BTLDR-V001-") + word + "\r\n";
}

// The block number goes low byte first: block 258 (0x0102) is sent as 02 01, then the status.
std::string BlockAnswer(unsigned block, uint8_t status)
{
    return Bytes(BuildFrame(0x9001, {static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8), status}));
}

// The archive as the package builder writes it, read back as bytes.
std::string Archive(const std::vector<ZipEntry>& entries)
{
    // A writable array, since mkstemp puts the real name in place of the X characters. The
    // descriptor is closed at once because the zip writer works by path.
    char path[] = "/tmp/tarvik-seed-XXXXXX";
    int file = ::mkstemp(path);
    if (file < 0)
        return {};
    ::close(file);
    std::string bytes;
    // A failed write leaves the string empty, so the seed is then an empty input.
    if (FILECOMPUTILS_ZipFiles(path, entries) == 0) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path);
    return bytes;
}

}  // namespace

std::vector<std::string> FUZZ_SeedInputs(const std::string& target)
{
    const std::vector<uint8_t> image = PACKAGE_FirmwareImage(600, 300);
    const std::string hex = PACKAGE_HexFromImage(image, kFirmwareStartAddress);
    const std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("PROBE", 1);
    // One item of each of six kinds, so that a mutation can reach every one of these item readers
    // from a single seed.
    const std::string dat = PACKAGE_BuildDat({{UPDATE_ITEM_FIRMWARE, "v1", hex, {}},
                                              {UPDATE_ITEM_GAIN, "g", PACKAGE_GainStream({PACKAGE_GainRecord(1, "A")}), {}},
                                              {UPDATE_ITEM_VPATH, "v", PACKAGE_VPathStream({PACKAGE_VPathRecord(1, "A")}), {}},
                                              {UPDATE_ITEM_PROBE_CONFIG, "p", Bytes(pcf), {}},
                                              {UPDATE_ITEM_DELETE_ALL_PROBES, "d", {}, {}},
                                              {UPDATE_ITEM_LANGUAGE, "l", PACKAGE_LanguageFile(1, "E", "N", 100), {}}});
    if (target == "hex")
        return {hex};
    if (target == "gain")
        return {PACKAGE_GainStream({PACKAGE_GainRecord(7, "P7"), PACKAGE_GainRecord(2, "P2")})};
    if (target == "vpath")
        return {PACKAGE_VPathStream({PACKAGE_VPathRecord(3, "P3")})};
    if (target == "language")
        return {PACKAGE_LanguageFile(3, "ENG", "V1", 200)};
    if (target == "package") {
        // The data file alone; then with its signature and the signature's length after it.
        const std::string signature = PACKAGE_Signature(dat, "A.dat", FUZZ_SigningSecret());
        // Low byte first, as the package target reads it from the last two bytes: a signature of
        // 300 bytes (0x012C) ends in 2C 01.
        const std::string length = {static_cast<char>(signature.size() & 0xFF), static_cast<char>(signature.size() >> 8)};
        return {dat, dat + signature + length};
    }
    // This target's input is not split into chunks, so the frames simply stand end to end. The
    // 300-byte payload needs at least 19 looks at the queue, at 16 bytes a look.
    if (target == "frames")
        return {Bytes(BuildAck('A')) + Bytes(BuildFrame(0x020A, std::vector<uint8_t>(20, 1))) + Bytes(BuildAck('N', 7)),
                Bytes(BuildFrame(0x0224, std::vector<uint8_t>(300, 0x33)))};
    if (target == "bootloader") {
        // A chunk for each write of the tool: the update command, then each block frame.
        const std::string next(kFuzzChunkSeparator);
        // The first seed answers block 1 twice, with 0x55 and then 0xAC. The second starts with 24
        // stray bytes, has an empty chunk (two separators in a row), so one write gets no answer,
        // and then names block 5 where the image has only blocks 0 to 2.
        return {Line("START") + next + Line("R-APP") + next + BlockAnswer(0, 0xAC) + next + BlockAnswer(1, 0x55) + next +
                    BlockAnswer(1, 0xAC) + next + BlockAnswer(2, 0xAC) + Line("COMPL"),
                std::string(24, 'x') + Line("START") + next + next + BlockAnswer(5, 0xAC) + next + "\x02\x55\x55\x01\x90\x15"};
    }
    if (target == "blockframe") {
        // Block 1 of an image of two and a half blocks; block 0 of a one-byte image.
        std::string image(2560, '\0');
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i * 7);
        // The explicit lengths keep the zero bytes, at which a plain literal would end. The first
        // two bytes are the block number, low byte first.
        return {std::string("\x01\x00", 2) + image, std::string("\x00\x00\x5A", 3)};
    }
    // The wanted file alone, with a second one beside it, and under a name that climbs out of the
    // folder.
    if (target == "archive")
        return {Archive({{"A.dat", dat}}), Archive({{"A.dat", dat}, {"B.dat", dat}}), Archive({{"../A.dat", dat}})};
    // An unknown name gives no seeds, which the smoke run answers with exit code 2.
    return {};
}
