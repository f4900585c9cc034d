// SPDX-License-Identifier: MIT
// json_report.h - d88ls's listing as one JSON object per image, on one line.
// Every name is given as an escaped string and as hex bytes; the output is
// always ASCII. The operations are TextReport's.

#ifndef D88_PROGRAMS_D88LS_JSON_REPORT_H
#define D88_PROGRAMS_D88LS_JSON_REPORT_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "fs/findings.h"
#include "fs/mount.h"

namespace d88 {

class JsonReport {
public:
    // `all`: give every entry's raw bytes.
    JsonReport(FILE* out, bool all);

    void unopened(const char* path);
    void notD88(const char* path, const Tally& tally);
    void imageStart(const char* path, int diskCount);
    void diskStart(const DiskFindings& disk);
    void entry(const EntryFindings& found);
    void space(const DiskFindings& disk, bool withMap);
    // The files of a disk of a foreign format, as its reader found them:
    // called between the entries and space(), it closes this file system's
    // "files" and opens "format_files", which space() closes.
    void mountStart(const Mount& mount);
    void mountedFile(const MountedFile& file, const FileRead& read,
                     const std::vector<unsigned char>& bytes);
    void mountEnd() {}
    void tracksStart();
    void track(int track, uint32_t offset, const SectorRecord* records, int count, bool cut);
    void tracksEnd() { std::fputc(']', out_); }
    void diskEnd() { std::fputc('}', out_); }
    void imageEnd(const ImageEnd& end, int diskCount);
    void summary(const char* path, const Tally& tally);

    void ownersStart(const char* path, int diskCount);
    void owner(Volume& volume, SectorRef at);
    void ownersEnd(bool readFailed);

private:
    FILE* out_;
    bool all_;
    bool firstItem_ = true;  // no comma before the first item of an array
};

}  // namespace d88

#endif
