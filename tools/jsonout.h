// JSON as the programs print it: values built with nlohmann's JSON, their members in the order
// they were set (the stream's "v" and "event" first), each printed on one line. A text that is not
// well-formed UTF-8 has each stray byte read as Latin-1, so that every line is valid JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

using JsonValue = nlohmann::ordered_json;

// The value on one line, without a line end.
std::string JsonText(const JsonValue& value);
