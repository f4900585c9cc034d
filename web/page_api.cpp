// SPDX-License-Identifier: MIT
// page_api.cpp - what the page's script calls: the images it holds, and for
// each its findings, its map, its files and the changes put into it.
//
// Every answer comes from the programs' own code: the findings and the map
// are d88ls's output for the same arguments (runList, into memory), the
// changes d88put's plan and refusals (PutSession), the files d88unpack's
// bytes. The script only shows them.
//
// The images live in the module's memory file system, each in a folder of
// its own under its own name (/images/N/NAME), so that d88ls names it as it
// would in a shell in that folder. They are copies: the file the user chose
// is only ever read, once, by the script. Calls return a byte count or a
// flag; the bytes of the answer are then at d88page_result(), and a second
// text (messages, a list of files) at d88page_text().

#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fs/blank_disk.h"
#include "fs/names.h"
#include "fs/put_plan.h"
#include "host/console.h"
#include "host/name_text.h"
#include "image/d88_image.h"
#include "programs/d88ls/d88ls.h"
#include "programs/d88put/put_session.h"
#include "web/page_view.h"
#include "web/shift_jis_names.h"

namespace d88 {

namespace {

struct HeldImage {
    bool held = false;
    std::string folder;  // /images/N
    std::string name;    // as the user's file is named, UTF-8
    std::string shown;   // the name in Shift_JIS, for lines that are decoded whole
};

std::vector<HeldImage> images;
D88Image reader;
std::string result;
std::string text;

// A change planned and not yet applied, with everything its patches point
// into.
struct PendingPlan {
    int image = -1;
    PutRequest request;
    std::string whats[MaxDirEntries];
    std::vector<unsigned char> data[MaxDirEntries];
    std::string imageName;
};
PendingPlan pending;
PutSession session;

HeldImage* held(int id) {
    if (id < 0 || id >= int(images.size()) || !images[size_t(id)].held) return nullptr;
    return &images[size_t(id)];
}

std::string pathOf(const HeldImage& image) { return image.folder + "/" + image.name; }

// What memory streams gather, taken as a string.
class Gathered {
public:
    Gathered() : file_(open_memstream(&buffer_, &size_)) {}
    ~Gathered() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(buffer_);
    }
    Gathered(const Gathered&) = delete;
    Gathered& operator=(const Gathered&) = delete;
    FILE* file() { return file_; }
    std::string take() {
        std::fflush(file_);
        return std::string(buffer_ != nullptr ? buffer_ : "", size_);
    }

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};

// The lines of `bytes` (Shift_JIS and ASCII), decoded, as a JSON array.
std::string decodedLines(const std::string& bytes) {
    std::string out = "[";
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        if (out.size() > 1) out += ',';
        appendJsonString(out, shiftJisNameText(
                                  reinterpret_cast<const unsigned char*>(bytes.data()) + start,
                                  end - start));
        start = end + 1;
    }
    return out + "]";
}

// Runs d88ls with `arguments` in the image's folder: its output is the
// result, its messages the text. Returns the output's size.
int runD88ls(const HeldImage& image, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "d88ls");
    arguments.push_back("--");
    arguments.push_back(image.name);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    Gathered out, err;
    if (chdir(image.folder.c_str()) != 0) return 0;
    runList(int(arguments.size()), argv.data(), reader, out.file(), err.file());
    chdir("/");
    result = out.take();
    text = err.take();
    return int(result.size());
}

NameRule ruleOf(int windowsNames) { return windowsNames ? makeSafeWindowsName : makeSafePosixName; }

bool readImage(const HeldImage& image, std::string* bytes) {
    FILE* file = std::fopen(pathOf(image).c_str(), "rb");
    if (file == nullptr) return false;
    bytes->clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
    bool read = !std::ferror(file);
    std::fclose(file);
    return read;
}

// Keeps `bytes` as image number N under `name`; -1 when there is no room.
int hold(const char* name, const unsigned char* bytes, size_t size) {
    HeldImage image;
    image.held = true;
    image.folder = "/images/" + std::to_string(images.size());
    // A name that is no file's name in a folder is given one that is.
    image.name = name;
    if (image.name.empty() || image.name == "." || image.name == ".." ||
        image.name.find('/') != std::string::npos)
        image.name = "image.d88";
    encodeShiftJis(image.name, &image.shown, true);
    mkdir("/images", 0700);
    if (mkdir(image.folder.c_str(), 0700) != 0) return -1;
    FILE* file = std::fopen(pathOf(image).c_str(), "wb");
    if (file == nullptr) return -1;
    bool written = std::fwrite(bytes, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) {
        std::remove(pathOf(image).c_str());
        return -1;
    }
    images.push_back(image);
    return int(images.size()) - 1;
}

// d88put's reading of --load: hexadecimal, 0 to ffff, nothing else.
long parseLoad(const char* value) {
    if (*value == '\0' || *value == '-' || *value == '+' || *value == ' ') return -1;
    char* end = nullptr;
    long load = std::strtol(value, &end, 16);
    return *end != '\0' || load < 0 || load > 0xFFFF ? -1 : load;
}

std::string planAnswer(bool ok, const std::string& changes, const std::string& messages) {
    return std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"changes\":" +
           decodedLines(changes) + ",\"messages\":" + decodedLines(messages) + "}";
}

}  // namespace

}  // namespace d88

using namespace d88;

extern "C" {

// Keeps a copy of the image the user chose, named `name` (UTF-8). Returns its
// number, -1 when memory runs out.
EMSCRIPTEN_KEEPALIVE int d88page_open(const char* name, const unsigned char* bytes, int size) {
    return hold(name, bytes, size_t(size < 0 ? 0 : size));
}

// Makes a new image of one blank disk named `diskName` (UTF-8, spelt in
// Shift_JIS), as d88put --new does. Returns its number, or -1 with the reason
// in d88page_text(), in d88put's words.
EMSCRIPTEN_KEEPALIVE int d88page_new(const char* name, const char* diskName) {
    std::string bytes;
    text.clear();
    if (!encodeShiftJis(diskName, &bytes, false)) {
        text = std::string("d88put: --name '") + diskName + "' holds a character Shift_JIS cannot spell\n";
        return -1;
    }
    if (bytes.size() > size_t(d88::HeaderNameSize)) {
        text = std::string("d88put: --name '") + diskName + "' is longer than 16 bytes\n";
        return -1;
    }
    static unsigned char disk[BlankDiskBytes];
    makeBlankDisk(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), disk);
    return hold(name, disk, sizeof disk);
}

// Forgets image `id`.
EMSCRIPTEN_KEEPALIVE void d88page_close(int id) {
    HeldImage* image = held(id);
    if (image == nullptr) return;
    std::remove(pathOf(*image).c_str());
    rmdir(image->folder.c_str());
    image->held = false;
    if (pending.image == id) pending.image = -1;
}

// What d88ls --json --map prints for the image.
EMSCRIPTEN_KEEPALIVE int d88page_findings(int id) {
    HeldImage* image = held(id);
    if (image == nullptr) return 0;
    return runD88ls(*image, {"--json", "--map"});
}

// What d88ls --svg --disk N prints for the image.
EMSCRIPTEN_KEEPALIVE int d88page_svg(int id, int disk) {
    HeldImage* image = held(id);
    if (image == nullptr) return 0;
    return runD88ls(*image, {"--svg", "--disk", std::to_string(disk)});
}

// The page's view of the image (web/page_view.h), files named by the rule of
// Windows or of POSIX hosts.
EMSCRIPTEN_KEEPALIVE int d88page_view(int id, int windowsNames) {
    HeldImage* image = held(id);
    result.clear();
    if (image == nullptr || !reader.open(pathOf(*image).c_str())) return 0;
    result = describeImage(reader, image->shown.c_str(), ruleOf(windowsNames));
    reader.open(nullptr);
    return int(result.size());
}

// The files d88unpack writes (see unpackedFiles): their bytes as the result,
// the list of them as the text.
EMSCRIPTEN_KEEPALIVE int d88page_files(int id, int disk, int entry, int windowsNames) {
    HeldImage* image = held(id);
    result.clear();
    text = "[]";
    if (image == nullptr || !reader.open(pathOf(*image).c_str())) return 0;
    std::vector<unsigned char> bytes;
    unpackedFiles(reader, disk, entry, ruleOf(windowsNames), &text, &bytes);
    reader.open(nullptr);
    result.assign(bytes.begin(), bytes.end());
    return int(result.size());
}

// The image's bytes as they stand, with every change applied.
EMSCRIPTEN_KEEPALIVE int d88page_image(int id) {
    HeldImage* image = held(id);
    result.clear();
    if (image == nullptr || !readImage(*image, &result)) return -1;
    return int(result.size());
}

// Plans `count` changes on disk `disk` (-1: the image's only disk) as d88put
// does, without making them: with `remove`, deletes the entries numbered in
// `entries` by their names; otherwise puts the files whose bytes follow one
// another in `data` (`sizes` each), each given in `names` as two UTF-8
// strings ending in NUL, the file's name and its entry's name. `load` is
// --load's text, empty for none. The text is JSON: "ok", the "changes" as
// d88put prints them, its "messages".
EMSCRIPTEN_KEEPALIVE int d88page_plan(int id, int disk, int force, int remove, const char* load,
                                      int count, const char* names, const int* entries,
                                      const unsigned char* data, const int* sizes,
                                      int windowsNames) {
    HeldImage* image = held(id);
    pending.image = -1;
    text.clear();
    if (image == nullptr || count < 1 || count > MaxDirEntries) return 0;
    PutRequest& request = pending.request;
    request = PutRequest();
    pending.imageName = image->shown;
    request.image = pending.imageName.c_str();
    request.nameRule = ruleOf(windowsNames);
    request.disk = disk;
    request.force = force != 0;
    request.remove = remove != 0;
    request.count = count;
    if (*load != '\0') {
        request.load = int(parseLoad(load));
        if (request.load < 0) {
            text = planAnswer(false, "",
                              std::string("d88put: bad --load '") + load +
                                  "': hexadecimal, 0 to ffff\n");
            return 0;
        }
    }

    // The names, in Shift_JIS; a delete names the entry as it spells itself.
    if (remove && reader.open(pathOf(*image).c_str()) && reader.diskCount() > 0) {
        Volume volume;
        volume.open(reader, disk < 0 ? 0 : disk);
        for (int i = 0; i < count; i++) {
            DirEntry entry;
            char name[FileNameSize] = {};
            if (entries[i] >= 0 && entries[i] < MaxDirEntries &&
                decodeDirEntry(volume.directory(), entries[i], &entry))
                makeFileName(entry, name);
            pending.whats[i] = name;
        }
    }
    reader.open(nullptr);
    const char* next = names;
    const unsigned char* bytes = data;
    for (int i = 0; i < count; i++) {
        std::string entryName = pending.whats[i];
        if (!remove) {
            encodeShiftJis(next, &pending.whats[i], true);
            next += std::strlen(next) + 1;
            bool spelt = encodeShiftJis(next, &entryName, false);
            next += std::strlen(next) + 1;
            if (!spelt) {
                text = planAnswer(false, "",
                                  "d88put: '" + pending.whats[i] +
                                      "' cannot be an entry name: a character of its name has no "
                                      "Shift_JIS code\n");
                return 0;
            }
            pending.data[i].assign(bytes, bytes + sizes[i]);
            bytes += sizes[i];
            request.data[i] = pending.data[i].data();
            request.sizes[i] = sizes[i];
        }
        request.what[i] = pending.whats[i].c_str();
        const char* why = parseEntryName(entryName.c_str(), &request.names[i]);
        if (why != nullptr) {
            text = planAnswer(false, "",
                              "d88put: '" + entryName + "' cannot be an entry name: " + why + "\n");
            return 0;
        }
    }

    Gathered out, err;
    Console console(out.file(), err.file(), "");
    bool planned = reader.open(pathOf(*image).c_str()) && session.plan(reader, request, console);
    reader.open(nullptr);
    if (planned) {
        // The notes d88put tells once the changes are made, told here with
        // the plan, before the user applies it.
        session.printNotes(console);
        session.printChanges(out.file());
        pending.image = id;
    }
    text = planAnswer(planned, out.take(), err.take());
    return planned ? 1 : 0;
}

// Makes the changes last planned on image `id`, in its copy: all of them or,
// should the copy not be written whole, none. 1 when made.
EMSCRIPTEN_KEEPALIVE int d88page_apply(int id) {
    HeldImage* image = held(id);
    if (image == nullptr || pending.image != id) return 0;
    pending.image = -1;
    std::string bytes;
    if (!readImage(*image, &bytes)) return 0;
    for (int i = 0; i < session.patchCount(); i++) {
        const Patch& patch = session.patches()[i];
        if (patch.offset < 0 || size_t(patch.offset) + size_t(patch.length) > bytes.size()) return 0;
        std::memcpy(bytes.data() + patch.offset, patch.bytes, size_t(patch.length));
    }
    std::string path = pathOf(*image), changed = path + ".changed";
    FILE* file = std::fopen(changed.c_str(), "wb");
    if (file == nullptr) return 0;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written || std::rename(changed.c_str(), path.c_str()) != 0) {
        std::remove(changed.c_str());
        return 0;
    }
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* d88page_result() { return result.data(); }
EMSCRIPTEN_KEEPALIVE int d88page_result_size() { return int(result.size()); }
EMSCRIPTEN_KEEPALIVE const char* d88page_text() { return text.c_str(); }

}  // extern "C"
