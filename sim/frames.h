// Frames as the gauge's side builds and reads them: 02 55 55, command, whole length, payload, CRC.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

std::vector<uint8_t> BuildFrame(uint16_t command, const std::vector<uint8_t>& payload);
// An acknowledgement frame: response character and error code.
std::vector<uint8_t> BuildAck(uint8_t response, uint16_t errorCode = 0);

struct ParsedFrame {
    uint16_t command;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> bytes;  // the whole frame
};
// Takes one whole frame from the front of stream when one is there and its CRC holds; garbage
// before a preamble is dropped. Returns nothing while a frame is incomplete.
std::optional<ParsedFrame> TakeFrame(std::vector<uint8_t>& stream);
