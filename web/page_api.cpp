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
// is only ever read, once, by the script. The page's own reads hand the
// reader the image's bytes (a memory source); only d88ls opens it by name. Calls return a byte count or a
// flag; the bytes of the answer are then at d88page_result(), and a second
// text (messages, a list of files) at d88page_text().
//
// A change is planned on one disk and made only by that disk's Apply: each
// disk holds at most one plan, numbered, which a new plan for the disk
// replaces and which applying ends. What an Apply made is read back from the
// image it wrote. The image as opened is kept from its first change on, so
// that the page can say what changed since, and whether the image was
// handed out to be saved after its last change.

#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/native/blank_disk.h"
#include "fs/names.h"
#include "fs/native/put_plan.h"
#include "host/console.h"
#include "host/name_text.h"
#include "image/byte_source.h"
#include "image/d88_image.h"
#include "programs/d88ls/d88ls.h"
#include "programs/d88put/put_session.h"
#include "web/page_changes.h"
#include "web/page_view.h"
#include "web/shift_jis_names.h"

namespace d88 {

namespace {

struct HeldImage {
    bool held = false;
    std::string folder;  // /images/N
    std::string name;    // as the user's file is named, UTF-8
    std::string shown;   // the name in Shift_JIS, for lines that are decoded whole
    bool keptOriginal = false;  // the image as opened is kept, at originalPathOf
    int plansMade = 0;          // plans made on it, which number them from 1
    std::vector<int> madePlans;  // the numbers of those applied
    int changesSaved = 0;       // how many were applied when it was last handed out
};

std::vector<HeldImage> images;
D88Image reader;
std::string result;
std::string text;

// A change planned on one disk and not yet applied, with everything its
// patches point into. Only the disk's own plan changes the disk (patches
// write no other disk's bytes, and no header, track table or sector record),
// and applying it ends it: so a plan always reads its disk as it stands.
struct DiskPlan {
    int image = -1;
    int disk = -1;
    int number = 0;
    PutRequest request;
    std::string whats[MaxDirEntries];
    std::vector<unsigned char> data[MaxDirEntries];
    std::string imageName;
    PutSession session;
};
std::vector<std::unique_ptr<DiskPlan>> plans;

HeldImage* held(int id) {
    if (id < 0 || id >= int(images.size()) || !images[size_t(id)].held) return nullptr;
    return &images[size_t(id)];
}

std::string pathOf(const HeldImage& image) { return image.folder + "/" + image.name; }

// Beside the image's folder, so that d88ls run in the folder sees only it.
std::string originalPathOf(const HeldImage& image) { return image.folder + ".original"; }

std::vector<std::unique_ptr<DiskPlan>>::iterator planOf(int id, int disk) {
    for (auto it = plans.begin(); it != plans.end(); ++it)
        if ((*it)->image == id && (*it)->disk == disk) return it;
    return plans.end();
}

// Forgets the plans of image `id`: of disk `disk`, or of all with -1.
void dropPlans(int id, int disk) {
    for (auto it = plans.begin(); it != plans.end();) {
        if ((*it)->image == id && (disk < 0 || (*it)->disk == disk))
            it = plans.erase(it);
        else
            ++it;
    }
}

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

bool readFile(const std::string& path, std::string* bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bytes->clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
    bool read = !std::ferror(file);
    std::fclose(file);
    return read;
}

bool readImage(const HeldImage& image, std::string* bytes) {
    return readFile(pathOf(image), bytes);
}

// Opens `reader` on `bytes` where they are, through `memory`; both must
// outlive what the reader reads.
bool openBytes(D88Image& reader, const std::string& bytes, MemoryBytes* memory) {
    *memory = MemoryBytes{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
    return reader.open(memorySource(memory));
}

// Opens `reader` on the image's bytes as they stand, read into `bytes`.
bool openImage(const HeldImage& image, D88Image& reader, std::string* bytes,
               MemoryBytes* memory) {
    return readImage(image, bytes) && openBytes(reader, *bytes, memory);
}

// Writes `bytes` as the file `path`, whole or not at all.
bool writeFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::remove(path.c_str());
        return false;
    }
    return true;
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

// A plan's answer: "ok", its "plan" number when made, the "changes" as
// d88put prints them, its "messages".
std::string planAnswer(bool ok, int number, const std::string& changes,
                       const std::string& messages) {
    return std::string("{\"ok\":") + (ok ? "true" : "false") +
           (ok ? ",\"plan\":" + std::to_string(number) : std::string()) +
           ",\"changes\":" + decodedLines(changes) + ",\"messages\":" + decodedLines(messages) +
           "}";
}

std::string refusedPlan(const std::string& messages) { return planAnswer(false, 0, "", messages); }

// An Apply's answer: "made", the "changes" read back from the image, and
// "messages".
std::string applyAnswer(bool made, const std::string& changes, const std::string& messages) {
    return std::string("{\"made\":") + (made ? "true" : "false") + ",\"changes\":" +
           decodedLines(changes) + ",\"messages\":" + decodedLines(messages) + "}";
}

std::string diskWords(int disk) {
    char words[16];
    std::snprintf(words, sizeof words, "disk %03d", disk);
    return words;
}

// Why plan `number` is not disk `disk`'s to apply.
std::string whyNotApplied(const HeldImage& image, int disk, int number) {
    for (int made : image.madePlans)
        if (made == number) return "These changes are made already: they were not made again.\n";
    return "This plan is not " + diskWords(disk) +
           "'s latest (a later one replaced it, or was refused): nothing was changed. Plan the "
           "changes again.\n";
}

// Makes the changes of `plan` in the image's copy, all or none, and reads
// back what they made on the disk. The image as it was is kept first, the
// first time it changes.
bool makeChanges(HeldImage& image, const DiskPlan& plan, NameRule rule, std::string* made) {
    std::string original, bytes;
    if (!readImage(image, &original)) return false;
    bytes = original;
    if (!image.keptOriginal) {
        if (!writeFile(originalPathOf(image), bytes)) return false;
        image.keptOriginal = true;
    }
    for (int i = 0; i < plan.session.patchCount(); i++) {
        const Patch& patch = plan.session.patches()[i];
        if (patch.offset < 0 || size_t(patch.offset) + size_t(patch.length) > bytes.size())
            return false;
        std::memcpy(bytes.data() + patch.offset, patch.bytes, size_t(patch.length));
    }
    std::string path = pathOf(image), changed = path + ".changed";
    if (!writeFile(changed, bytes)) return false;
    auto before = std::make_unique<D88Image>();
    MemoryBytes beforeBytes, afterBytes;
    bool read = openBytes(*before, original, &beforeBytes) && openBytes(reader, bytes, &afterBytes);
    if (read) *made = diskChanges(*before, reader, plan.disk, rule);
    reader.open(nullptr);
    before->open(nullptr);
    if (!read || std::rename(changed.c_str(), path.c_str()) != 0) {
        std::remove(changed.c_str());
        return false;
    }
    return true;
}

// The bytes of disk `disk` of `bytes`, where `image` (the same layout)
// finds them; all of them should it find none.
std::string_view diskBytes(D88Image& image, int disk, const std::string& bytes) {
    if (!image.selectDisk(disk) || image.diskOffset() < 0) return bytes;
    size_t start = std::min(size_t(image.diskOffset()), bytes.size());
    return std::string_view(bytes).substr(start, image.diskSize());
}

// What changed since the image was opened, disk by disk, as JSON members
// "changed" (any byte), "unsaved" (changed, and not handed out to be saved
// since its last change) and "disks": [{"disk","lines"}] for each disk that
// changed. A disk whose files are the same but whose bytes are not (a
// deleted file's bytes stay in sectors no file holds) says so.
std::string changesSinceOpened(HeldImage& image, NameRule rule) {
    std::string original, current, disks;
    bool changed = false;
    if (image.keptOriginal && readFile(originalPathOf(image), &original) &&
        readImage(image, &current) && original != current) {
        changed = true;
        auto before = std::make_unique<D88Image>();
        MemoryBytes beforeBytes, currentBytes;
        if (openBytes(*before, original, &beforeBytes) &&
            openBytes(reader, current, &currentBytes)) {
            for (int j = 0; j < reader.diskCount(); j++) {
                if (diskBytes(reader, j, original) == diskBytes(reader, j, current)) continue;
                std::string lines = diskChanges(*before, reader, j, rule);
                if (lines.empty()) lines = "bytes changed in sectors that no file holds\n";
                if (!disks.empty()) disks += ',';
                disks += "{\"disk\":" + std::to_string(j) + ",\"lines\":" + decodedLines(lines) +
                         "}";
            }
        }
        reader.open(nullptr);
        before->open(nullptr);
    }
    bool unsaved = changed && image.changesSaved != int(image.madePlans.size());
    return std::string("{\"changed\":") + (changed ? "true" : "false") +
           ",\"unsaved\":" + (unsaved ? "true" : "false") + ",\"disks\":[" + disks + "]}";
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

// Forgets image `id`, with its plans.
EMSCRIPTEN_KEEPALIVE void d88page_close(int id) {
    HeldImage* image = held(id);
    if (image == nullptr) return;
    std::remove(pathOf(*image).c_str());
    std::remove(originalPathOf(*image).c_str());
    rmdir(image->folder.c_str());
    image->held = false;
    dropPlans(id, -1);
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
    std::string bytes;
    MemoryBytes memory;
    if (image == nullptr || !openImage(*image, reader, &bytes, &memory)) return 0;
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
    std::string imageBytes;
    MemoryBytes memory;
    if (image == nullptr || !openImage(*image, reader, &imageBytes, &memory)) return 0;
    std::vector<unsigned char> bytes;
    unpackedFiles(reader, disk, entry, ruleOf(windowsNames), &text, &bytes);
    reader.open(nullptr);
    result.assign(bytes.begin(), bytes.end());
    return int(result.size());
}

// The image's bytes as they stand, with every change applied, handed out to
// be saved: the changes made so far count as saved.
EMSCRIPTEN_KEEPALIVE int d88page_image(int id) {
    HeldImage* image = held(id);
    result.clear();
    if (image == nullptr || !readImage(*image, &result)) return -1;
    image->changesSaved = int(image->madePlans.size());
    return int(result.size());
}

// What changed since image `id` was opened (see changesSinceOpened), as the
// text; names by the rule of Windows or of POSIX hosts. 0 when there is no
// such image.
EMSCRIPTEN_KEEPALIVE int d88page_changes(int id, int windowsNames) {
    HeldImage* image = held(id);
    text.clear();
    if (image == nullptr) return 0;
    text = changesSinceOpened(*image, ruleOf(windowsNames));
    return 1;
}

// Plans `count` changes on disk `disk` (-1: the image's only disk) as d88put
// does, without making them: with `remove`, deletes the entries numbered in
// `entries` by their names; otherwise puts the files whose bytes follow one
// another in `data` (`sizes` each), each given in `names` as two UTF-8
// strings ending in NUL, the file's name and its entry's name. `load` is
// --load's text, empty for none. The text is JSON (see planAnswer). The
// plan replaces the disk's plan before it, even when it is refused.
EMSCRIPTEN_KEEPALIVE int d88page_plan(int id, int disk, int force, int remove, const char* load,
                                      int count, const char* names, const int* entries,
                                      const unsigned char* data, const int* sizes,
                                      int windowsNames) {
    HeldImage* image = held(id);
    text.clear();
    if (image == nullptr) return 0;
    dropPlans(id, disk < 0 ? 0 : disk);
    if (count < 1 || count > MaxDirEntries) return 0;
    auto plan = std::make_unique<DiskPlan>();
    plan->image = id;
    plan->disk = disk < 0 ? 0 : disk;
    PutRequest& request = plan->request;
    plan->imageName = image->shown;
    request.image = plan->imageName.c_str();
    request.nameRule = ruleOf(windowsNames);
    request.disk = disk;
    request.force = force != 0;
    request.remove = remove != 0;
    request.count = count;
    if (*load != '\0') {
        request.load = int(parseLoad(load));
        if (request.load < 0) {
            text = refusedPlan(std::string("d88put: bad --load '") + load +
                               "': hexadecimal, 0 to ffff\n");
            return 0;
        }
    }

    // The names, in Shift_JIS; a delete names the entry as it spells itself.
    std::string imageBytes;
    MemoryBytes memory;
    if (remove && openImage(*image, reader, &imageBytes, &memory) && reader.diskCount() > 0) {
        Volume volume;
        volume.open(reader, disk < 0 ? 0 : disk);
        for (int i = 0; i < count; i++) {
            DirEntry entry;
            char name[FileNameSize] = {};
            if (entries[i] >= 0 && entries[i] < MaxDirEntries &&
                decodeDirEntry(volume.directory(), entries[i], &entry))
                makeFileName(entry, name);
            plan->whats[i] = name;
        }
    }
    reader.open(nullptr);
    const char* next = names;
    const unsigned char* bytes = data;
    for (int i = 0; i < count; i++) {
        std::string entryName = plan->whats[i];
        if (!remove) {
            encodeShiftJis(next, &plan->whats[i], true);
            next += std::strlen(next) + 1;
            bool spelt = encodeShiftJis(next, &entryName, false);
            next += std::strlen(next) + 1;
            if (!spelt) {
                text = refusedPlan("d88put: '" + plan->whats[i] +
                                   "' cannot be an entry name: a character of its name has no "
                                   "Shift_JIS code\n");
                return 0;
            }
            plan->data[i].assign(bytes, bytes + sizes[i]);
            bytes += sizes[i];
            request.data[i] = plan->data[i].data();
            request.sizes[i] = sizes[i];
        }
        request.what[i] = plan->whats[i].c_str();
        const char* why = parseEntryName(entryName.c_str(), &request.names[i]);
        if (why != nullptr) {
            text = refusedPlan("d88put: '" + entryName + "' cannot be an entry name: " + why +
                               "\n");
            return 0;
        }
    }

    Gathered out, err;
    Console console(out.file(), err.file(), "");
    PutSession& session = plan->session;
    bool planned =
        openImage(*image, reader, &imageBytes, &memory) && session.plan(reader, request, console);
    reader.open(nullptr);
    if (planned) {
        // The notes d88put tells once the changes are made, told here with
        // the plan, before the user applies it.
        session.printNotes(console);
        session.printChanges(out.file());
        plan->number = ++image->plansMade;
    }
    text = planAnswer(planned, plan->number, out.take(), err.take());
    if (planned) plans.push_back(std::move(plan));
    return planned ? 1 : 0;
}

// Makes plan `number` of disk `disk` of image `id` in its copy, when it is
// the disk's plan: all of its changes or, should the copy not be written
// whole, none. The text is JSON (see applyAnswer): what was made read back
// from the image, names by the rule of Windows or of POSIX hosts. 1 when
// made.
EMSCRIPTEN_KEEPALIVE int d88page_apply(int id, int disk, int number, int windowsNames) {
    HeldImage* image = held(id);
    text.clear();
    if (image == nullptr) {
        text = applyAnswer(false, "", "The image is closed: nothing was changed.\n");
        return 0;
    }
    auto found = planOf(id, disk);
    if (found == plans.end() || (*found)->number != number) {
        text = applyAnswer(false, "", whyNotApplied(*image, disk, number));
        return 0;
    }
    std::unique_ptr<DiskPlan> plan = std::move(*found);
    plans.erase(found);
    std::string made;
    if (!makeChanges(*image, *plan, ruleOf(windowsNames), &made)) {
        text = applyAnswer(false, "",
                           "The changes could not be made (the page may be short of memory); the "
                           "image is as it was. Plan them again.\n");
        return 0;
    }
    image->madePlans.push_back(number);
    text = applyAnswer(true, made,
                       made.empty() ? "Nothing changed: " + diskWords(plan->disk) +
                                          " held these files already.\n"
                                    : "");
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* d88page_result() { return result.data(); }
EMSCRIPTEN_KEEPALIVE int d88page_result_size() { return int(result.size()); }
EMSCRIPTEN_KEEPALIVE const char* d88page_text() { return text.c_str(); }

}  // extern "C"
