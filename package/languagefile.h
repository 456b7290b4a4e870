// The language text file: the UTF-8 byte order mark, then the header line
// "ORV_TEXT_FILE <number> <first text> <second text>"; the rest is the gauge's texts and is sent
// whole. Results: 0 header recognised, -1 otherwise. Texts longer than their fields are cut to
// fit (7 and 5 characters); the number keeps its low 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kLanguageFirstTextChars = 7;
constexpr int kLanguageSecondTextChars = 5;

struct LanguageFileVersion {
    uint16_t usNumber;
    char acFirstText[kLanguageFirstTextChars + 1];
    char acSecondText[kLanguageSecondTextChars + 1];
    unsigned bHeaderOk : 1;
    unsigned bNoSource : 1;
};

// Parses the header within the first length bytes of stream.
int LANGUAGEFILE_GetFileVersionFromStream(const uint8_t* stream, std::size_t length, LanguageFileVersion* version);
// The same for a file on disk (its first bytes only are read).
int LANGUAGEFILE_GetFileVersion(const char* path, LanguageFileVersion* version);
