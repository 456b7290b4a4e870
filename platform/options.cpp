#include "platform/options.h"

#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

void OPTIONS_Refuse(const ProgramSyntax& syntax, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nUsage: %s %s (--help for more)\n", syntax.program, message.c_str(), syntax.program,
                 syntax.usage);
    std::exit(2);
}

namespace {

void PrintHelp(const ProgramSyntax& syntax)
{
    std::printf("Usage: %s %s\n%s\n", syntax.program, syntax.usage, syntax.about);
    std::printf("Options:\n");
    for (const OptionSpec& option : syntax.options) {
        if (option.description.empty())
            continue;
        std::string left = "--" + option.name + (option.valueName.empty() ? "" : " " + option.valueName);
        std::printf("  %-22s %s\n", left.c_str(), option.description.c_str());
    }
    std::printf("  %-22s %s\n  %-22s %s\n", "--help", "show this help and exit", "--version",
                "show the version and exit");
    if (syntax.epilogue && *syntax.epilogue)
        std::printf("%s", syntax.epilogue);
}

}  // namespace

ProgramArguments OPTIONS_Parse(int argc, char* argv[], const ProgramSyntax& syntax, const char* version)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionSpec& option : syntax.options)
        parser.addOption(QCommandLineOption(QString::fromStdString(option.name), QString::fromStdString(option.description),
                                            QString::fromStdString(option.valueName)));
    parser.addOption(QCommandLineOption(QStringList {"help", "h"}));
    parser.addOption(QCommandLineOption("version"));
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(words))
        OPTIONS_Refuse(syntax, parser.errorText().toStdString());
    if (parser.isSet("help")) {
        PrintHelp(syntax);
        std::exit(0);
    }
    if (parser.isSet("version")) {
        std::printf("%s %s (Qt %s)\n", syntax.program, version, qVersion());
        std::exit(0);
    }
    ProgramArguments arguments;
    for (const OptionSpec& option : syntax.options) {
        if (!parser.isSet(QString::fromStdString(option.name)))
            continue;
        if (option.valueName.empty()) {
            arguments.given.emplace_back(option.name, std::string());
            continue;
        }
        for (const QString& value : parser.values(QString::fromStdString(option.name)))
            arguments.given.emplace_back(option.name, value.toStdString());
    }
    for (const QString& word : parser.positionalArguments())
        arguments.positional.push_back(word.toStdString());
    for (const auto& [first, second] : syntax.conflicts)
        if (arguments.Has(first) && arguments.Has(second))
            OPTIONS_Refuse(syntax, "--" + first + " and --" + second + " cannot be given together");
    return arguments;
}
