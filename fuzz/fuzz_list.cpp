// SPDX-License-Identifier: MIT
// fuzz_list.cpp - libFuzzer target for d88ls, run in-process.
//
// Input: one flag byte, then the image. runList lists the image with
// "--json --all --sectors --map", writing to a file; flag bits change the run:
//   0: the text listing is made as well, and must end in the same status;
//   1: the image comes through a pipe, which the reader copies into a
//      scratch file first;
//   2: a second image is named that does not exist;
//   3: without --all, --sectors and --map.
// Every run must return 0, 2 or 3 (1 with the missing image: an image on a
// plain file or a pipe always reads), create nothing (the current folder and
// TMPDIR stay empty), leave no descriptor open and write no message but the
// one for the missing image. The JSON listing must be one line per image,
// each a valid JSON object; its "status" must be the one the exit status
// stands for, and must follow from the counts the line gives, which must
// in turn agree with the disks, files and tracks it lists. The map must give
// every record of every track listed exactly one role, and its file cells
// must be exactly the runs of the entries listed, as an independent model of
// the run rule works them out.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/json_reader.h"
#include "image/d88_image.h"
#include "programs/d88ls/d88ls.h"

using namespace d88;

using d88fuzz::check;
using d88fuzz::fail;

namespace {

struct Paths {
    std::string base;     // holds the files below and nothing else
    std::string image;
    std::string missing;  // never made
    std::string out;
    std::string err;
    std::string run;      // the current folder during a run: must stay empty
    std::string tmp;      // TMPDIR during a run: must stay empty
    int start;            // the folder the fuzzer started in, to return to
};

const Paths& paths() {
    static const Paths p = [] {
        Paths made;
        made.base = d88fuzz::makeWorkFolder();
        made.image = made.base + "/image.d88";
        made.missing = made.base + "/missing.d88";
        made.out = made.base + "/out";
        made.err = made.base + "/err";
        made.run = made.base + "/run";
        made.tmp = made.base + "/tmp";
        check(mkdir(made.run.c_str(), 0700) == 0, "cannot make the run folder");
        check(mkdir(made.tmp.c_str(), 0700) == 0, "cannot make the scratch folder");
        check(setenv("TMPDIR", made.tmp.c_str(), 1) == 0, "cannot set TMPDIR");
        made.start = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        check(made.start >= 0, "cannot open the starting folder");
        return made;
    }();
    return p;
}

// The names in folder `path`, "." and ".." left out.
std::vector<std::string> folderNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    check(dir != nullptr, "cannot list a folder");
    while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// How many descriptors the process holds; it grows when one is left open,
// whatever its number.
size_t openDescriptors() { return folderNames("/proc/self/fd").size(); }

// A stream on `path`, emptied before each run and read back after it.
class Capture {
public:
    explicit Capture(const std::string& path) : file_(std::fopen(path.c_str(), "w+")) {
        check(file_ != nullptr, "cannot make an output file");
    }
    FILE* stream() const { return file_; }
    void clear() {
        check(std::fflush(file_) == 0 && ftruncate(fileno(file_), 0) == 0, "cannot empty output");
        std::rewind(file_);
    }
    // What the run wrote; valid until the next call.
    const std::string& text() {
        check(std::fflush(file_) == 0, "cannot flush output");
        struct stat status;
        check(fstat(fileno(file_), &status) == 0, "cannot measure output");
        text_.resize(size_t(status.st_size));
        std::rewind(file_);
        check(std::fread(text_.data(), 1, text_.size(), file_) == text_.size(),
              "cannot read output back");
        return text_;
    }

private:
    FILE* file_;
    std::string text_;  // kept, so that its room is reused
};

struct Flags {
    bool text;
    bool pipe;
    bool missing;
    bool plain;  // without --all and --sectors
};

// The name runList gets for the image: its path, or a pipe that holds the
// input (closed after the run). A pipe too small for the image falls back
// to the path.
struct ImageSource {
    std::string name;
    int readEnd = -1;

    ImageSource(const uint8_t* data, size_t size, bool pipe) : name(paths().image) {
        if (!pipe) return;
        int fds[2];
        check(pipe2(fds, O_CLOEXEC) == 0, "cannot make a pipe");
        int capacity = fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        if (capacity >= 0 && size_t(capacity) >= size) {
            for (size_t done = 0; done < size;) {
                ssize_t wrote = write(fds[1], data + done, size - done);
                check(wrote > 0, "cannot fill the pipe");
                done += size_t(wrote);
            }
            readEnd = fds[0];
            name = "/dev/fd/" + std::to_string(fds[0]);
        } else {
            close(fds[0]);
        }
        close(fds[1]);
    }
    ~ImageSource() {
        if (readEnd >= 0) close(readEnd);
    }
};

struct Listing {
    int status;
    const std::string* out;  // valid until the next run
    std::string imageName;
};

// Runs d88ls on the input in the run folder and checks what every run must
// leave behind, whatever its output.
Listing runOnce(const uint8_t* image, size_t size, const Flags& flags, bool json) {
    const Paths& p = paths();
    static D88Image reader;
    static Capture out(p.out), err(p.err);
    out.clear();
    err.clear();

    check(chdir(p.run.c_str()) == 0, "cannot enter the run folder");
    size_t openBefore = openDescriptors();
    Listing listing;
    {
        ImageSource source(image, size, flags.pipe);
        listing.imageName = source.name;
        std::vector<std::string> args = {"d88ls"};
        if (json) args.push_back("--json");
        if (!flags.plain) {
            args.push_back("--all");
            args.push_back("--sectors");
            args.push_back("--map");
        }
        args.push_back(source.name);
        if (flags.missing) args.push_back(p.missing);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        listing.status = runList(int(args.size()), argv.data(), reader, out.stream(),
                                 err.stream());
    }
    check(openDescriptors() == openBefore, "a file descriptor was left open");
    check(fchdir(p.start) == 0, "cannot return to the starting folder");

    check(folderNames(p.run).empty(), "a file was made in the current folder");
    check(folderNames(p.tmp).empty(), "a file was left in TMPDIR");
    for (const std::string& name : folderNames(p.base))
        check(name == "image.d88" || name == "out" || name == "err" || name == "run" ||
                  name == "tmp",
              "a file was made beside the image");

    listing.out = &out.text();
    const std::string& messages = err.text();
    int expected = flags.missing ? ListUsageError : -1;
    check(listing.status == ListAllWhole || listing.status == ListDamaged ||
              listing.status == ListIncomplete || listing.status == expected,
          "an exit status that does not fit the run");
    if (flags.missing)
        check(messages == "d88ls: " + p.missing + ": cannot open: No such file or directory\n",
              "messages other than the missing image's");
    else
        check(messages.empty(), "a message about a readable image");
    return listing;
}

// ---- The JSON listing -------------------------------------------------------

using Node = d88json::JsonDocument::Node;

// One line of the listing at a time.
d88json::JsonDocument& document() {
    static d88json::JsonDocument d;
    return d;
}

const Node& member(const Node& object, const char* key) {
    check(object.kind == d88json::JsonDocument::Object, "not an object");
    const Node* found = document().find(object, key);
    if (found == nullptr) {
        std::fprintf(stderr, "missing member: %s\n", key);
        fail("a member is missing");
    }
    return *found;
}

long long number(const Node& object, const char* key) {
    const Node& value = member(object, key);
    check(value.kind == d88json::JsonDocument::Number && value.isInteger, "not an integer");
    return value.integer;
}

bool flag(const Node& object, const char* key) {
    const Node& value = member(object, key);
    check(value.kind == d88json::JsonDocument::Bool, "not a boolean");
    return value.boolean;
}

const Node& array(const Node& object, const char* key) {
    const Node& value = member(object, key);
    check(value.kind == d88json::JsonDocument::Array, "not an array");
    return value;
}

template <typename Visit>
void forEach(const Node& container, Visit visit) {
    document().forEach(container, visit);
}

// The file's state as it would be if d88unpack reached its disk.
const Node& stateIfReached(const Node& file) {
    const Node& state = member(file, "state");
    return state.isText("not_reached") ? member(file, "state_if_reached") : state;
}

// Which entries' runs cover each sector, worked out from the listed entries
// with a model of the run rule of its own (it does not use the program's):
// a run goes from its start through sectors 1 to 16 of each following track.
struct RunModel {
    int owners[164][17] = {};
    int entry[164][17] = {};
    int sector[164][17] = {};

    void cover(int entryIndex, int track, int r, long long length) {
        long long count = length > 0 ? (length + 255) / 256 : 0;
        for (long long i = 0; i < count && track < 164; i++) {
            if (r >= 1 && r <= 16 && owners[track][r]++ == 0) {
                entry[track][r] = entryIndex;
                sector[track][r] = int(i);
            }
            if (r == 16) {
                track++;
                r = 1;
            } else {
                r++;
            }
        }
    }
};

// Every record of every listed track has exactly one place in the map (IDs 1
// to 16 first, then the foreign ones), and the file cells are the runs.
void checkMap(const Node& disk) {
    static RunModel model;
    model = RunModel();
    bool directoryRead = flag(disk, "directory_readable");
    // Until the disk's files are known, nothing on it is free.
    bool filesKnown = directoryRead && !member(disk, "kind").isText("another_format");
    forEach(array(disk, "files"), [&](const Node& file) {
        model.cover(int(number(file, "entry")), int(number(file, "track")),
                    int(number(file, "sector")), number(file, "length"));
    });
    const Node& tracks = array(disk, "tracks");
    const Node& mapped = array(member(disk, "map"), "tracks");
    check(mapped.count == tracks.count, "the map and the sector list show different tracks");
    std::vector<const Node*> listed;
    forEach(tracks, [&](const Node& track) { listed.push_back(&track); });
    size_t at = 0;
    forEach(mapped, [&](const Node& track) {
        const Node& sectorList = *listed[at++];
        int t = int(number(track, "track"));
        check(number(sectorList, "track") == t, "the map's tracks are not the listed ones");
        int index = 0, records = 0;
        forEach(array(track, "records"), [&](const Node& cell) {
            const Node& role = member(cell, "role");
            int r = int(number(cell, "r"));
            bool ownId = index < 16;
            check(!ownId || r == index + 1, "the map's IDs 1 to 16 out of order");
            check(ownId || role.isText("foreign"), "a cell past the 16th that is not foreign");
            records += !role.isText("missing");
            if (ownId && !role.isText("missing")) {
                int owners = directoryRead ? model.owners[t][r] : 0;
                if (t == 1 && r <= 15)
                    check(role.isText("directory"), "a directory sector not marked so");
                else if (owners >= 2)
                    check(role.isText("crosslinked"), "a sector of two runs not crosslinked");
                else if (owners == 1)
                    check(role.isText("file") && number(cell, "file") == model.entry[t][r] &&
                              number(cell, "file_sector") == model.sector[t][r],
                          "a sector of a run not its file's");
                else if (t == 0 || (t == 1 && r == 16))
                    check(role.isText("reserved"), "a reserved sector not marked so");
                else if (filesKnown)
                    check(role.isText("free") || role.isText("free_data"),
                          "a sector no run covers that is not free");
                else
                    check(role.isText("unknown"), "a sector of an unread disk not unknown");
            }
            index++;
        });
        check(index >= 16, "a track with fewer than 16 cells");
        long long ids = array(sectorList, "ids").count;
        if (!flag(track, "cut") && ids < 1024) check(records == ids, "a record not mapped once");
    });
}

// The free space adds up, and only a readable directory has any.
void checkFreeSpace(const Node& disk) {
    const Node& free = member(disk, "free");
    long long sectors = number(free, "sectors");
    check(number(free, "blank") + number(free, "holding_data") == sectors &&
              number(free, "longest_run") <= sectors && number(free, "bytes") == 256 * sectors,
          "free space that does not add up");
    check(number(free, "slots_used") + number(free, "slots_left") ==
              (flag(disk, "directory_readable") ? 240 : 0),
          "directory slots");
    if (!flag(disk, "directory_readable")) check(sectors == 0, "free space without a directory");
}

// The counts of a listed image agree with what it lists, and its status
// follows from them.
void checkImageLine(const Node& line, size_t imageSize, bool plain) {
    const Node& disks = array(line, "disks");
    check(number(line, "disk_count") == disks.count && disks.count <= D88Image::MaxDisks,
          "disk count");
    check(number(line, "file_size") == (long long)imageSize, "file size");

    const char* const kinds[] = {"this_file_system", "blank", "another_format", "no_tracks"};
    long long kindCounts[4] = {};
    long long whole = 0, partial = 0, suspect = 0, refused = 0, implausible = 0, notReached = 0,
              anotherFormat = 0, unreadable = 0, inDoubt = 0, formatInDoubt = 0;
    const Node* lastDisk = nullptr;
    forEach(disks, [&](const Node& disk) {
        lastDisk = &disk;
        int kind = -1;
        for (int k = 0; k < 4; k++)
            if (member(disk, "kind").isText(kinds[k])) kind = k;
        check(kind >= 0, "an unknown disk kind");
        kindCounts[kind]++;
        bool thisFileSystem = kind == 0;
        if (thisFileSystem && !flag(disk, "directory_readable")) unreadable++;
        if (thisFileSystem) inDoubt += array(disk, "directory_problems").count;

        forEach(array(disk, "files"), [&](const Node& file) {
            const Node& state = member(file, "state");
            whole += state.isText("whole");
            notReached += state.isText("not_reached");
            anotherFormat += state.isText("another_format");
            implausible += array(file, "implausible").count > 0;
            if (!thisFileSystem) return;
            const Node& underlying = stateIfReached(file);
            partial += underlying.isText("partial");
            suspect += underlying.isText("suspect");
            refused += underlying.isText("name_refused");
        });

        // A disk a foreign format's reader read is mapped as that format
        // lays it out, which the model of this file system's runs does not
        // describe; its files not whole are damage.
        bool foreign = document().find(disk, "format_read") != nullptr;
        if (foreign)
            forEach(array(disk, "format_files"), [&](const Node& file) {
                formatInDoubt += !member(file, "state").isText("whole");
            });

        checkFreeSpace(disk);
        if (plain) return;
        if (!foreign) checkMap(disk);
        // Every track present is listed; the survey measures the same
        // records, 1,024 at most per track.
        const Node& geometry = member(disk, "geometry");
        const Node& tracks = array(disk, "tracks");
        check(tracks.count == number(disk, "tracks_present"), "tracks listed");
        long long withSectors = 0, sectors = 0;
        forEach(tracks, [&](const Node& track) {
            int ids = array(track, "ids").count;
            check(array(track, "states").count == ids, "IDs and states differ in number");
            withSectors += ids > 0;
            sectors += ids < 1024 ? ids : 1024;
        });
        check(number(geometry, "tracks_with_sectors") == withSectors, "tracks with sectors");
        check(number(geometry, "sectors") == sectors, "sectors of the geometry");
        const Node& sizes = member(geometry, "sectors_by_size");
        check(number(sizes, "128") + number(sizes, "256") + number(sizes, "512") +
                      number(sizes, "1024") + number(sizes, "other") ==
                  sectors,
              "sectors by size");
    });

    const Node& byKind = member(line, "disks_by_kind");
    for (int k = 0; k < 4; k++) check(number(byKind, kinds[k]) == kindCounts[k], "disks by kind");
    check(number(line, "whole_files") == whole, "whole files");
    check(number(line, "partial_files") == partial, "partial files");
    check(number(line, "suspect_files") == suspect, "suspect files");
    check(number(line, "refused_names") == refused, "refused names");
    check(number(line, "implausible_entries") == implausible, "implausible entries");
    check(number(line, "not_reached_files") == notReached, "files not reached");
    check(number(line, "another_format_files") == anotherFormat, "files of another format");
    check(number(line, "unreadable_directories") == unreadable, "unreadable directories");
    check(number(line, "directory_sectors_in_doubt") == inDoubt, "directory sectors in doubt");
    check(number(line, "format_files_in_doubt") == formatInDoubt, "files of a named format in doubt");

    // Where the disks end against the file's size.
    long long end = 0;
    if (lastDisk != nullptr) end = number(*lastDisk, "offset") + number(*lastDisk, "size");
    check(number(line, "disks_end") == end, "where the disks end");
    long long cut = end > (long long)imageSize ? end - (long long)imageSize : 0;
    long long trailing = (long long)imageSize > end ? (long long)imageSize - end : 0;
    check(number(line, "cut_bytes") == cut && number(line, "trailing_bytes") == trailing,
          "bytes cut or trailing");

    check(!flag(line, "read_error"), "a read error on a plain file");
    long long clashes = number(line, "layout_clashes");
    check(clashes >= 0 && (clashes == 0) == (member(line, "first_layout_clash").kind == d88json::JsonDocument::Null),
          "layout clashes without the first of them named");
    bool damaged = partial + suspect + refused + implausible + unreadable + inDoubt + clashes +
                           formatInDoubt > 0 ||
                   cut > 0;
    bool incomplete = (flag(line, "more_disks") && trailing > 0) || notReached > 0;
    const char* verdict = damaged                   ? "damaged"
                          : kindCounts[2] > 0       ? "other_format"
                          : incomplete              ? "incomplete"
                                                    : "ok";
    check(member(line, "status").isText(verdict), "a status that does not follow from the counts");
}

// Reads one line of the JSON listing, which must be a valid JSON object.
const Node& readLine(const std::string& out, size_t* start) {
    size_t end = out.find('\n', *start);
    check(document().read(out.data() + *start, end - *start), "a line that is not valid JSON");
    *start = end + 1;
    check(document().root().kind == d88json::JsonDocument::Object, "a line that is no object");
    return document().root();
}

// The JSON listing: one valid object per line, one line per image, and the
// exit status the one the statuses stand for. Returns the image's status.
std::string checkJson(const Listing& listing, size_t imageSize, const Flags& flags) {
    const std::string& out = *listing.out;
    check(!out.empty() && out.back() == '\n', "the JSON listing does not end a line");
    size_t start = 0;
    const Node& listed = readLine(out, &start);
    check(member(listed, "image").isText(listing.imageName), "the image's name");
    check(flag(listed, "opened"), "a readable image not opened");
    const Node& status = member(listed, "status");
    if (!status.isText("not_d88")) checkImageLine(listed, imageSize, flags.plain);

    int expected = ListAllWhole;
    if (status.isText("damaged"))
        expected = ListDamaged;
    else if (status.isText("other_format") || status.isText("incomplete") ||
             status.isText("not_d88"))
        expected = ListIncomplete;
    else
        check(status.isText("ok"), "an unknown status");
    std::string word = status.text;

    if (flags.missing) {
        check(start < out.size(), "no line for the missing image");
        const Node& unopened = readLine(out, &start);
        check(member(unopened, "image").isText(paths().missing) && !flag(unopened, "opened") &&
                  member(unopened, "status").isText("unopened"),
              "the missing image's line");
        expected = ListUsageError;
    }
    check(start == out.size(), "more lines than images");
    check(listing.status == expected, "the exit status is not the listing's status");
    return word;
}

// The text listing ends with the image's summary, whose first word is the
// JSON listing's status.
void checkText(const Listing& listing, const Listing& json, const std::string& status) {
    check(listing.status == json.status, "text and JSON listings end in different statuses");
    const std::string& out = *listing.out;
    check(!out.empty() && out.back() == '\n', "the text listing does not end a line");
    size_t start = out.rfind('\n', out.size() - 2);
    std::string last = out.substr(start == std::string::npos ? 0 : start + 1);
    std::string prefix = listing.imageName + ": ";
    check(last.compare(0, prefix.size(), prefix) == 0, "the last line is no summary");
    std::string words = last.substr(prefix.size());
    const char* const starts[][2] = {{"ok", "ok"},
                                     {"damaged", "damaged"},
                                     {"other format", "other_format"},
                                     {"incomplete", "incomplete"},
                                     {"not a D88 image: ", "not_d88"}};
    // The verdict's word, then the counts after ": ", or the end of the line.
    for (const auto& [begin, key] : starts)
        if (words.compare(0, std::strlen(begin), begin) == 0 &&
            (words[std::strlen(begin)] == ':' || words[std::strlen(begin)] == '\n' ||
             std::strcmp(key, "not_d88") == 0)) {
            check(status == key, "the summary's word is not the status");
            return;
        }
    fail("a summary that starts with no status");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& p = paths();
    uint8_t bits = size > 0 ? data[0] : 0;
    Flags flags{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
    size_t skip = size > 0 ? 1 : 0;
    const uint8_t* image = data + skip;
    size_t imageSize = size - skip;
    d88fuzz::writeWholeFile(p.image, image, imageSize);

    Listing json = runOnce(image, imageSize, flags, true);
    std::string status = checkJson(json, imageSize, flags);
    if (flags.text) checkText(runOnce(image, imageSize, flags, false), json, status);
    return 0;
}
