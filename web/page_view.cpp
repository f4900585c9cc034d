// SPDX-License-Identifier: MIT
// page_view.cpp - the page's view of an image, and the files it hands out.

#include "web/page_view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fs/native/entry_check.h"
#include "fs/findings.h"
#include "fs/volume.h"
#include "fs/walk.h"
#include "host/name_text.h"
#include "programs/d88ls/map_report.h"
#include "programs/d88ls/text_report.h"
#include "programs/shared/findings_words.h"

namespace d88 {

namespace {

std::string decode(const char* bytes, size_t size) {
    return shiftJisNameText(reinterpret_cast<const unsigned char*>(bytes), size);
}

std::string decode(const char* text) { return decode(text, std::strlen(text)); }

std::string fileNameText(const char* text) {
    return shiftJisFileNameText(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

// Text as a terminal in a UTF-8 locale shows d88ls's lines: decoded, with
// each control byte and each byte that does not decode as \xNN.
std::string shown(const char* bytes, size_t size) { return decode(bytes, size); }

std::string hex(const char* text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char* p = text; *p != '\0'; p++) {
        out += digits[(unsigned char)*p >> 4];
        out += digits[*p & 15];
    }
    return out;
}

// What a report prints, taken piece by piece: each piece is the text written
// since the last one.
class Printed {
public:
    Printed() : file_(open_memstream(&buffer_, &size_)) {}
    ~Printed() {
        std::fclose(file_);
        std::free(buffer_);
    }
    Printed(const Printed&) = delete;
    Printed& operator=(const Printed&) = delete;

    FILE* file() { return file_; }

    // The lines written since the last call, each decoded, as a JSON array.
    std::string lines() {
        std::fflush(file_);
        std::string out = "[";
        size_t start = taken_;
        for (size_t i = taken_; i < size_; i++) {
            if (buffer_[i] != '\n') continue;
            if (out.size() > 1) out += ',';
            appendJsonString(out, shown(buffer_ + start, i - start));
            start = i + 1;
        }
        taken_ = start;
        return out + "]";
    }

    // The one line written since the last call, whatever bytes it holds.
    std::string line() {
        std::fflush(file_);
        size_t end = size_ > taken_ && buffer_[size_ - 1] == '\n' ? size_ - 1 : size_;
        std::string out;
        appendJsonString(out, shown(buffer_ + taken_, end - taken_));
        taken_ = size_;
        return out;
    }

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    size_t taken_ = 0;
    FILE* file_;
};

// The names of one disk's folder, as the page hands its files out: the names
// d88unpack writes them under (fs/names.h: a name that folds onto an
// earlier file's on the host is kept apart under a name of its own),
// decoded from Shift_JIS with each byte that does not decode as _xNN
// (host/name_text.h: a backslash is no part of a file's name everywhere). A
// name whose text is an earlier file's (the name A_x80 itself, and A with
// the byte 0x80, which decodes to no character) is kept apart the same way.
class FolderNames {
public:
    explicit FolderNames(NameRule rule) : names_(foldingOf(rule)) {}

    // The name the file of entry name `entryName`, host-safe name `safe`,
    // is handed out under.
    std::string nameFor(const char* entryName, const char* safe) {
        Placement placement = names_.place(entryName, safe);
        std::string text = fileNameText(placement.written);
        for (auto taken = texts_.find(text);
             taken != texts_.end() && taken->second != placement.written;
             taken = texts_.find(text)) {
            names_.keepApart(entryName, safe, taken->second.c_str(), &placement);
            text = fileNameText(placement.written);
        }
        names_.noteWritten(entryName, placement.written);
        texts_[text] = placement.written;
        return text;
    }

private:
    WrittenNames names_;
    std::map<std::string, std::string> texts_;  // each name handed out, to the name it stands for
};

bool isWritten(EntryFate fate) { return fate == EntryFate::Whole || fate == EntryFate::Partial; }

// A file d88unpack writes that the page offers for saving: on a disk of
// another format, an entry recognition calls implausible is that format's
// bytes read as a directory entry, not a file, and is never offered (what
// the disk holds is offered through its format's reader, where there is one).
bool isOffered(Volume& volume, const EntryFindings& found) {
    if (!isWritten(found.check.fate)) return false;
    if (found.state != FileState::AnotherFormat) return true;
    return implausibleFindings(found.entry, volume.geometry()) == 0;
}

std::string folderName(int disk) {
    char name[8];
    std::snprintf(name, sizeof name, "%03d", disk);
    return name;
}

void appendKey(std::string& out, const char* key) {
    if (out.back() != '{' && out.back() != '[') out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void appendFile(std::string& out, const EntryFindings& file, const std::string& line,
                const std::string* saveAs, bool inZip) {
    out += "{\"entry\":" + std::to_string(file.index);
    appendKey(out, "line");
    out += line;
    appendKey(out, "state");
    out += '"';
    out += stateKey(file.state);
    out += '"';
    appendKey(out, "name");
    appendJsonString(out, decode(file.entryName));
    appendKey(out, "name_hex");
    out += '"' + hex(file.entryName) + '"';
    // The entry's fields, for the list's columns: where its run starts, its
    // addresses, and its length (end - start, as stored: 0 or less is no data).
    const DirEntry& stored = file.entry;
    for (auto [key, value] : {std::pair{"size", stored.length}, std::pair{"track", stored.startTrack},
                              std::pair{"sector", stored.startSector},
                              std::pair{"load", stored.startAddress},
                              std::pair{"end", stored.endAddress}}) {
        appendKey(out, key);
        out += std::to_string(value);
    }
    appendKey(out, "save_as");
    if (saveAs != nullptr)
        appendJsonString(out, *saveAs);
    else
        out += "null";
    appendKey(out, "in_zip");
    out += inZip ? "true" : "false";
    out += '}';
}

void appendNumberOrNull(std::string& out, const char* key, long long value) {
    appendKey(out, key);
    out += value >= 0 ? std::to_string(value) : std::string("null");
}

void appendAttributes(std::string& out, const FileAttributes& a) {
    appendKey(out, "attributes");
    out += '{';
    appendKey(out, "type");
    if (a.type != nullptr)
        appendJsonString(out, a.type);
    else
        out += "null";
    for (auto [key, on] : {std::pair{"read_only", a.readOnly}, std::pair{"hidden", a.hidden},
                           std::pair{"system", a.system}, std::pair{"archive", a.archive}}) {
        appendKey(out, key);
        out += on ? "true" : "false";
    }
    appendNumberOrNull(out, "load_address", a.loadAddress);
    appendNumberOrNull(out, "exec_address", a.execAddress);
    appendKey(out, "date");
    if (a.date.empty())
        out += "null";
    else
        appendJsonString(out, a.date);
    out += '}';
}

// The paths a foreign format's files are handed out under, below the disk's
// folder: each name by the host's rule, kept apart from the names before it
// in its folder as d88unpack keeps its own apart, under its folders' paths.
// Empty for a file whose name, or a folder's above it, the host refuses
// (d88get refuses it too): such a file is not handed out.
std::vector<std::string> formatPaths(const Mount& mount, NameRule rule) {
    std::vector<std::string> paths(mount.files.size());
    std::map<int, FolderNames> folders;
    for (size_t i = 0; i < mount.files.size(); i++) {
        const MountedFile& file = mount.files[i];
        std::string above;
        if (file.parent >= 0) {
            // A reader lists a folder before what it holds.
            if (file.parent >= int(i) || paths[size_t(file.parent)].empty()) continue;
            above = paths[size_t(file.parent)] + "/";
        }
        char safe[HostNameSize];
        if (!rule(file.name.c_str(), safe)) continue;
        FolderNames& names = folders.try_emplace(file.parent, rule).first->second;
        paths[i] = above + names.nameFor(file.name.c_str(), safe);
    }
    return paths;
}

std::string lastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A foreign format's file as the page lists it: its path and what its
// format stores of it, its state once read (`faults` its own and the
// reading's), and the name it is saved under (null when it is not handed
// out).
void appendFormatFile(std::string& out, int index, const MountedFile& file, unsigned faults,
                      const std::string& handedOut) {
    out += "{\"index\":" + std::to_string(index);
    appendKey(out, "path");
    appendJsonString(out, decode(file.path.c_str()));
    appendKey(out, "path_hex");
    out += '"' + hex(file.path.c_str()) + '"';
    appendKey(out, "folder");
    out += file.folder ? "true" : "false";
    appendKey(out, "size");
    out += std::to_string(file.size);
    appendKey(out, "state");
    out += '"' + std::string(mountedStateKey(faults)) + '"';
    appendKey(out, "state_words");
    appendJsonString(out, mountedStateWords(faults));
    appendKey(out, "evidence");
    appendJsonString(out, shown(file.evidence.data(), file.evidence.size()));
    appendAttributes(out, file.attributes);
    appendKey(out, "save_as");
    if (handedOut.empty())
        out += "null";
    else
        appendJsonString(out, lastPart(handedOut));
    out += '}';
}

// The disk's foreign format as the page shows it: "format_read" (its key,
// whether its files are known, its evidence) and "format_files", each file
// read so that its state says what reading found, counted in the walk's
// tally as d88ls counts it.
void appendFormatRead(std::string& out, ImageWalk& walk, const Mount& mount, NameRule rule) {
    appendKey(out, "format_read");
    out += "{\"key\":\"" + std::string(mount.format->key) + "\"";
    appendKey(out, "files_known");
    out += mount.filesKnown ? "true" : "false";
    appendKey(out, "evidence");
    appendJsonString(out, shown(mount.evidence.data(), mount.evidence.size()));
    out += '}';
    appendKey(out, "format_files");
    out += '[';
    std::vector<std::string> paths = formatPaths(mount, rule);
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < mount.files.size(); i++) {
        const MountedFile& file = mount.files[i];
        FileRead read;
        if (!file.folder) readMountedFile(walk.volume().disk(), file, &bytes, &read);
        unsigned faults = file.faults | read.faults;
        walk.countFormatFile(faults);
        if (i > 0) out += ',';
        appendFormatFile(out, int(i), file, faults, paths[i]);
    }
    out += ']';
}

}  // namespace

void appendJsonString(std::string& out, const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// The walk is d88ls's (listImage in programs/d88ls/d88ls.cpp), with the text
// report's pieces kept apart for the page.
std::string describeImage(D88Image& image, const char* shownName, NameRule rule) {
    Printed printed;
    // Names in the disks' lines as on a terminal (d88ls escapes them); a
    // file's line raw, escaped as it is decoded.
    TextReport report(printed.file(), true, false, false);
    TextReport rawReport(printed.file(), false, false, false);
    std::string out = "{";
    Tally notD88;
    if (!looksLikeD88(image, notD88.notD88Why, sizeof notD88.notD88Why)) {
        notD88.notD88 = true;
        notD88.readFailed = image.readFailed();
        report.notD88(shownName, notD88);
        appendKey(out, "status");
        out += '"' + std::string(notD88.verdict()) + '"';
        appendKey(out, "summary");
        out += printed.line();
        out += ",\"disks\":[],\"notes\":[]}";
        return out;
    }
    appendKey(out, "disks");
    out += '[';
    ImageWalk walk(image, rule);
    auto found = std::make_unique<EntryFindings>();
    while (walk.nextDisk()) {
        const DiskFindings& disk = walk.judge();
        Volume& volume = walk.volume();
        int j = walk.index();
        report.diskStart(disk);
        const DiskHeader& header = volume.header();
        const FormatHint& hint = volume.formatHint();
        out += j > 0 ? ",{" : "{";
        out += "\"index\":" + std::to_string(j);
        appendKey(out, "name");
        appendJsonString(out, decode(header.name));
        appendKey(out, "name_hex");
        out += '"' + hex(header.name) + '"';
        appendKey(out, "kind");
        out += '"' + std::string(kindKey(disk.recognition.kind)) + '"';
        appendKey(out, "format");
        if (hint.key != nullptr)
            appendJsonString(out, hint.name);
        else
            out += "null";
        appendKey(out, "folder");
        bool folder = disk.reached;
        if (folder)
            out += '"' + folderName(j) + '"';
        else
            out += "null";
        appendKey(out, "lines");
        out += printed.lines();
        // A disk of a format read here lists that format's files, not
        // what this file system's reading makes of its bytes.
        const Mount* foreign = volume.foreignMount();
        appendKey(out, "files");
        out += '[';
        FolderNames names(rule);
        bool first = true;
        while (walk.nextEntry(found.get())) {
            bool written = isOffered(volume, *found);
            std::string saveAs =
                written ? names.nameFor(found->entryName, found->check.safeName) : "";
            if (!isListed(disk, *found) || foreign != nullptr) continue;
            rawReport.entry(*found);
            if (!first) out += ',';
            first = false;
            appendFile(out, *found, printed.line(), written ? &saveAs : nullptr,
                       written && folder);
        }
        out += ']';
        if (foreign != nullptr) appendFormatRead(out, walk, *foreign, rule);
        report.space(disk, false);
        printFreeText(printed.file(), volume.map().freeSpace());
        appendKey(out, "notes");
        out += printed.lines();
        out += '}';
    }
    out += ']';
    report.imageEnd(walk.end(), image.diskCount());
    appendKey(out, "notes");
    out += printed.lines();
    report.summary(shownName, walk.tally());
    appendKey(out, "summary");
    out += printed.line();
    appendKey(out, "status");
    out += '"' + std::string(walk.tally().verdict()) + "\"}";
    return out;
}

namespace {

void appendManifestItem(std::string* manifest, const std::string& path, long long size) {
    if (manifest->size() > 1) *manifest += ',';
    *manifest += "{\"path\":";
    appendJsonString(*manifest, path);
    if (size >= 0) *manifest += ",\"size\":" + std::to_string(size);
    *manifest += '}';
}

// Adds the files d88unpack writes from the disk the walk is at, in the order
// it writes them, to `manifest` and `bytes`: all of them under their folder,
// or with `entry` 0 or more only that one, under its name alone. Entries
// the page does not offer (isOffered) are left out.
void addDiskFiles(ImageWalk& walk, int entry, NameRule rule, std::string* manifest,
                  std::vector<unsigned char>* bytes) {
    int j = walk.index();
    if (entry < 0) appendManifestItem(manifest, folderName(j) + "/", -1);
    walk.judge();
    FolderNames names(rule);
    auto found = std::make_unique<EntryFindings>();
    while (walk.nextEntry(found.get())) {
        if (!isOffered(walk.volume(), *found)) continue;
        std::string name = names.nameFor(found->entryName, found->hostName);
        if (entry >= 0 && found->index != entry) continue;
        int length = found->entry.length;
        appendManifestItem(manifest, entry >= 0 ? name : folderName(j) + "/" + name, length);
        bytes->insert(bytes->end(), walk.bytes(), walk.bytes() + length);
    }
}

// Adds the files of disk `disk`'s foreign format `mount` (on `volume`): with
// `count` below 0 its folder and every file and folder, else the files
// numbered in `indexes`.
void addFormatFiles(Volume& volume, const Mount& mount, int disk, const int* indexes, int count,
                    NameRule rule, std::string* manifest, std::vector<unsigned char>* bytes) {
    std::vector<std::string> paths = formatPaths(mount, rule);
    std::string folder = folderName(disk) + "/";
    auto add = [&](int i) {
        const MountedFile& file = mount.files[size_t(i)];
        if (paths[size_t(i)].empty()) return;
        std::string path = folder + paths[size_t(i)] + (file.folder ? "/" : "");
        if (file.folder) {
            appendManifestItem(manifest, path, -1);
            return;
        }
        std::vector<unsigned char> read;
        FileRead found;
        readMountedFile(volume.disk(), file, &read, &found);
        appendManifestItem(manifest, path, (long long)read.size());
        bytes->insert(bytes->end(), read.begin(), read.end());
    };
    if (count < 0) {
        appendManifestItem(manifest, folder, -1);
        for (size_t i = 0; i < mount.files.size(); i++) add(int(i));
    } else {
        for (int k = 0; k < count; k++)
            if (indexes[k] >= 0 && indexes[k] < int(mount.files.size()) &&
                !mount.files[size_t(indexes[k])].folder)
                add(indexes[k]);
    }
}

}  // namespace

// The walk is d88unpack's (runUnpack and Extractor::walkDirectory): disk
// after disk until a directory cannot be read, each entry in order. A disk
// whose format is read here gives that format's files instead, wherever it
// is, as the page lists them.
void unpackedFiles(D88Image& image, int disk, int entry, NameRule rule, std::string* manifest,
                   std::vector<unsigned char>* bytes) {
    *manifest = "[";
    bytes->clear();
    ImageWalk walk(image, rule);
    if (entry >= 0) {
        // One file, whichever disk d88unpack stops at.
        if (walk.openDisk(disk)) addDiskFiles(walk, entry, rule, manifest, bytes);
    } else {
        while (walk.nextDisk() && (disk < 0 || walk.index() <= disk)) {
            if (disk >= 0 && walk.index() != disk) continue;
            const Mount* mount = walk.volume().foreignMount();
            if (mount != nullptr)
                addFormatFiles(walk.volume(), *mount, walk.index(), nullptr, -1, rule, manifest,
                               bytes);
            else if (walk.disk().reached)
                addDiskFiles(walk, -1, rule, manifest, bytes);
        }
    }
    *manifest += ']';
}

void formatFiles(D88Image& image, int disk, const int* indexes, int count, NameRule rule,
                 std::string* manifest, std::vector<unsigned char>* bytes) {
    *manifest = "[";
    bytes->clear();
    Volume volume;
    const Mount* mount = disk >= 0 && disk < image.diskCount() && volume.open(image, disk)
                             ? volume.foreignMount()
                             : nullptr;
    if (mount != nullptr) addFormatFiles(volume, *mount, disk, indexes, count, rule, manifest, bytes);
    *manifest += ']';
}

}  // namespace d88
