// SPDX-License-Identifier: MIT
// command_line.h - the one command line of d88ls, d88put and d88get: a
// table of each program's options, read with getopt_long, and the --help
// made from the same table.
//
// Every program reads its arguments the same way:
//   - "--name=value" and "--name value"; "-C DIR" and "-CDIR";
//   - short options grouped ("-as", "-cC DIR");
//   - options anywhere, before operands and after them, up to "--", after
//     which every argument is an operand; "-" alone is an operand;
//   - a long option spelled in full: "--dis" is no "--disk";
//   - one shape for every mistake: "PROGRAM: unknown option '--x'" or
//     "PROGRAM: option '--disk' needs a value", then
//     "Try 'PROGRAM --help' for more information.".
// Operands come back in the order given, among the options, so that a
// program whose first operand is the image knows which one that is.
//
// d88unpack keeps its own command line: what it does with its arguments is
// fixed by what it has always done (programs/d88unpack/unpack.cpp).

#ifndef D88_PROGRAMS_SHARED_COMMAND_LINE_H
#define D88_PROGRAMS_SHARED_COMMAND_LINE_H

#include <getopt.h>

#include <cstdio>

#include "host/console.h"

namespace d88 {

// One option of a program: how it is spelled, whether it takes a value, and
// what --help says of it.
struct OptionSpec {
    int id;                 // what reading it gives back; any number but those below
    char letter;            // the short form "-a", or 0 when there is none
    const char* name;       // the long form "--all" without its dashes, or null
    const char* valueName;  // the value's name in --help ("N"), or null for an option without one
    const char* help;       // what it does: one paragraph, which --help wraps
};

// The ids the reader gives and answers itself.
constexpr int OperandId = 0;         // an operand, not an option
constexpr int HelpOptionId = -1;     // prints the help on standard output; the run ends
constexpr int VersionOptionId = -2;  // prints "PROGRAM VERSION"; the run ends

// What --help says of --raw-names in d88put and d88get, which take names
// typed as well as show them.
#ifdef _WIN32
constexpr const char* RawNamesTypedHelp =
    "show names as the bytes the disk holds, even on a console or with code page 65001";
#else
constexpr const char* RawNamesTypedHelp =
    "names given and shown are the bytes the disk holds, even where the locale is UTF-8 (then "
    "names are typed as text and spelt in Shift_JIS)";
#endif

// A program's command line: its options and the rest of its --help.
struct CommandLineSpec {
    const char* program;        // "d88ls": in every message and in --help
    const char* const* usage;   // the usage lines after the program's name; a null ends them
    const char* about;          // what the program does, after the usage lines: whole
                                // lines, each ending in "\n"
    const OptionSpec* options;  // in the order --help lists them
    int optionCount;
    const char* afterDashes;  // what "--" makes of the later arguments, for --help
    const char* notes;        // the program's own notes, after the options; may be ""
};

// The most options a program has.
constexpr int MaxCommandLineOptions = 24;

// How reading the command line ended.
enum class CommandLineResult {
    Run,         // every argument read: the program runs
    Exit,        // --help or --version was printed: the run ends there
    UsageError,  // a mistake was reported: the run ends with a usage error
};

// One argument read: an option (with its value, if it takes one) or an
// operand (id OperandId, the operand as value).
struct CommandLineItem {
    int id = OperandId;
    const char* value = nullptr;
};

// Reads a program's arguments, one option or operand at a time, in their
// order. --help and --version are answered on the console's output stream
// and mistakes on its error stream, as they are met: a mistake before
// --help is reported, --help before a mistake is shown.
//
// getopt_long keeps its place in the C library's globals, so only one
// reader may be at work at a time; each new one starts getopt_long afresh.
class CommandLineReader {
public:
    CommandLineReader(const CommandLineSpec& spec, int argc, char** argv, Console& console);
    CommandLineReader(const CommandLineReader&) = delete;
    CommandLineReader& operator=(const CommandLineReader&) = delete;

    // The next option or operand; false when there is none left, or when
    // the run ends here (result() then says why).
    bool next(CommandLineItem* item);
    CommandLineResult result() const { return result_; }

private:
    const OptionSpec* withCode(int code) const;
    const OptionSpec* withName(const char* name, size_t length) const;
    bool spelledInFull(const char* argument, const OptionSpec& option) const;
    bool answer(const OptionSpec& option);
    void reportMistake(const char* argument);

    const CommandLineSpec& spec_;
    int argc_;
    char** argv_;
    Console& console_;
    CommandLineResult result_ = CommandLineResult::Run;
    int firstLeft_ = -1;  // after "--": the first of the operands left; -1 before
    struct option longOptions_[MaxCommandLineOptions + 1] = {};
    char shortOptions_[3 + 2 * MaxCommandLineOptions] = {};
};

// Reports a usage error the program found itself (a value out of range,
// options that do not go together): "PROGRAM: " and the message, then the
// line that points to --help. Returns CommandLineResult::UsageError.
CommandLineResult commandLineError(const CommandLineSpec& spec, Console& console,
                                   const char* format, ...) D88_PRINTF_FORMAT(3, 4);

// Writes the --help text: the usage lines, what the program does, every
// option with its help in one column, "--", and the program's notes.
void printHelp(const CommandLineSpec& spec, FILE* out);

}  // namespace d88

#endif
