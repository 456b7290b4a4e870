#include "tools/jsonout.h"

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = at + 1; i < at + length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    // No overlong forms, surrogates or code points beyond U+10FFFF.
    if ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) > 0x9F) || (lead == 0xF0 && byte(at + 1) < 0x90) ||
        (lead == 0xF4 && byte(at + 1) > 0x8F))
        return 0;
    return length;
}

// The text with each byte that is not part of well-formed UTF-8 read as Latin-1.
std::string ValidUtf8(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c >= 0x80 ? Utf8Length(text, i) : 1;
        if (length == 0) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out.append(text, i, length);
            i += length - 1;
        }
    }
    return out;
}

// Every text in the value (members' names too) made well-formed.
JsonValue WellFormed(const JsonValue& value)
{
    if (value.is_string())
        return ValidUtf8(value.get_ref<const std::string&>());
    if (value.is_array()) {
        JsonValue out = JsonValue::array();
        for (const JsonValue& element : value)
            out.push_back(WellFormed(element));
        return out;
    }
    if (value.is_object()) {
        JsonValue out = JsonValue::object();
        for (const auto& [name, member] : value.items())
            out[ValidUtf8(name)] = WellFormed(member);
        return out;
    }
    return value;
}

}  // namespace

std::string JsonText(const JsonValue& value)
{
    // Nearly every text is well-formed: only a value that is not is copied to be made so.
    try {
        return value.dump();
    } catch (const JsonValue::type_error&) {
        return WellFormed(value).dump();
    }
}
