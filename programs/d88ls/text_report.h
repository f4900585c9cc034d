// SPDX-License-Identifier: MIT
// text_report.h - d88ls's listing as text: a line per disk and what it
// holds, the listing line of each file with its state, and on request the
// map and the sectors of every track.
//
// A report only prints what the findings say (fs/findings.h); the driver in
// d88ls.cpp walks the image and hands them over. JsonReport has the same
// operations.

#ifndef D88_PROGRAMS_D88LS_TEXT_REPORT_H
#define D88_PROGRAMS_D88LS_TEXT_REPORT_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "fs/findings.h"
#include "fs/mount.h"
#include "programs/shared/findings_words.h"

namespace d88 {

class TextReport {
public:
    // `terminal`: write control bytes in names and paths as \xNN;
    // `decodeNames`: show names decoded from Shift_JIS (a UTF-8 locale);
    // `all`: show every entry's raw bytes.
    TextReport(FILE* out, bool terminal, bool decodeNames, bool all);

    void unopened(const char*) {}  // said on standard error only
    void notD88(const char* path, const Tally& tally);
    void imageStart(const char* path, int diskCount);
    void diskStart(const DiskFindings& disk);
    void entry(const EntryFindings& found);
    void space(const DiskFindings& disk, bool withMap);
    // The files of a disk of a foreign format, as its reader found them.
    void mountStart(const Mount& mount);
    void mountedFile(const MountedFile& file, const FileRead& read,
                     const std::vector<unsigned char>& bytes);
    void mountEnd() {}
    void tracksStart() {}
    void track(int track, uint32_t offset, const SectorRecord* records, int count, bool cut);
    void tracksEnd() {}
    void diskEnd() {}
    void imageEnd(const ImageEnd& end, int diskCount);
    void summary(const char* path, const Tally& tally);

    void ownersStart(const char* path, int diskCount);
    void owner(Volume& volume, SectorRef at);
    void ownersEnd(bool) {}

private:
    void putName(const char* path);  // a path of the host

    FILE* out_;
    NameStyle pathStyle_;
    NameStyle nameStyle_;
    bool all_;
};

}  // namespace d88

#endif
