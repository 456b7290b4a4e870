#include "sim/frames.h"

#include <algorithm>
#include <iterator>

namespace {

// The gauge's own reading of the frame layout, kept apart from the tool's on purpose: a fault in
// the tool's framing must not be copied into the gauge that tests it.
constexpr uint8_t kPreamble[3] = {0x02, 0x55, 0x55};
constexpr std::size_t kHeaderBytes = 7;
constexpr std::size_t kOverheadBytes = 9;

// CRC-16 as the gauge computes it (Modbus's: reflected polynomial 0xA001, from 0xFFFF), bit by
// bit: the tool's table is not used.
uint16_t Crc16(const uint8_t* data, std::size_t length)
{
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

}  // namespace

std::vector<uint8_t> BuildFrame(uint16_t command, const std::vector<uint8_t>& payload)
{
    const std::size_t length = payload.size() + kOverheadBytes;
    std::vector<uint8_t> frame(std::begin(kPreamble), std::end(kPreamble));
    frame.reserve(length);
    for (uint8_t byte : {static_cast<uint8_t>(command), static_cast<uint8_t>(command >> 8), static_cast<uint8_t>(length),
                         static_cast<uint8_t>(length >> 8)})
        frame.push_back(byte);
    frame.insert(frame.end(), payload.begin(), payload.end());
    uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

std::vector<uint8_t> BuildAck(uint8_t response, uint16_t errorCode)
{
    return BuildFrame(0x0201, {response, static_cast<uint8_t>(errorCode), static_cast<uint8_t>(errorCode >> 8)});
}

std::optional<ParsedFrame> TakeFrame(std::vector<uint8_t>& stream)
{
    for (;;) {
        std::size_t start = 0;
        while (start + 2 < stream.size() && !std::equal(std::begin(kPreamble), std::end(kPreamble), stream.begin() + start))
            ++start;
        stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(start));
        if (stream.size() < kHeaderBytes)
            return std::nullopt;
        std::size_t length = stream[5] | (stream[6] << 8);
        if (length < kOverheadBytes) {
            stream.erase(stream.begin());
            continue;
        }
        if (stream.size() < length)
            return std::nullopt;
        if (Crc16(stream.data(), length) != 0) {
            stream.erase(stream.begin());
            continue;
        }
        ParsedFrame frame {static_cast<uint16_t>(stream[3] | (stream[4] << 8)),
                           std::vector<uint8_t>(stream.begin() + 7, stream.begin() + static_cast<std::ptrdiff_t>(length) - 2),
                           std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length))};
        stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
        return frame;
    }
}
