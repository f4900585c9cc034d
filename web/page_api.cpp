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
// its own under its own name (/images/session-XXXXXX/N/NAME, in the folder
// of the session that holds it), so that d88ls names it as it would in a
// shell in that folder. They are copies: the file the user chose
// is only ever read, once, by the script. The page's own reads hand the
// reader the image's bytes (a memory source); only d88ls opens it by name.
//
// Everything the calls keep lives in one session, which the script makes
// (d88page_session_new), passes to every call, and frees. Calls return a
// byte count or a flag; the bytes of the answer are then at
// d88page_result(session), and a second text (messages, a list of files) at
// d88page_text(session).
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
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fs/native/blank_disk.h"
#include "fs/names.h"
#include "fs/native/put_plan.h"
#include "fs/findings.h"
#include "fs/sector_check.h"
#include "fs/sector_map.h"
#include "fs/volume.h"
#include "host/console.h"
#include "host/name_text.h"
#include "image/byte_source.h"
#include "image/d88_image.h"
#include "programs/d88ls/d88ls.h"
#include "programs/d88put/put_session.h"
#include "programs/d88put/put_words.h"
#include "web/page_changes.h"
#include "web/page_raw.h"
#include "web/page_sectors.h"
#include "web/page_view.h"
#include "web/shift_jis_names.h"
#include "web/short_names.h"

namespace d88 {

namespace {

struct HeldImage {
    bool held = false;
    std::string folder;  // the session's folder/N
    std::string name;    // as the user's file is named, UTF-8
    std::string shown;   // the name in Shift_JIS, for lines that are decoded whole
    bool keptOriginal = false;  // the image as opened is kept, at originalPathOf
    int plansMade = 0;          // plans made on it, which number them from 1
    std::vector<int> madePlans;  // the numbers of those applied
    int version = 0;            // counts the changes made and undone
    int savedVersion = 0;       // the version last handed out to be saved
    int undoDisk = -1;          // the disk the last change can be undone on, -1 none;
                                // the image before it is kept at undoPathOf
};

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

}  // namespace

// What the page holds between its calls: the images, the plans made on them,
// the reader the calls share, and the last call's answer.
struct PageSession {
    std::string folder;  // /images/session-XXXXXX, which holds the images' folders
    std::vector<HeldImage> images;
    std::vector<std::unique_ptr<DiskPlan>> plans;
    D88Image reader;
    std::string result;
    std::string text;
};

namespace {

HeldImage* held(PageSession& s, int id) {
    if (id < 0 || id >= int(s.images.size()) || !s.images[size_t(id)].held) return nullptr;
    return &s.images[size_t(id)];
}

std::string pathOf(const HeldImage& image) { return image.folder + "/" + image.name; }

// Beside the image's folder, so that d88ls run in the folder sees only it.
std::string originalPathOf(const HeldImage& image) { return image.folder + ".original"; }

// The image as it was before its last change, while that can be undone.
std::string undoPathOf(const HeldImage& image) { return image.folder + ".before"; }

// Removes the image's copies from the memory file system.
void forgetFiles(const HeldImage& image) {
    std::remove(pathOf(image).c_str());
    std::remove(originalPathOf(image).c_str());
    std::remove(undoPathOf(image).c_str());
    rmdir(image.folder.c_str());
}

std::vector<std::unique_ptr<DiskPlan>>::iterator planOf(PageSession& s, int id, int disk) {
    for (auto it = s.plans.begin(); it != s.plans.end(); ++it)
        if ((*it)->image == id && (*it)->disk == disk) return it;
    return s.plans.end();
}

// Forgets the plans of image `id`: of disk `disk`, or of all with -1.
void dropPlans(PageSession& s, int id, int disk) {
    for (auto it = s.plans.begin(); it != s.plans.end();) {
        if ((*it)->image == id && (disk < 0 || (*it)->disk == disk))
            it = s.plans.erase(it);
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

// The lines of `text` as a JSON array, each as `shown` makes it text to show.
template <typename Shown>
std::string jsonLines(const std::string& text, Shown shown) {
    std::string out = "[";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (out.size() > 1) out += ',';
        appendJsonString(out, shown(text.substr(start, end - start)));
        start = end + 1;
    }
    return out + "]";
}

// The lines of `bytes` (Shift_JIS and ASCII), decoded, as a JSON array.
std::string decodedLines(const std::string& bytes) {
    return jsonLines(bytes, [](const std::string& line) {
        return shiftJisNameText(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    });
}

// The lines of `text`, UTF-8 already, as a JSON array.
std::string textLines(const std::string& text) {
    return jsonLines(text, [](const std::string& line) { return line; });
}

// Runs d88ls with `arguments` in the image's folder: its output is the
// result, its messages the text. Returns the output's size.
int runD88ls(PageSession& s, const HeldImage& image, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "d88ls");
    arguments.push_back("--");
    arguments.push_back(image.name);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    Gathered out, err;
    if (chdir(image.folder.c_str()) != 0) return 0;
    runList(int(arguments.size()), argv.data(), s.reader, out.file(), err.file());
    chdir("/");
    s.result = out.take();
    s.text = err.take();
    return int(s.result.size());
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
int hold(PageSession& s, const char* name, const unsigned char* bytes, size_t size) {
    HeldImage image;
    image.held = true;
    image.folder = s.folder + "/" + std::to_string(s.images.size());
    // A name that is no file's name in a folder is given one that is.
    image.name = name;
    if (image.name.empty() || image.name == "." || image.name == ".." ||
        image.name.find('/') != std::string::npos)
        image.name = "image.d88";
    encodeShiftJis(image.name, &image.shown, true);
    if (mkdir(image.folder.c_str(), 0700) != 0) return -1;
    FILE* file = std::fopen(pathOf(image).c_str(), "wb");
    if (file == nullptr) return -1;
    bool written = std::fwrite(bytes, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) {
        std::remove(pathOf(image).c_str());
        return -1;
    }
    s.images.push_back(image);
    return int(s.images.size()) - 1;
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

// A plan refused before it is made, for a value d88put refuses too: in
// d88put's words (put_words.h), the name in them as the user gave it.
std::string refusedPlan(const std::string& words) {
    return std::string("{\"ok\":false,\"changes\":[],\"messages\":") +
           textLines(putRefusalLine(words)) + "}";
}

// The names of disk `disk`'s entries, "NAME.EXT" as the disk spells them.
std::vector<std::string> entryNames(PageSession& s, const HeldImage& image, int disk) {
    std::vector<std::string> names;
    std::string bytes;
    MemoryBytes memory;
    if (openImage(image, s.reader, &bytes, &memory) && disk < s.reader.diskCount()) {
        Volume volume;
        volume.open(s.reader, disk);
        DirEntry entry;
        for (int k = 0; k < MaxDirEntries && decodeDirEntry(volume.directory(), k, &entry); k++) {
            char name[FileNameSize] = {};
            makeFileName(entry, name);
            names.push_back(name);
        }
    }
    s.reader.open(nullptr);
    return names;
}

// A name refused for its length is offered one that fits ("suggestion",
// UTF-8, in the plan's answer), unique on the disk; none when no such name
// would be taken either.
std::string withShorterName(PageSession& s, const HeldImage& image, int disk,
                            const std::string& entryName, std::string answer) {
    NameParts parts;
    std::string shorter = shorterEntryName(entryName, entryNames(s, image, disk));
    if (shorter.empty() || parseEntryName(shorter.c_str(), &parts) != nullptr) return answer;
    std::string member = ",\"suggestion\":";
    appendJsonString(member, shiftJisNameText(reinterpret_cast<const unsigned char*>(shorter.data()),
                                              shorter.size()));
    answer.insert(answer.size() - 1, member);
    return answer;
}

bool isTooLong(const std::string& entryName) {
    NameParts parts;
    const char* why = parseEntryName(entryName.c_str(), &parts);
    return why != nullptr && std::strstr(why, "longer than") != nullptr;
}

// Whether `put` writes any byte of `record`'s data.
bool writesInto(const PutSession& put, const SectorRecord& record) {
    for (int i = 0; i < put.patchCount(); i++) {
        const Patch& patch = put.patches()[i];
        if (patch.offset < record.dataOffset + record.dataLength &&
            patch.offset + patch.length > record.dataOffset)
            return true;
    }
    return false;
}

// The sectors a plan on a disk that is not of this file system writes over
// while they hold data, one line each with what holds them now
// ("TRK:02 SEC:01 holds data: allocation table"): forcing a change there
// overwrites the other format's bytes, and the page says which. Empty for
// a disk of this file system, whose plan writes only where d88put may.
std::string overwrittenLines(PageSession& s, const HeldImage& image, int disk,
                             const PutSession& put) {
    std::string lines, bytes;
    MemoryBytes memory;
    if (openImage(image, s.reader, &bytes, &memory) && disk < s.reader.diskCount()) {
        Volume volume;
        DiskFindings findings;
        if (volume.open(s.reader, disk)) findDisk(volume, true, makeSafePosixName, &findings);
        if (findings.judged && findings.recognition.kind != DiskKind::ThisFileSystem) {
            for (const MapTrack& track : volume.map().tracks())
                for (const MapCell& cell : track.cells) {
                    const SectorRecord& record = cell.record;
                    if (cell.role == SectorRole::Missing || record.dataLength <= 0 ||
                        record.dataOffset < 0 ||
                        size_t(record.dataOffset + record.dataLength) > bytes.size() ||
                        !writesInto(put, record) ||
                        isBlankData(reinterpret_cast<const unsigned char*>(bytes.data()) +
                                        record.dataOffset,
                                    record.dataLength))
                        continue;
                    char line[96];
                    std::snprintf(line, sizeof line, "TRK:%02x SEC:%02x holds data: %s\n",
                                  track.track, cell.r, sectorRoleWords(cell.role));
                    lines += line;
                }
        }
    }
    s.reader.open(nullptr);
    return lines;
}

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
// first time it changes, and as it was before this change, for Undo.
bool makeChanges(PageSession& s, HeldImage& image, const DiskPlan& plan, NameRule rule,
                 std::string* made) {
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
    bool read =
        openBytes(*before, original, &beforeBytes) && openBytes(s.reader, bytes, &afterBytes);
    if (read) *made = diskChanges(*before, s.reader, plan.disk, rule);
    s.reader.open(nullptr);
    before->open(nullptr);
    if (!read || !writeFile(undoPathOf(image), original) ||
        std::rename(changed.c_str(), path.c_str()) != 0) {
        std::remove(changed.c_str());
        std::remove(undoPathOf(image).c_str());
        image.undoDisk = -1;
        return false;
    }
    image.undoDisk = plan.disk;
    return true;
}

// The bytes of disk `disk` of `bytes`, where `image` (the same layout)
// finds them; all of them should it find none.
std::string_view diskBytes(D88Image& image, int disk, const std::string& bytes) {
    Disk found = image.disk(disk);
    if (!found.present() || found.header().offset < 0) return bytes;
    size_t start = std::min(size_t(found.header().offset), bytes.size());
    return std::string_view(bytes).substr(start, found.header().size);
}

// What changed since the image was opened, disk by disk, as JSON members
// "changed" (any byte), "unsaved" (changed, and not handed out to be saved
// since its last change) and "disks": [{"disk","lines"}] for each disk that
// changed. A disk whose files are the same but whose bytes are not (a
// deleted file's bytes stay in sectors no file holds) says so.
std::string changesSinceOpened(PageSession& s, HeldImage& image, NameRule rule) {
    std::string original, current, disks;
    bool changed = false;
    if (image.keptOriginal && readFile(originalPathOf(image), &original) &&
        readImage(image, &current) && original != current) {
        changed = true;
        auto before = std::make_unique<D88Image>();
        MemoryBytes beforeBytes, currentBytes;
        if (openBytes(*before, original, &beforeBytes) &&
            openBytes(s.reader, current, &currentBytes)) {
            for (int j = 0; j < s.reader.diskCount(); j++) {
                if (diskBytes(s.reader, j, original) == diskBytes(s.reader, j, current)) continue;
                std::string lines = diskChanges(*before, s.reader, j, rule);
                if (lines.empty()) lines = "bytes changed in sectors that no file holds\n";
                if (!disks.empty()) disks += ',';
                disks += "{\"disk\":" + std::to_string(j) + ",\"lines\":" + decodedLines(lines) +
                         "}";
            }
        }
        s.reader.open(nullptr);
        before->open(nullptr);
    }
    bool unsaved = changed && image.savedVersion != image.version;
    return std::string("{\"changed\":") + (changed ? "true" : "false") +
           ",\"unsaved\":" + (unsaved ? "true" : "false") +
           ",\"undo_disk\":" + std::to_string(image.undoDisk) + ",\"disks\":[" + disks + "]}";
}

// Bytes of image `id` as they stand, as `take` finds them (page_sectors.h):
// they are the result, their facts the text. Returns their count, -1 when
// there is no such image or `take` finds nothing.
template <typename Take>
int storedBytes(PageSession& s, int id, Take take) {
    HeldImage* image = held(s, id);
    s.result.clear();
    s.text.clear();
    std::string imageBytes;
    MemoryBytes memory;
    if (image == nullptr || !openImage(*image, s.reader, &imageBytes, &memory)) return -1;
    std::vector<unsigned char> bytes;
    bool found = take(s.reader, &s.text, &bytes);
    s.reader.open(nullptr);
    s.result.assign(bytes.begin(), bytes.end());
    return found ? int(s.result.size()) : -1;
}

}  // namespace

}  // namespace d88

namespace d88 {
namespace {

// Disk `disk` of image `id` made into bytes by `make` (the image's bytes, the
// bytes made) with the image open in the session's reader: the bytes as the
// result, the size or -1.
template <typename Make>
int diskAs(PageSession& s, int id, int disk, Make make) {
    HeldImage* image = held(s, id);
    s.result.clear();
    s.text = "{\"ok\":false,\"message\":\"There is no such image.\"}";
    std::string imageBytes;
    MemoryBytes memory;
    if (image == nullptr || disk < 0 || !openImage(*image, s.reader, &imageBytes, &memory))
        return -1;
    std::vector<unsigned char> bytes;
    bool made = make(imageBytes, &bytes);
    s.reader.open(nullptr);
    s.result.assign(bytes.begin(), bytes.end());
    return made ? int(s.result.size()) : -1;
}

}  // namespace
}  // namespace d88

using namespace d88;

extern "C" {

// A session of its own for the page's calls, which the script passes to
// every other call; null when memory runs out. Its images live in a folder
// of its own, so that sessions never meet.
EMSCRIPTEN_KEEPALIVE PageSession* d88page_session_new() {
    auto session = std::unique_ptr<PageSession>(new (std::nothrow) PageSession);
    if (session == nullptr) return nullptr;
    mkdir("/images", 0700);
    std::string folder = "/images/session-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return nullptr;
    session->folder = folder;
    return session.release();
}

// Ends a session: forgets its images and plans.
EMSCRIPTEN_KEEPALIVE void d88page_session_free(PageSession* session) {
    if (session == nullptr) return;
    for (int id = 0; id < int(session->images.size()); id++) {
        HeldImage* image = held(*session, id);
        if (image != nullptr) forgetFiles(*image);
    }
    rmdir(session->folder.c_str());
    delete session;
}

// Keeps a copy of the image the user chose, named `name` (UTF-8). Returns its
// number, -1 when memory runs out.
EMSCRIPTEN_KEEPALIVE int d88page_open(PageSession* session, const char* name,
                                      const unsigned char* bytes, int size) {
    return hold(*session, name, bytes, size_t(size < 0 ? 0 : size));
}

// Makes a new image of one blank disk named `diskName` (UTF-8, spelt in
// Shift_JIS), as d88put --new does. Returns its number, or -1 with the reason
// in d88page_text(), in d88put's words.
EMSCRIPTEN_KEEPALIVE int d88page_new(PageSession* session, const char* name,
                                     const char* diskName) {
    PageSession& s = *session;
    std::string bytes;
    s.text.clear();
    bool spelt = encodeShiftJis(diskName, &bytes, false);
    std::string refused = diskNameRefusal(diskName, spelt, bytes.size());
    if (!refused.empty()) {
        s.text = putRefusalLine(refused);
        return -1;
    }
    std::vector<unsigned char> disk(BlankDiskBytes);
    makeBlankDisk(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), disk.data());
    return hold(s, name, disk.data(), disk.size());
}

// Forgets image `id`, with its plans.
EMSCRIPTEN_KEEPALIVE void d88page_close(PageSession* session, int id) {
    HeldImage* image = held(*session, id);
    if (image == nullptr) return;
    forgetFiles(*image);
    image->held = false;
    dropPlans(*session, id, -1);
}

// What d88ls --json --map prints for the image.
EMSCRIPTEN_KEEPALIVE int d88page_findings(PageSession* session, int id) {
    HeldImage* image = held(*session, id);
    if (image == nullptr) return 0;
    return runD88ls(*session, *image, {"--json", "--map"});
}

// What d88ls --svg --disk N prints for the image.
EMSCRIPTEN_KEEPALIVE int d88page_svg(PageSession* session, int id, int disk) {
    HeldImage* image = held(*session, id);
    if (image == nullptr) return 0;
    return runD88ls(*session, *image, {"--svg", "--disk", std::to_string(disk)});
}

// The page's view of the image (web/page_view.h), files named by the rule of
// Windows or of POSIX hosts.
EMSCRIPTEN_KEEPALIVE int d88page_view(PageSession* session, int id, int windowsNames) {
    PageSession& s = *session;
    HeldImage* image = held(s, id);
    s.result.clear();
    std::string bytes;
    MemoryBytes memory;
    if (image == nullptr || !openImage(*image, s.reader, &bytes, &memory)) return 0;
    s.result = describeImage(s.reader, image->shown.c_str(), ruleOf(windowsNames));
    s.reader.open(nullptr);
    return int(s.result.size());
}

// The files d88unpack writes (see unpackedFiles): their bytes as the result,
// the list of them as the text.
EMSCRIPTEN_KEEPALIVE int d88page_files(PageSession* session, int id, int disk, int entry,
                                       int windowsNames) {
    PageSession& s = *session;
    HeldImage* image = held(s, id);
    s.result.clear();
    s.text = "[]";
    std::string imageBytes;
    MemoryBytes memory;
    if (image == nullptr || !openImage(*image, s.reader, &imageBytes, &memory)) return 0;
    std::vector<unsigned char> bytes;
    unpackedFiles(s.reader, disk, entry, ruleOf(windowsNames), &s.text, &bytes);
    s.reader.open(nullptr);
    s.result.assign(bytes.begin(), bytes.end());
    return int(s.result.size());
}

// The files of disk `disk`'s foreign format (see formatFiles): the `count`
// numbered in `indexes`, or every file and folder when `count` is below 0;
// their bytes as the result, the list of them as the text.
EMSCRIPTEN_KEEPALIVE int d88page_format_files(PageSession* session, int id, int disk,
                                              const int* indexes, int count, int windowsNames) {
    PageSession& s = *session;
    HeldImage* image = held(s, id);
    s.result.clear();
    s.text = "[]";
    std::string imageBytes;
    MemoryBytes memory;
    if (image == nullptr || !openImage(*image, s.reader, &imageBytes, &memory)) return 0;
    std::vector<unsigned char> bytes;
    formatFiles(s.reader, disk, indexes, count, ruleOf(windowsNames), &s.text, &bytes);
    s.reader.open(nullptr);
    s.result.assign(bytes.begin(), bytes.end());
    return int(s.result.size());
}

// Disk `disk` of the image as d88conv writes it as a raw image: its bytes as
// the result, and as the text the answer of pageRawImage (web/page_raw.h),
// which says in plain words why when the disk cannot be one. The size, or -1.
EMSCRIPTEN_KEEPALIVE int d88page_raw_image(PageSession* session, int id, int disk) {
    return diskAs(*session, id, disk, [&](const std::string&, std::vector<unsigned char>* bytes) {
        return pageRawImage(session->reader, disk, bytes, &session->text);
    });
}

// Disk `disk` of the image as d88conv --split writes it, an image of its
// own; the text as above. The size, or -1.
EMSCRIPTEN_KEEPALIVE int d88page_disk_image(PageSession* session, int id, int disk) {
    return diskAs(*session, id, disk, [&](const std::string& image, std::vector<unsigned char>* bytes) {
        return pageDiskImage(session->reader, disk, image, bytes, &session->text);
    });
}

// The image's bytes as they stand, with every change applied, handed out to
// be saved: the changes made so far count as saved.
EMSCRIPTEN_KEEPALIVE int d88page_image(PageSession* session, int id) {
    PageSession& s = *session;
    HeldImage* image = held(s, id);
    s.result.clear();
    if (image == nullptr || !readImage(*image, &s.result)) return -1;
    image->savedVersion = image->version;
    return int(s.result.size());
}

// What changed since image `id` was opened (see changesSinceOpened), as the
// text; names by the rule of Windows or of POSIX hosts. 0 when there is no
// such image.
EMSCRIPTEN_KEEPALIVE int d88page_changes(PageSession* session, int id, int windowsNames) {
    PageSession& s = *session;
    HeldImage* image = held(s, id);
    s.text.clear();
    if (image == nullptr) return 0;
    s.text = changesSinceOpened(s, *image, ruleOf(windowsNames));
    return 1;
}

// Plans `count` changes on disk `disk` (-1: the image's only disk) as d88put
// does, without making them: with `remove`, deletes the entries numbered in
// `entries` by their names; otherwise puts the files whose bytes follow one
// another in `data` (`sizes` each), each given in `names` as two UTF-8
// strings ending in NUL, the file's name and its entry's name. `load` is
// --load's text, empty for none. The text is JSON (see planAnswer). The
// plan replaces the disk's plan before it, even when it is refused; a value
// d88put refuses is refused in its words.
EMSCRIPTEN_KEEPALIVE int d88page_plan(PageSession* session, int id, int disk, int force,
                                      int remove, const char* load, int count, const char* names,
                                      const int* entries, const unsigned char* data,
                                      const int* sizes, int windowsNames) {
    PageSession& s = *session;
    HeldImage* image = held(s, id);
    s.text.clear();
    if (image == nullptr) return 0;
    dropPlans(s, id, disk < 0 ? 0 : disk);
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
        std::string refused = loadRefusal(load, &request.load);
        if (!refused.empty()) {
            s.text = refusedPlan(refused);
            return 0;
        }
    }

    // The names, in Shift_JIS; a delete names the entry as it spells itself.
    std::string imageBytes;
    MemoryBytes memory;
    if (remove && openImage(*image, s.reader, &imageBytes, &memory) && s.reader.diskCount() > 0) {
        Volume volume;
        volume.open(s.reader, disk < 0 ? 0 : disk);
        for (int i = 0; i < count; i++) {
            DirEntry entry;
            char name[FileNameSize] = {};
            if (entries[i] >= 0 && entries[i] < MaxDirEntries &&
                decodeDirEntry(volume.directory(), entries[i], &entry))
                makeFileName(entry, name);
            plan->whats[i] = name;
        }
    }
    s.reader.open(nullptr);
    const char* next = names;
    const unsigned char* bytes = data;
    for (int i = 0; i < count; i++) {
        // The entry's name as the user gave it, and as the disk spells it.
        std::string shown, entryName = plan->whats[i];
        bool spelt = true;
        if (remove) {
            shown = shiftJisNameText(reinterpret_cast<const unsigned char*>(entryName.data()),
                                     entryName.size());
        } else {
            encodeShiftJis(next, &plan->whats[i], true);
            next += std::strlen(next) + 1;
            shown = next;
            spelt = encodeShiftJis(next, &entryName, false);
            next += std::strlen(next) + 1;
            plan->data[i].assign(bytes, bytes + sizes[i]);
            bytes += sizes[i];
            request.data[i] = plan->data[i].data();
            request.sizes[i] = sizes[i];
        }
        request.what[i] = plan->whats[i].c_str();
        std::string refused = entryNameRefusal(shown.c_str(), spelt, entryName, &request.names[i]);
        if (!refused.empty()) {
            s.text = refusedPlan(refused);
            if (!remove && count == 1 && spelt && isTooLong(entryName))
                s.text = withShorterName(s, *image, disk < 0 ? 0 : disk, entryName, s.text);
            return 0;
        }
    }

    Gathered out, err;
    Console console(out.file(), err.file(), "");
    PutSession& putSession = plan->session;
    bool planned = openImage(*image, s.reader, &imageBytes, &memory) &&
                   putSession.plan(s.reader, request, console);
    s.reader.open(nullptr);
    if (planned) {
        // The notes d88put tells once the changes are made, told here with
        // the plan, before the user applies it.
        putSession.printNotes(console);
        putSession.printChanges(out.file());
        plan->number = ++image->plansMade;
    }
    s.text = planAnswer(planned, plan->number, out.take(), err.take());
    if (planned) {
        std::string overwritten = overwrittenLines(s, *image, plan->disk, putSession);
        s.text.insert(s.text.size() - 1, ",\"overwrites\":" + textLines(overwritten));
    }
    if (planned) s.plans.push_back(std::move(plan));
    return planned ? 1 : 0;
}

// Makes plan `number` of disk `disk` of image `id` in its copy, when it is
// the disk's plan: all of its changes or, should the copy not be written
// whole, none. The text is JSON (see applyAnswer): what was made read back
// from the image, names by the rule of Windows or of POSIX hosts. 1 when
// made.
EMSCRIPTEN_KEEPALIVE int d88page_apply(PageSession* session, int id, int disk, int number,
                                       int windowsNames) {
    PageSession& s = *session;
    HeldImage* image = held(s, id);
    s.text.clear();
    if (image == nullptr) {
        s.text = applyAnswer(false, "", "The image is closed: nothing was changed.\n");
        return 0;
    }
    auto found = planOf(s, id, disk);
    if (found == s.plans.end() || (*found)->number != number) {
        s.text = applyAnswer(false, "", whyNotApplied(*image, disk, number));
        return 0;
    }
    std::unique_ptr<DiskPlan> plan = std::move(*found);
    s.plans.erase(found);
    std::string made;
    if (!makeChanges(s, *image, *plan, ruleOf(windowsNames), &made)) {
        s.text = applyAnswer(false, "",
                             "The changes could not be made (the page may be short of memory); "
                             "the image is as it was. Plan them again.\n");
        return 0;
    }
    image->madePlans.push_back(number);
    image->version++;
    s.text = applyAnswer(true, made,
                         made.empty() ? "Nothing changed: " + diskWords(plan->disk) +
                                            " held these files already.\n"
                                      : "");
    return 1;
}

// Undoes the last change made to image `id`: the image is again as it was
// before it, and no plan made on that disk since stands. The text is JSON
// (see applyAnswer, "made" meaning undone): what the undoing changed, read
// back from the image, names by the rule of Windows or of POSIX hosts; the
// disk in "disk". 1 when undone.
EMSCRIPTEN_KEEPALIVE int d88page_undo(PageSession* session, int id, int windowsNames) {
    PageSession& s = *session;
    HeldImage* image = held(s, id);
    s.text.clear();
    std::string current, before;
    if (image == nullptr || image->undoDisk < 0 || !readImage(*image, &current) ||
        !readFile(undoPathOf(*image), &before)) {
        s.text = applyAnswer(false, "", "There is no change to undo.\n");
        return 0;
    }
    int disk = image->undoDisk;
    std::string undone;
    auto changed = std::make_unique<D88Image>();
    MemoryBytes changedBytes, beforeBytes;
    if (openBytes(*changed, current, &changedBytes) && openBytes(s.reader, before, &beforeBytes))
        undone = diskChanges(*changed, s.reader, disk, ruleOf(windowsNames));
    s.reader.open(nullptr);
    changed->open(nullptr);
    if (std::rename(undoPathOf(*image).c_str(), pathOf(*image).c_str()) != 0) {
        s.text = applyAnswer(false, "", "The change could not be undone; the image is as it was.\n");
        return 0;
    }
    image->undoDisk = -1;
    image->version++;
    dropPlans(s, id, disk);
    s.text = applyAnswer(true, undone, "");
    s.text.insert(s.text.size() - 1, ",\"disk\":" + std::to_string(disk));
    return 1;
}

// The data stored after the sector record the map draws at column `column`
// of track `track` of disk `disk` (see mapSectorBytes) as the result, its
// record's facts as JSON in the text. -1 when the map has no such cell.
EMSCRIPTEN_KEEPALIVE int d88page_sector(PageSession* session, int id, int disk, int track,
                                        int column) {
    return storedBytes(*session, id, [&](D88Image& image, std::string* facts,
                                         std::vector<unsigned char>* bytes) {
        return mapSectorBytes(image, disk, track, column, facts, bytes);
    });
}

// The data of every record of track `track` of disk `disk`, in stored order
// (see trackBytes), as the result; the track's facts as JSON in the text.
// -1 when the disk has no such track.
EMSCRIPTEN_KEEPALIVE int d88page_track(PageSession* session, int id, int disk, int track) {
    return storedBytes(*session, id, [&](D88Image& image, std::string* facts,
                                         std::vector<unsigned char>* bytes) {
        return trackBytes(image, disk, track, facts, bytes);
    });
}

EMSCRIPTEN_KEEPALIVE const char* d88page_result(PageSession* session) {
    return session->result.data();
}
EMSCRIPTEN_KEEPALIVE int d88page_result_size(PageSession* session) {
    return int(session->result.size());
}
EMSCRIPTEN_KEEPALIVE const char* d88page_text(PageSession* session) {
    return session->text.c_str();
}

}  // extern "C"
