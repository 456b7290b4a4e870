/*
 * Turns a program's words into named options and positional arguments, checked against a table the
 * program supplies. A window program first has OPTIONS_SplitQtArguments sort its words, then gives
 * the own list to OPTIONS_Parse; the split keeps pointers from argv, not copies of the text.
 * Parsing stores names without their dashes, in the order given, and the lookups of
 * ProgramArguments search that list. Usage errors leave through OPTIONS_Refuse, which does not
 * return, so the code after such a call relies on the check having passed.
 */
#include "platform/options.h"

#include "platform/utility.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

bool ProgramArguments::Has(const std::string& name) const
{
    return std::any_of(given.begin(), given.end(), [&name](const auto& option) { return option.first == name; });
}

std::string ProgramArguments::Value(const std::string& name) const
{
    std::vector<std::string> values = Values(name);
    return values.empty() ? std::string() : values.back();
}

std::vector<std::string> ProgramArguments::Values(const std::string& name) const
{
    std::vector<std::string> values;
    for (const auto& [option, value] : given)
        if (option == name)
            values.push_back(value);
    return values;
}

bool OPTIONS_Integer(const std::string& text, long low, long high, long* value)
{
    char* end = nullptr;
    // strtol reports a number too large for a long through errno but does not reset it on success,
    // so an old error has to be cleared first.
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    // For "12x" end stops at the x, which refuses the text. An empty text needs its own test,
    // because end would then point at the terminating null and the number would read as 0. On
    // refusal *value is left as it was.
    if (text.empty() || *end != '\0' || errno != 0 || number < low || number > high)
        return false;
    *value = number;
    return true;
}

void OPTIONS_Refuse(const ProgramSyntax& syntax, const std::string& message)
{
    // The message may hold what was typed (an option, a value): its control characters are shown
    // as codes, so that none can move or clear the operator's terminal.
    std::fprintf(stderr, "%s: %s\nUsage: %s %s (--help for more)\n", syntax.program, PrintableText(message).c_str(),
                 syntax.program, syntax.usage);
    std::exit(2);
}

namespace {

void PrintHelp(const ProgramSyntax& syntax)
{
    // Paragraphs apart, as manual page makers (help2man) read them: usage, what it does, options.
    std::printf("Usage: %s %s\n\n%s\n\n", syntax.program, syntax.usage, syntax.about);
    std::printf("Options:\n");
    for (const OptionSpec& option : syntax.options) {
        if (option.description.empty())
            continue;
        std::string left = "--" + option.name + (option.valueName.empty() ? "" : " " + option.valueName);
        // A left part longer than 22 characters is not cut; it pushes its description to the
        // right.
        std::printf("  %-22s %s\n", left.c_str(), option.description.c_str());
    }
    std::printf("  %-22s %s\n  %-22s %s\n", "--help", "show this help and exit", "--version", "show the version and exit");
    if (syntax.epilogue && *syntax.epilogue)
        std::printf("%s", syntax.epilogue);
}

}  // namespace

ProgramArguments OPTIONS_Parse(int argc, char* argv[], const ProgramSyntax& syntax, const char* version, const char* runtime)
{
    // "--name" and "-name" alike; a value after "=" or as the next word; "--" ends the options.
    ProgramArguments arguments;
    bool help = false, versionAsked = false, optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // A lone "-" and an empty word are positional, being shorter than two characters. A word
        // such as "-5" is read as an option here, so as a positional argument it needs "--" before
        // it.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            arguments.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word.substr(word[1] == '-' ? 2 : 1);
        std::optional<std::string> value;
        // The first "=" divides, so a value may contain more of them: "--filter=a=b" gives the
        // name "filter" and the value "a=b". "--filter=" gives a value that is present but empty,
        // which the optional keeps apart from no value at all.
        if (const std::size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        // These names are matched before the program's table, so an entry of the same name there
        // would not be reached.
        if (name == "help" || name == "h" || name == "version") {
            if (value)
                OPTIONS_Refuse(syntax, "Unexpected value after '--" + name + "'.");
            (name == "version" ? versionAsked : help) = true;
            continue;
        }
        const auto option = std::find_if(syntax.options.begin(), syntax.options.end(),
                                         [&name](const OptionSpec& known) { return known.name == name; });
        if (option == syntax.options.end())
            OPTIONS_Refuse(syntax, "Unknown option '" + name + "'.");
        if (option->valueName.empty()) {
            if (value)
                OPTIONS_Refuse(syntax, "Unexpected value after '--" + name + "'.");
            arguments.given.emplace_back(name, std::string());
            continue;
        }
        if (!value) {
            if (i + 1 >= argc)
                OPTIONS_Refuse(syntax, "Missing value after '--" + name + "'.");
            // The next word is taken whatever it looks like, so a value may begin with a dash:
            // after an option that needs a value, "--help" is that value.
            value = argv[++i];
        }
        arguments.given.emplace_back(name, *value);
    }
    // Acted on only once all words are read, so an unknown option still ends with exit code 2 even
    // beside "--help". Help wins when the version is asked for too, and conflicts are not checked
    // in either case.
    if (help) {
        PrintHelp(syntax);
        std::exit(0);
    }
    if (versionAsked) {
        if (runtime)
            std::printf("%s %s (%s)\n", syntax.program, version, runtime);
        else
            std::printf("%s %s\n", syntax.program, version);
        std::exit(0);
    }
    for (const auto& [first, second] : syntax.conflicts)
        if (arguments.Has(first) && arguments.Has(second))
            OPTIONS_Refuse(syntax, "--" + first + " and --" + second + " cannot be given together");
    return arguments;
}

namespace {

// Qt's documented command-line options (QGuiApplication, QApplication, the xcb platform), with
// whether a value follows.
struct QtOption {
    const char* name;
    bool value;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"reverse", false},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"widgetcount", false},
    {"display", true},
    {"geometry", true},
    {"name", true},
    {"title", true},
    {"visual", true},
    {"dograb", false},
    {"nograb", false},
    {"sync", false},
};

// The Qt option a word names ("-style", "--style=Fusion"), or null.
const QtOption* QtOptionOf(const std::string& word, bool* valueAttached)
{
    if (word.size() < 2 || word[0] != '-' || word == "--")
        return nullptr;
    std::string name = word.substr(word[1] == '-' ? 2 : 1);
    const std::size_t equals = name.find('=');
    *valueAttached = equals != std::string::npos;
    name = name.substr(0, equals);
    // A flag with a value attached, such as "-reverse=1", does not count as Qt's. It stays among
    // the program's own words, for OPTIONS_Parse to judge.
    for (const QtOption& option : kQtOptions)
        if (name == option.name)
            return option.value || !*valueAttached ? &option : nullptr;
    return nullptr;
}

}  // namespace

SplitArguments OPTIONS_SplitQtArguments(int argc, char* argv[])
{
    SplitArguments split;
    split.own.push_back(argv[0]);
    split.qt.push_back(argv[0]);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        bool attached = false;
        const QtOption* qt = optionsEnded ? nullptr : QtOptionOf(word, &attached);
        // Updated after the lookup; "--" itself is no Qt option, so it lands in own and
        // OPTIONS_Parse still sees where the options end.
        optionsEnded = optionsEnded || word == "--";
        if (!qt) {
            split.own.push_back(argv[i]);
            continue;
        }
        split.qt.push_back(argv[i]);
        // The value has to move with its option, or it would be left in own as a positional
        // argument. "prog -style Fusion a.zip" gives qt "prog -style Fusion" (count 3) and own
        // "prog a.zip" (count 2). An option that is the last word goes over alone.
        if (qt->value && !attached && i + 1 < argc)
            split.qt.push_back(argv[++i]);
    }
    split.own.push_back(nullptr);
    split.qt.push_back(nullptr);
    return split;
}
