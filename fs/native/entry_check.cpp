// SPDX-License-Identifier: MIT
// entry_check.cpp - reading an entry's run and deciding its fate.

#include "fs/native/entry_check.h"

namespace d88 {

void checkRun(const Disk& disk, const char* name, int track, int c, int h, int r, int n,
              unsigned char* dest, int wanted, SectorTrace* trace, NameRule rule,
              EntryCheck* check) {
    // The run is read before the name is judged, so `dest` and `trace` hold the file's bytes and
    // sectors even when the name is later refused.
    check->delivered = readRun(disk, track, c, h, r, n, dest, wanted, trace);
    // The rule fills safeName whether it allows the name or not.
    bool nameAllowed = rule(name, check->safeName);
    check->fate = decideFate(wanted, check->delivered, nameAllowed);
}

EntryFate decideFate(int wanted, int delivered, bool nameAllowed) {
    // A run that delivers nothing stays silent whatever the entry's name.
    if (wanted <= 0 || delivered <= 0) return EntryFate::Skipped;
    if (!nameAllowed) return EntryFate::NameRefused;
    return delivered < wanted ? EntryFate::Partial : EntryFate::Whole;
}

void checkEntry(const Disk& disk, const DirEntry& entry, unsigned char* dest, int room,
                SectorTrace* trace, NameRule rule, EntryCheck* check) {
    char name[FileNameSize];
    makeFileName(entry, name);
    // A length larger than `room` becomes 0 wanted bytes, which decideFate then turns into
    // Skipped.
    int wanted = entry.length <= room ? entry.length : 0;
    checkRun(disk, name, entry.startTrack, cylinderOf(entry.startTrack), headOf(entry.startTrack),
             entry.startSector, FileSizeCode, dest, wanted, trace, rule, check);
}

}  // namespace d88
