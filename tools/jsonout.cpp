#include "tools/jsonout.h"

#include "platform/utility.h"

namespace {

// The text with each byte that is not part of well-formed UTF-8 read as Latin-1.
std::string ValidUtf8(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(text, i);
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
