// SPDX-License-Identifier: MIT
// command_line.cpp - reading a program's options with getopt_long, and its
// --help made from the same table.

#include "programs/shared/command_line.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "d88_version.h"

namespace d88 {

namespace {

// getopt_long's code for an option with no short form: past every byte.
constexpr int FirstLongOnlyCode = 256;

// The widest line --help writes.
constexpr size_t HelpWidth = 79;

bool isLoneDash(const char* argument) { return argument[0] == '-' && argument[1] == '\0'; }

bool isLongOption(const char* argument) { return argument[0] == '-' && argument[1] == '-'; }

// getopt_long's code for option `index` of the table.
int codeOf(const OptionSpec& option, int index) {
    return option.letter != 0 ? (unsigned char)option.letter : FirstLongOnlyCode + index;
}

}  // namespace

CommandLineReader::CommandLineReader(const CommandLineSpec& spec, int argc, char** argv,
                                     Console& console)
    : spec_(spec), argc_(argc), argv_(argv), console_(console) {
    // "-": every operand comes back in its place, as code 1, so that the
    // order of operands among options is kept and no argument is moved;
    // this also holds whatever POSIXLY_CORRECT says. ":": a missing value
    // is told apart, and getopt_long prints nothing of its own.
    char* shortOption = shortOptions_;
    *shortOption++ = '-';
    *shortOption++ = ':';
    int count = spec.optionCount < MaxCommandLineOptions ? spec.optionCount : MaxCommandLineOptions;
    int longCount = 0;
    for (int i = 0; i < count; i++) {
        const OptionSpec& option = spec.options[i];
        bool takesValue = option.valueName != nullptr;
        if (option.letter != 0) {
            *shortOption++ = option.letter;
            if (takesValue) *shortOption++ = ':';
        }
        if (option.name != nullptr) {
            struct option& entry = longOptions_[longCount++];
            entry.name = option.name;
            entry.has_arg = takesValue ? required_argument : no_argument;
            entry.flag = nullptr;
            entry.val = codeOf(option, i);
        }
    }
    // getopt_long keeps its place in globals of the C library: optind, and
    // hidden ones (where it is inside a group such as "-as", whether it has
    // read the option string). The programs run many times in one process
    // (the tests, the fuzz targets, the page), so each reading starts them
    // afresh. optind = 0 is the one reset every C library the programs are
    // built with takes: glibc reinitialises on it (1 would keep its hidden
    // state), musl (emscripten) resets on 0 as on optreset, and the BSD code
    // (MinGW-w64's, the BSDs', macOS's) turns 0 into optreset = 1 itself.
    // opterr = 0: no message of getopt_long's own reaches the real stderr.
    optind = 0;
    opterr = 0;
#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
    optreset = 1;
#endif
}

bool CommandLineReader::next(CommandLineItem* item) {
    if (result_ != CommandLineResult::Run) return false;
    if (firstLeft_ >= 0) {
        if (firstLeft_ >= argc_) return false;
        *item = CommandLineItem{OperandId, argv_[firstLeft_++]};
        return true;
    }
    // The argument getopt_long reads in this call: operands are never moved
    // and a group of short options keeps optind on itself until its end.
    int at = optind == 0 ? 1 : optind;
    int code = getopt_long(argc_, argv_, shortOptions_, longOptions_, nullptr);
    if (code == -1) {
        // musl stops at a lone "-" as if options ended there; it is an
        // operand like any other.
        if (at < argc_ && optind == at && isLoneDash(argv_[at])) {
            optind = at + 1;
            *item = CommandLineItem{OperandId, argv_[at]};
            return true;
        }
        // The end, or "--": what follows it is operands.
        firstLeft_ = optind < at ? at : optind;
        return next(item);
    }
    if (code == 1) {
        *item = CommandLineItem{OperandId, optarg};
        return true;
    }
    const OptionSpec* option = withCode(code);
    if (code == '?' || code == ':' || option == nullptr || !spelledInFull(argv_[at], *option)) {
        reportMistake(argv_[at]);
        return false;
    }
    if (answer(*option)) return false;
    *item = CommandLineItem{option->id, option->valueName != nullptr ? optarg : nullptr};
    return true;
}

const OptionSpec* CommandLineReader::withCode(int code) const {
    for (int i = 0; i < spec_.optionCount; i++)
        if (codeOf(spec_.options[i], i) == code) return &spec_.options[i];
    return nullptr;
}

const OptionSpec* CommandLineReader::withName(const char* name, size_t length) const {
    for (int i = 0; i < spec_.optionCount; i++) {
        const char* known = spec_.options[i].name;
        if (known != nullptr && std::strlen(known) == length &&
            std::strncmp(known, name, length) == 0)
            return &spec_.options[i];
    }
    return nullptr;
}

// getopt_long takes an unambiguous beginning of a long option for the
// option ("--dis" for "--disk"). The programs never did, and a name that
// could later become ambiguous is no name to put in a script: a long option
// is spelled in full.
bool CommandLineReader::spelledInFull(const char* argument, const OptionSpec& option) const {
    if (!isLongOption(argument)) return true;
    const char* name = argument + 2;
    return withName(name, std::strcspn(name, "=")) == &option;
}

// Answers --help and --version; true when the option was one of them.
bool CommandLineReader::answer(const OptionSpec& option) {
    if (option.id == HelpOptionId) {
        printHelp(spec_, console_.out());
    } else if (option.id == VersionOptionId) {
        std::fprintf(console_.out(), "%s %s\n", spec_.program, D88_VERSION);
    } else {
        return false;
    }
    result_ = CommandLineResult::Exit;
    return true;
}

// Says what is wrong with `argument`, the one getopt_long stopped at. The
// words come from the argument and the table, not from getopt_long's return:
// C libraries differ there ("--all=1" is ':' for some, '?' for others).
void CommandLineReader::reportMistake(const char* argument) {
    result_ = CommandLineResult::UsageError;
    if (isLongOption(argument)) {
        const char* name = argument + 2;
        size_t length = std::strcspn(name, "=");
        const OptionSpec* option = withName(name, length);
        if (option == nullptr)
            commandLineError(spec_, console_, "unknown option '%s'", argument);
        else if (option->valueName == nullptr)
            commandLineError(spec_, console_, "option '--%s' takes no value", option->name);
        else
            commandLineError(spec_, console_, "option '--%s' needs a value", option->name);
        return;
    }
    // A short option: getopt_long names the letter in optopt.
    const OptionSpec* option =
        optopt > 0 && optopt < FirstLongOnlyCode ? withCode(optopt) : nullptr;
    if (option != nullptr && option->valueName != nullptr)
        commandLineError(spec_, console_, "option '-%c' needs a value", option->letter);
    else if (optopt > ' ' && optopt < 0x7F)
        commandLineError(spec_, console_, "unknown option '-%c'", char(optopt));
    else
        commandLineError(spec_, console_, "unknown option '%s'", argument);
}

CommandLineResult commandLineError(const CommandLineSpec& spec, Console& console,
                                   const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    console.error("%s: %s\nTry '%s --help' for more information.\n", spec.program, message,
                  spec.program);
    return CommandLineResult::UsageError;
}

namespace {

// "-a, --all", "    --disk N", "-C DIR": an option as --help names it.
std::string optionLabel(const OptionSpec& option) {
    std::string label;
    if (option.letter != 0) label = std::string("-") + option.letter;
    if (option.name != nullptr)
        label += std::string(option.letter != 0 ? ", --" : "    --") + option.name;
    if (option.valueName != nullptr) label += std::string(" ") + option.valueName;
    return label;
}

// Writes `label` and then `text` from column `column` on, wrapped at spaces
// so that no line is wider than HelpWidth (a word wider than that stands on
// a line of its own).
void printRow(FILE* out, const std::string& label, const char* text, size_t column) {
    std::string row = "  " + label;
    size_t lineStart = 0;
    bool lineHasWord = false;
    for (const char* p = text; *p != '\0';) {
        while (*p == ' ') p++;
        size_t length = std::strcspn(p, " ");
        if (length == 0) break;
        if (lineHasWord && row.size() - lineStart + 1 + length > HelpWidth) {
            row += '\n';
            lineStart = row.size();
            lineHasWord = false;
        }
        if (lineHasWord || row.size() >= lineStart + column)
            row += ' ';
        else
            row.resize(lineStart + column, ' ');
        row.append(p, length);
        lineHasWord = true;
        p += length;
    }
    row += '\n';
    std::fputs(row.c_str(), out);
}

}  // namespace

void printHelp(const CommandLineSpec& spec, FILE* out) {
    for (int i = 0; spec.usage[i] != nullptr; i++)
        std::fprintf(out, "%s %s %s\n", i == 0 ? "Usage:" : "      ", spec.program, spec.usage[i]);
    std::fprintf(out, "%s\n", spec.about);  // its last line ends in "\n": a blank line follows
    size_t widest = 2;  // "--"
    for (int i = 0; i < spec.optionCount; i++) {
        size_t width = optionLabel(spec.options[i]).size();
        if (width > widest) widest = width;
    }
    size_t column = 2 + widest + 2;
    for (int i = 0; i < spec.optionCount; i++)
        printRow(out, optionLabel(spec.options[i]), spec.options[i].help, column);
    std::string dashes = std::string("end of options: ") + spec.afterDashes;
    printRow(out, "--", dashes.c_str(), column);
    if (spec.notes[0] != '\0') std::fprintf(out, "\n%s", spec.notes);
}

}  // namespace d88
