// The command line of every program, read one way: long options as "--name value" or
// "--name=value" (one dash will do), flags, positional arguments, "--" before positional
// arguments that begin with a dash, "--help" and "--version". No Qt: the package tool needs none (Qt's own options are only
// told apart, for the window programs). An unknown option, a
// missing value or two options that exclude each other end the program with a usage line on stderr
// and exit code 2; "--help" prints the program's help and "--version" its version (and the Qt
// run-time's) and end it with 0.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct OptionSpec {
    std::string name;         // without the dashes
    std::string valueName;    // empty: a flag
    std::string description;  // empty: not listed in the help
};

struct ProgramArguments {
    std::vector<std::pair<std::string, std::string>> given;  // name and value ("" for a flag), in order
    std::vector<std::string> positional;
    bool Has(const std::string& name) const;
    std::string Value(const std::string& name) const;  // the last one given
    std::vector<std::string> Values(const std::string& name) const;
};

struct ProgramSyntax {
    const char* program;   // its name in messages
    const char* usage;     // after the name: "[options] PACKAGE.zip"
    const char* about;     // what it does, before the options
    const char* epilogue;  // after the options (exit codes); may be empty
    std::vector<OptionSpec> options;
    std::vector<std::pair<std::string, std::string>> conflicts;
};

// runtime, when given, is said after the version ("Qt 6.4.2": EVENTLOOP_RuntimeVersion()).
ProgramArguments OPTIONS_Parse(int argc, char* argv[], const ProgramSyntax& syntax, const char* version,
                               const char* runtime = nullptr);
// For a window program: Qt's own options ("-platform offscreen", "-style=Fusion", "-reverse", with
// one dash or two) go into qt, after the program's name; every other word into own, after the
// program's name, to be read by OPTIONS_Parse (which refuses an unknown option). Both end with a
// null pointer as argv does; their counts leave it out.
struct SplitArguments {
    std::vector<char*> own, qt;
    int OwnCount() const { return static_cast<int>(own.size()) - 1; }
    int QtCount() const { return static_cast<int>(qt.size()) - 1; }
};
SplitArguments OPTIONS_SplitQtArguments(int argc, char* argv[]);
// Ends the program as a usage error does: the message and the usage line on stderr, exit code 2.
[[noreturn]] void OPTIONS_Refuse(const ProgramSyntax& syntax, const std::string& message);
// An option's value as a whole decimal number from low to high: true with *value filled.
bool OPTIONS_Integer(const std::string& text, long low, long high, long* value);
