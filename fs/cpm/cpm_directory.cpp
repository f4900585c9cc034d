// SPDX-License-Identifier: MIT
// cpm_directory.cpp - CP/M's directory entries, and the parameter set under
// which they parse.

#include "fs/cpm/cpm_directory.h"

#include <cstdio>
#include <cstring>

#include "fs/sector_check.h"

namespace d88 {

namespace {

constexpr int EntryName = 1;  // 8 bytes of name, 3 of extension
constexpr int NameBytes = 8;
constexpr int ExtensionBytes = 3;
constexpr int EntryEx = 12;
constexpr int EntryS2 = 14;
constexpr int EntryRc = 15;
constexpr int EntryPointers = 16;
constexpr int MaxEx = 31;
constexpr int MaxS2 = 63;  // 6 bits of extent number; the top bits are never on a disk

// A byte a name may hold: 7-bit text but for what CP/M's command line takes
// for a delimiter or a wildcard, and the '/' that joins a path.
bool isNameByte(int c) {
    return c > 0x20 && c < 0x7F && std::strchr(".,:;<>=*?[]|/\\", c) == nullptr;
}

// A field of a name: text from its first byte (the name's first is never
// blank, an extension's may be), padded with spaces to its end.
bool fieldIsText(const unsigned char* field, int count, bool mayBeBlank) {
    bool padding = false;
    for (int i = 0; i < count; i++) {
        int c = field[i] & 0x7F;
        if (c == ' ') {
            if (i == 0 && !mayBeBlank) return false;
            padding = true;
        } else if (padding || !isNameByte(c)) {
            return false;
        }
    }
    return true;
}

// Why an entry in use is one CP/M never writes under `p`; null when it is
// sound. Fills `entry`.
const char* parseEntry(const unsigned char* raw, const CpmParameters& p, int slot, CpmEntry* entry) {
    entry->slot = slot;
    entry->user = raw[0];
    for (int i = 0; i < NameBytes + ExtensionBytes; i++) {
        entry->name[i] = char(raw[EntryName + i] & 0x7F);
        if (raw[EntryName + i] & 0x80) {
            int bit = i < NameBytes ? 15 - i : 7 - (i - NameBytes);
            entry->attributes |= 1u << bit;
        }
    }
    int ex = raw[EntryEx], s2 = raw[EntryS2], rc = raw[EntryRc];
    entry->extent = s2 * 32 + ex;
    entry->records = (ex & p.extentMask) * CpmRecordsPerExtent + rc;
    entry->pointerCount = p.pointersPerEntry();
    for (int i = 0; i < entry->pointerCount; i++)
        entry->pointers[i] = p.pointerBytes == 2
                                 ? int(raw[EntryPointers + 2 * i] | raw[EntryPointers + 2 * i + 1] << 8)
                                 : raw[EntryPointers + i];
    if (!fieldIsText(raw + EntryName, NameBytes, false) ||
        !fieldIsText(raw + EntryName + NameBytes, ExtensionBytes, true))
        return "its name is not text";
    if (ex > MaxEx || s2 > MaxS2) return "its extent number is out of range";
    if (rc > CpmRecordsPerExtent) return "its record count is over 128";
    int needed = entry->blocksNeeded(p);
    if (needed > entry->pointerCount) return "its records need more blocks than it can list";
    for (int i = 0; i < entry->pointerCount; i++) {
        int block = entry->pointers[i];
        if (block == 0) continue;
        if (i >= needed) return "it lists blocks past its records";
        if (block < p.directoryBlocks) return "it lists a block of the directory";
        if (block >= p.blocks) return "it lists a block past the disk";
    }
    return nullptr;
}

// A deleted entry that still spells an extent: not formatting's 0xE5 fill.
bool deletedEntrySpellsExtent(const unsigned char* raw, const CpmParameters& p) {
    bool allFill = true;
    for (int i = 1; i < CpmEntryBytes; i++) allFill = allFill && raw[i] == CpmUnused;
    CpmEntry entry;
    return !allFill && parseEntry(raw, p, 0, &entry) == nullptr;
}

void takeEntry(const unsigned char* raw, const CpmParameters& p, int slot, CpmDirectory* directory) {
    if (raw[0] == CpmUnused) {
        if (deletedEntrySpellsExtent(raw, p)) directory->deletedWithNames++;
        return;
    }
    CpmEntry entry;
    const char* why = raw[0] > CpmMaxUser ? "its user number is over 15" : parseEntry(raw, p, slot, &entry);
    if (why == nullptr) {
        directory->entries.push_back(entry);
        return;
    }
    if (directory->badEntries++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "entry %d (first byte 0x%02x): %s", slot, raw[0], why);
        directory->firstBad = text;
    }
}

}  // namespace

void readCpmDirectory(const Disk& disk, const CpmParameters& set, CpmDirectory* directory) {
    *directory = CpmDirectory();
    directory->layout.set = &set;
    directory->layout.packed = cpmStoredWithoutGaps(disk, set.heads);
    std::vector<unsigned char> data(size_t(set.sectorBytes()));
    int perSector = set.entriesPerSector();
    int sectors = (set.entries + perSector - 1) / perSector;
    for (int n = 0; n < sectors; n++) {
        CpmSector sector;
        if (!cpmBlockSector(directory->layout, n / set.sectorsPerBlock(), n % set.sectorsPerBlock(),
                            &sector))
            break;
        directory->sectors.push_back(sector);
        SectorRecord record;
        bool found = disk.findSector(sector.track, sector.id, &record) &&
                     disk.readData(record, data.data(), int(data.size())) == int(data.size());
        if (n == 0) directory->readable = found;
        if (!found) {
            directory->missingSectors.push_back(sector);
            continue;
        }
        if (isErrorStatus(record.status)) directory->errorSectors.push_back(sector);
        for (int k = 0; k < perSector && n * perSector + k < set.entries; k++) {
            takeEntry(data.data() + k * CpmEntryBytes, set, n * perSector + k, directory);
            directory->slotsRead++;
        }
    }
}

bool chooseCpmParameters(const Disk& disk, const CpmParameters* sets, int count,
                         CpmDirectory* chosen, const char** alsoFits) {
    *alsoFits = nullptr;
    bool found = false;
    for (int i = 0; i < count; i++) {
        CpmDirectory directory;
        readCpmDirectory(disk, sets[i], &directory);
        if (!directory.parses()) continue;
        if (!found || directory.entries.size() > chosen->entries.size()) {
            *chosen = directory;
            *alsoFits = nullptr;
            found = true;
        } else if (directory.entries.size() == chosen->entries.size() && *alsoFits == nullptr) {
            *alsoFits = sets[i].name;
        }
    }
    return found;
}

std::string cpmFileName(const CpmEntry& entry) {
    std::string name(entry.name, NameBytes), extension(entry.name + NameBytes, ExtensionBytes);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!extension.empty() && extension.back() == ' ') extension.pop_back();
    return extension.empty() ? name : name + "." + extension;
}

}  // namespace d88
