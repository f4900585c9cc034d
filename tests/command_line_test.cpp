// SPDX-License-Identifier: MIT
// The one command line of d88ls, d88put and d88get (programs/shared/
// command_line.h): the shared reader on a table of its own, then every way
// of spelling the same thing to each program, run in-process as the tests,
// the fuzz targets and the page run them, many times in one process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/d88_image.h"
#include "programs/d88get/get.h"
#include "programs/d88ls/d88ls.h"
#include "programs/d88put/put.h"
#include "programs/d88put/put_words.h"
#include "programs/shared/command_line.h"
#include "tests/d88_builder.h"
#include "tests/run_program.h"
#include "tests/test_util.h"

using namespace d88;
using namespace d88test;

namespace {

std::string readStream(FILE* stream) {
    std::string text;
    std::rewind(stream);
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        text.append(buffer, got);
    std::fclose(stream);
    return text;
}

// An argument list as the programs get it: writable texts, a null after the
// last.
struct Arguments {
    explicit Arguments(std::vector<std::string> args) : texts(std::move(args)) {
        for (std::string& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    int count() const { return int(texts.size()); }
    char** values() { return pointers.data(); }

    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
    return text;
}

// ---- The reader on a table of its own ---------------------------------------

enum TestOptionId { FlagA = 'a', FlagB = 'b', Dir = 'C', Count = 256, Quiet };

const char* const TestUsage[] = {"[options] THING...", "--count N THING", nullptr};

const OptionSpec TestOptions[] = {
    {FlagA, 'a', "alpha", nullptr, "the first flag"},
    {FlagB, 'b', nullptr, nullptr, "a flag with a short form alone"},
    {Dir, 'C', nullptr, "DIR", "a short option with a value"},
    {Count, 0, "count", "N",
     "a long option with a value, whose help is long enough to be wrapped at the seventy-ninth "
     "column onto the lines after it"},
    {Quiet, 0, "quiet", nullptr, "a long option alone"},
    {HelpOptionId, 'h', "help", nullptr, "show this help and exit"},
    {VersionOptionId, 0, "version", nullptr, "show the version and exit"},
};

const CommandLineSpec TestCommandLine = {
    "tester",
    TestUsage,
    "Test the reader.\n",
    TestOptions,
    int(sizeof TestOptions / sizeof TestOptions[0]),
    "every later argument is a THING",
    "Notes as they are.\n",
};

struct Reading {
    CommandLineResult result;
    std::string items;  // "a b C=dir count=3 [thing]", in order
    std::string out, err;
};

Reading readArguments(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"tester"};
    all.insert(all.end(), args.begin(), args.end());
    Arguments arguments(all);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    Reading reading;
    {
        Console console(out, err, "lost\n");
        CommandLineReader reader(TestCommandLine, arguments.count(), arguments.values(), console);
        CommandLineItem item;
        while (reader.next(&item)) {
            std::string text;
            switch (item.id) {
                case OperandId: text = "[" + std::string(item.value) + "]"; break;
                case FlagA: text = "a"; break;
                case FlagB: text = "b"; break;
                case Dir: text = "C=" + std::string(item.value); break;
                case Count: text = "count=" + std::string(item.value); break;
                case Quiet: text = "quiet"; break;
                default: text = "?"; break;
            }
            reading.items += (reading.items.empty() ? "" : " ") + text;
        }
        reading.result = reader.result();
        console.finish();
    }
    reading.out = readStream(out);
    reading.err = readStream(err);
    // No argument was moved.
    for (size_t i = 0; i < all.size(); i++)
        EXPECT_EQ(arguments.pointers[i], arguments.texts[i].data());
    return reading;
}

TEST(CommandLineReader, ReadsEverySpellingInOrder) {
    const std::string tryHelp = "Try 'tester --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::string items;
        std::string err;  // "" when the reading succeeds
    };
    const std::vector<Case> cases = {
        {{"x", "-a", "y"}, "[x] a [y]", ""},
        {{"-ab", "x"}, "a b [x]", ""},
        {{"-ba", "--alpha", "x"}, "b a a [x]", ""},
        // Values: after "=", as the next argument, glued to a short option,
        // at the end of a group; a value is taken whatever it looks like.
        {{"--count=3", "--count", "4", "--count="}, "count=3 count=4 count=", ""},
        {{"-C", "dir", "-Cdir", "-bC", "dir", "-bCdir", "-C", "-a"},
         "C=dir C=dir b C=dir b C=dir C=-a",
         ""},
        {{"--count", "--quiet"}, "count=--quiet", ""},
        // "--" ends the options; "-" alone is an operand, before and after it.
        {{"-", "-a", "--", "-b", "--", "-", "--count=1"}, "[-] a [-b] [--] [-] [--count=1]", ""},
        {{"x", "-", "-a"}, "[x] [-] a", ""},
        {{"--"}, "", ""},
        {{}, "", ""},
        // Mistakes: each in one shape, read up to where it stands.
        {{"x", "--bogus", "-a"}, "[x]", "tester: unknown option '--bogus'\n" + tryHelp},
        {{"--bogus=1"}, "", "tester: unknown option '--bogus=1'\n" + tryHelp},
        {{"-ax"}, "a", "tester: unknown option '-x'\n" + tryHelp},
        {{"-a:"}, "a", "tester: unknown option '-:'\n" + tryHelp},
        {{"--quiet=1"}, "", "tester: option '--quiet' takes no value\n" + tryHelp},
        {{"--alpha="}, "", "tester: option '--alpha' takes no value\n" + tryHelp},
        {{"x", "--count"}, "[x]", "tester: option '--count' needs a value\n" + tryHelp},
        {{"-C"}, "", "tester: option '-C' needs a value\n" + tryHelp},
        {{"-abC"}, "a b", "tester: option '-C' needs a value\n" + tryHelp},
        // A long option is spelled in full, even where getopt_long would
        // take the beginning of one for it.
        {{"--alp"}, "", "tester: unknown option '--alp'\n" + tryHelp},
        {{"--cou=3"}, "", "tester: unknown option '--cou=3'\n" + tryHelp},
        {{"--cou", "3"}, "", "tester: unknown option '--cou'\n" + tryHelp},
        {{"--q"}, "", "tester: unknown option '--q'\n" + tryHelp},
        {{"---alpha"}, "", "tester: unknown option '---alpha'\n" + tryHelp},
        {{"--=1"}, "", "tester: unknown option '--=1'\n" + tryHelp},
        // A short form alone has no long one, and the other way round.
        {{"--b"}, "", "tester: unknown option '--b'\n" + tryHelp},
        {{"-q"}, "", "tester: unknown option '-q'\n" + tryHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        Reading reading = readArguments(c.args);
        EXPECT_EQ(reading.items, c.items);
        EXPECT_EQ(reading.err, c.err);
        EXPECT_EQ(reading.out, "");
        EXPECT_EQ(reading.result,
                  c.err.empty() ? CommandLineResult::Run : CommandLineResult::UsageError);
    }
}

// --help and --version are answered where they stand: a mistake before them
// is reported, one after them is never reached.
TEST(CommandLineReader, AnswersHelpAndVersionWhereTheyStand) {
    Reading help = readArguments({"--help"});
    EXPECT_EQ(help.result, CommandLineResult::Exit);
    EXPECT_EQ(help.out.rfind("Usage: tester [options] THING...\n", 0), 0u);
    EXPECT_EQ(readArguments({"x", "-ah", "--bogus"}).out, help.out);
    EXPECT_EQ(readArguments({"-h"}).out, help.out);
    Reading late = readArguments({"--bogus", "--help"});
    EXPECT_EQ(late.result, CommandLineResult::UsageError);
    EXPECT_EQ(late.out, "");
    Reading version = readArguments({"--version", "--help"});
    EXPECT_EQ(version.result, CommandLineResult::Exit);
    EXPECT_EQ(version.out.rfind("tester ", 0), 0u);
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1);
}

// getopt_long keeps its place in the C library between calls: a reading
// that stopped inside a group ("-hab": the help, with "ab" still to read)
// must leave nothing behind for the next.
TEST(CommandLineReader, EachReadingStartsAfresh) {
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(readArguments({"-hab", "x"}).result, CommandLineResult::Exit);
        EXPECT_EQ(readArguments({"y"}).items, "[y]");
        EXPECT_EQ(readArguments({"-axb"}).items, "a");
        EXPECT_EQ(readArguments({"--count"}).result, CommandLineResult::UsageError);
        EXPECT_EQ(readArguments({"-b", "z"}).items, "b [z]");
    }
}

// Options after operands are options whatever the environment says: glibc
// would otherwise stop at the first operand when POSIXLY_CORRECT is set.
TEST(CommandLineReader, OptionsAfterOperandsWhateverTheEnvironment) {
    setenv("POSIXLY_CORRECT", "1", 1);
    Reading reading = readArguments({"x", "-a", "y"});
    unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(reading.items, "[x] a [y]");
}

// One layout: the usage lines, the sentence, every option with its help in
// one column (wrapped within 79 columns), "--", then the notes.
TEST(CommandLineReader, HelpLayout) {
    FILE* out = std::tmpfile();
    printHelp(TestCommandLine, out);
    EXPECT_EQ(readStream(out),
              "Usage: tester [options] THING...\n"
              "       tester --count N THING\n"
              "Test the reader.\n"
              "\n"
              "  -a, --alpha    the first flag\n"
              "  -b             a flag with a short form alone\n"
              "  -C DIR         a short option with a value\n"
              "      --count N  a long option with a value, whose help is long enough to be\n"
              "                 wrapped at the seventy-ninth column onto the lines after it\n"
              "      --quiet    a long option alone\n"
              "  -h, --help     show this help and exit\n"
              "      --version  show the version and exit\n"
              "  --             end of options: every later argument is a THING\n"
              "\n"
              "Notes as they are.\n");
}

// ---- The programs ------------------------------------------------------------

using ProgramRun = int (*)(int, char**, D88Image&, FILE*, FILE*);

// d88ls's run also takes the rule names are made safe by; here it is the host's.
int listWithHostNames(int argc, char** argv, D88Image& image, FILE* out, FILE* err) {
    return runList(argc, argv, image, out, err);
}

struct Outcome {
    int status = -1;
    std::string out, err;
    std::map<std::string, std::string> folder;  // every file of the run's folder afterwards

    bool operator==(const Outcome& other) const {
        return status == other.status && out == other.out && err == other.err &&
               folder == other.folder;
    }
};

// The run's folder: IMG, an image of two disks whose first holds A.BIN and
// B.BIN, and FILE, a file to put.
class Place {
public:
    Place() {
        FsDisk first("FIRST");
        first.addFile(0, "A", "BIN", 2, 1, 0x100, pattern(300, 1));
        first.addFile(1, "B", "BIN", 4, 1, 0x200, pattern(20, 2));
        FsDisk second("SECOND");
        second.addFile(0, "A", "BIN", 2, 1, 0, pattern(40, 3));
        image_ = buildImage({first.disk, second.disk});
    }

    // Runs `run` with `args` (the program's name first) in a folder laid
    // anew.
    Outcome run(ProgramRun program, const std::vector<std::string>& args) const {
        TempFolder temp;
        std::string folder = temp / "run";
        std::filesystem::create_directory(folder);
        EXPECT_TRUE(writeFile(folder + "/IMG", image_));
        EXPECT_TRUE(writeFile(folder + "/FILE", pattern(5, 4)));
        static D88Image image;
        Arguments arguments(args);
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        int start = ::open(".", O_RDONLY | O_DIRECTORY);
        EXPECT_EQ(::chdir(folder.c_str()), 0);
        Outcome outcome;
        outcome.status = program(arguments.count(), arguments.values(), image, out, err);
        EXPECT_EQ(::fchdir(start), 0);
        ::close(start);
        outcome.out = readStream(out);
        outcome.err = readStream(err);
        outcome.folder = snapshot(folder);
        return outcome;
    }

private:
    Bytes image_;
};

struct Spellings {
    ProgramRun run;
    std::vector<std::vector<std::string>> ways;  // each gives what the first gives
    int status;
    std::string err;  // exact
};

// Every way of writing the same command line gives the same run: status,
// output, messages and the files left in the folder.
TEST(CommandLines, EverySpellingGivesTheSameRun) {
    const std::string tryLs = "Try 'd88ls --help' for more information.\n";
    const std::string tryPut = "Try 'd88put --help' for more information.\n";
    const std::string tryGet = "Try 'd88get --help' for more information.\n";
    const std::vector<Spellings> table = {
        // d88ls: options anywhere before "--", grouped or not.
        {listWithHostNames,
         {{"d88ls", "-as", "IMG"},
          {"d88ls", "-sa", "IMG"},
          {"d88ls", "-a", "-s", "IMG"},
          {"d88ls", "--all", "--sectors", "IMG"},
          {"d88ls", "IMG", "--sectors", "-a"},
          {"d88ls", "-a", "-s", "--", "IMG"}},
         0,
         ""},
        {listWithHostNames,
         {{"d88ls", "-jm", "IMG"},
          {"d88ls", "--json", "--map", "IMG"},
          {"d88ls", "IMG", "-m", "-j"}},
         0,
         ""},
        {listWithHostNames,
         {{"d88ls", "--owner", "02:01", "IMG"},
          {"d88ls", "--owner=02:01", "IMG"},
          {"d88ls", "IMG", "--owner", "02:01"}},
         0,
         ""},
        {listWithHostNames,
         {{"d88ls", "--svg", "--disk", "1", "IMG"},
          {"d88ls", "--svg", "--disk=1", "IMG"},
          {"d88ls", "IMG", "--disk", "1", "--svg"}},
         0,
         ""},
        {listWithHostNames, {{"d88ls", "--raw-names", "IMG"}, {"d88ls", "IMG", "--raw-names"}}, 0, ""},
        {listWithHostNames,
         {{"d88ls", "IMG", "--disk"}},
         1,
         "d88ls: option '--disk' needs a value\n" + tryLs},
        {listWithHostNames,
         {{"d88ls", "IMG", "--owner"}},
         1,
         "d88ls: option '--owner' needs a value\n" + tryLs},
        {listWithHostNames,
         {{"d88ls", "--svg=1", "IMG"}},
         1,
         "d88ls: option '--svg' takes no value\n" + tryLs},
        {listWithHostNames, {{"d88ls", "--al", "IMG"}}, 1, "d88ls: unknown option '--al'\n" + tryLs},
        {listWithHostNames,
         {{"d88ls", "-ax", "IMG"}, {"d88ls", "IMG", "-x", "-a"}},
         1,
         "d88ls: unknown option '-x'\n" + tryLs},
        {listWithHostNames,
         {{"d88ls", "--svg", "--disk", "1", "-m", "IMG"}, {"d88ls", "-m", "--svg", "IMG"}},
         1,
         "d88ls: --svg goes with --disk alone\n" + tryLs},
        {listWithHostNames,
         {{"d88ls", "-"}, {"d88ls", "--", "-"}},
         1,
         "d88ls: -: cannot open: No such file or directory\n"},
        {listWithHostNames, {{"d88ls", "--version"}, {"d88ls", "--version", "--bogus"}}, 0, ""},
        {listWithHostNames, {{"d88ls", "--help"}, {"d88ls", "-h"}, {"d88ls", "IMG", "-ah"}}, 0, ""},

        // d88put: the image first among the operands, options anywhere.
        {runPut,
         {{"d88put", "IMG", "--disk", "0", "--load", "c000", "--as", "X.BIN", "--dry-run", "FILE"},
          {"d88put", "IMG", "--disk=0", "--load=c000", "--as=X.BIN", "--dry-run", "FILE"},
          {"d88put", "--dry-run", "--disk", "0", "IMG", "FILE", "--as", "X.BIN", "--load=c000"},
          {"d88put", "IMG", "--disk", "0", "--load", "c000", "--as", "X.BIN", "--dry-run", "--",
           "FILE"}},
         0,
         ""},
        {runPut,
         {{"d88put", "IMG", "--disk", "0", "FILE"},
          {"d88put", "--disk=0", "IMG", "FILE"},
          {"d88put", "IMG", "FILE", "--disk", "0"}},
         0,
         ""},
        {runPut,
         {{"d88put", "IMG", "--disk", "0", "--delete", "B.BIN", "--force"},
          {"d88put", "--delete", "IMG", "--force", "--disk=0", "--", "B.BIN"}},
         0,
         ""},
        {runPut,
         {{"d88put", "--new", "NEW", "--name", "BLANK"},
          {"d88put", "NEW", "--new", "--name=BLANK"},
          {"d88put", "--name", "BLANK", "--new", "--", "NEW"}},
         0,
         ""},
        {runPut,
         {{"d88put", "IMG", "FILE", "--disk"}},
         1,
         "d88put: option '--disk' needs a value\n" + tryPut},
        {runPut,
         {{"d88put", "IMG", "FILE", "--as"}},
         1,
         "d88put: option '--as' needs a value\n" + tryPut},
        // The disk's name at the very end once made d88put write into a
        // text it may not change.
        {runPut,
         {{"d88put", "--new", "NEW", "--name"}},
         1,
         "d88put: option '--name' needs a value\n" + tryPut},
        {runPut,
         {{"d88put", "IMG", "--dis", "0", "FILE"}},
         1,
         "d88put: unknown option '--dis'\n" + tryPut},
        {runPut,
         {{"d88put", "IMG", "--force=yes", "FILE"}},
         1,
         "d88put: option '--force' takes no value\n" + tryPut},
        {runPut,
         {{"d88put", "IMG", "--disk", "x", "FILE"}, {"d88put", "IMG", "--disk=x", "FILE"}},
         1,
         "d88put: bad --disk 'x': a number from 0 to 63\n" + tryPut},
        {runPut,
         {{"d88put", "--help"}, {"d88put", "-h"}, {"d88put", "IMG", "-h", "--bogus"}},
         0,
         ""},

        // d88get: the same, with -C DIR and -c.
        {runGet,
         {{"d88get", "IMG", "--disk", "0", "-c", "A.BIN"},
          {"d88get", "IMG", "--disk=0", "--stdout", "A.BIN"},
          {"d88get", "IMG", "A.BIN", "-c", "--disk", "0"},
          {"d88get", "-c", "--disk", "0", "IMG", "--", "A.BIN"}},
         0,
         ""},
        {runGet,
         {{"d88get", "IMG", "--disk", "0", "-C", "out", "A.BIN", "B.BIN"},
          {"d88get", "IMG", "--disk", "0", "-Cout", "A.BIN", "B.BIN"},
          {"d88get", "IMG", "A.BIN", "-C", "out", "B.BIN", "--disk=0"},
          {"d88get", "-C", "out", "IMG", "--disk", "0", "--", "A.BIN", "B.BIN"}},
         0,
         ""},
        {runGet,
         {{"d88get", "IMG", "-cC", "out", "B.BIN"}, {"d88get", "IMG", "-c", "-Cout", "B.BIN"}},
         1,
         "d88get: -c writes to standard output: -C has no use there\n" + tryGet},
        {runGet,
         {{"d88get", "IMG", "B.BIN", "-C"}, {"d88get", "IMG", "B.BIN", "-cC"}},
         1,
         "d88get: option '-C' needs a value\n" + tryGet},
        {runGet, {{"d88get", "IMG", "B.BIN", "-C", ""}}, 1, "d88get: -C needs a folder\n" + tryGet},
        {runGet,
         {{"d88get", "IMG", "B.BIN", "--disk"}},
         1,
         "d88get: option '--disk' needs a value\n" + tryGet},
        {runGet,
         {{"d88get", "IMG", "--stdout=1", "B.BIN"}},
         1,
         "d88get: option '--stdout' takes no value\n" + tryGet},
        {runGet,
         {{"d88get", "IMG", "--std", "B.BIN"}},
         1,
         "d88get: unknown option '--std'\n" + tryGet},
        {runGet, {{"d88get", "IMG", "--", "-c"}}, 1, "d88get: IMG: no file -c\n"},
        {runGet, {{"d88get", "--help"}, {"d88get", "-h"}, {"d88get", "IMG", "-ch"}}, 0, ""},
    };
    Place place;
    for (const Spellings& row : table) {
        const Outcome first = place.run(row.run, row.ways[0]);
        SCOPED_TRACE(joined(row.ways[0]));
        if (row.status >= 0) {
            EXPECT_EQ(first.status, row.status) << first.err;
        }
        EXPECT_EQ(first.err, row.err);
        for (size_t i = 1; i < row.ways.size(); i++) {
            SCOPED_TRACE(joined(row.ways[i]));
            Outcome other = place.run(row.run, row.ways[i]);
            EXPECT_TRUE(other == first)
                << "status " << other.status << " (first " << first.status << ")\n"
                << other.err << other.out.substr(0, 400);
        }
    }
}

// d88put's checks of a value (programs/d88put/put_words.h), which the page
// refuses with as well, give the words d88put prints: its first line on
// standard error is "d88put: WORDS"; a value they take is taken.
TEST(PutWords, AreTheWordsD88putRefusesIn) {
    int load = -1;
    NameParts name{};
    struct Refusal {
        std::vector<std::string> args;
        std::string words;
    };
    const std::vector<Refusal> refusals = {
        {{"d88put", "IMG", "--load", "10000", "FILE"}, loadRefusal("10000", &load)},
        {{"d88put", "IMG", "--load", "-1", "FILE"}, loadRefusal("-1", &load)},
        {{"d88put", "IMG", "--load", "", "FILE"}, loadRefusal("", &load)},
        {{"d88put", "IMG", "--load", "c0 00", "FILE"}, loadRefusal("c0 00", &load)},
        {{"d88put", "--new", "NEW", "--name", "SEVENTEEN BYTES!!"},
         diskNameRefusal("SEVENTEEN BYTES!!", true, 17)},
        {{"d88put", "IMG", "--as", "TOOLONG.BIN", "FILE"},
         entryNameRefusal("TOOLONG.BIN", true, "TOOLONG.BIN", &name)},
        {{"d88put", "IMG", "--as", "A B.C", "FILE"}, entryNameRefusal("A B.C", true, "A B.C", &name)},
        {{"d88put", "IMG", "--delete", ".."}, entryNameRefusal("..", true, "..", &name)},
    };
    Place place;
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(joined(refusal.args));
        ASSERT_FALSE(refusal.words.empty());
        Outcome outcome = place.run(runPut, refusal.args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1),
                  putRefusalLine(refusal.words));
    }
    EXPECT_EQ(loadRefusal("c000", &load), "");
    EXPECT_EQ(load, 0xC000);
    EXPECT_EQ(diskNameRefusal("SIXTEEN BYTES!!!", true, 16), "");
    EXPECT_EQ(entryNameRefusal("AB.CDE", true, "AB.CDE", &name), "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.name), size_t(name.nameLength)), "AB");
    // A name the caller could not spell in Shift_JIS is refused whatever its bytes.
    EXPECT_NE(diskNameRefusal("X", false, 1), "");
    EXPECT_NE(entryNameRefusal("X.BIN", false, "X.BIN", &name), "");
}

// Each program's help starts with its usage lines and names every option of
// its table, all of their help in one column.
TEST(CommandLines, HelpListsEveryOptionOfTheTable) {
    struct Program {
        ProgramRun run;
        const CommandLineSpec& spec;
    };
    const Program programs[] = {
        {listWithHostNames, listCommandLine()}, {runPut, putCommandLine()}, {runGet, getCommandLine()}};
    Place place;
    for (const Program& program : programs) {
        const CommandLineSpec& spec = program.spec;
        SCOPED_TRACE(spec.program);
        Outcome help = place.run(program.run, {spec.program, "--help"});
        EXPECT_EQ(help.status, 0);
        std::string usage;
        for (int i = 0; spec.usage[i] != nullptr; i++)
            usage += std::string(i == 0 ? "Usage: " : "       ") + spec.program + " " +
                     spec.usage[i] + "\n";
        EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
        size_t column = 0;
        for (int i = 0; i < spec.optionCount; i++) {
            const OptionSpec& option = spec.options[i];
            std::string label = "\n  ";
            if (option.letter != 0) label += std::string("-") + option.letter;
            if (option.name != nullptr)
                label += std::string(option.letter != 0 ? ", --" : "    --") + option.name;
            if (option.valueName != nullptr) label += std::string(" ") + option.valueName;
            size_t at = help.out.find(label + " ");
            ASSERT_NE(at, std::string::npos) << label;
            size_t text = help.out.find_first_not_of(' ', at + label.size());
            if (column == 0) column = text - at;
            EXPECT_EQ(text - at, column) << label;
            std::string firstWord(option.help, std::strcspn(option.help, " "));
            EXPECT_EQ(help.out.compare(text, firstWord.size(), firstWord), 0) << label;
        }
        // The options and notes fit 79 columns (a usage line may not).
        for (size_t start = help.out.find("\n\n"), end; start < help.out.size(); start = end + 1) {
            end = help.out.find('\n', start);
            EXPECT_LE(end - start, 79u) << help.out.substr(start, end - start);
        }
    }
}

}  // namespace
