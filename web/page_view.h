// SPDX-License-Identifier: MIT
// page_view.h - what the page shows of an image, and the files it hands out,
// from the findings model (fs/findings.h) and d88ls's own words.
//
// The page shows each image as d88ls lists it: the same walk (each disk
// judged, each entry decided as d88unpack decides it, the later disks of an
// image marked as not reached once a directory cannot be read), and every
// line in TextReport's words, as on a terminal (control bytes as \xNN). Text
// is decoded from Shift_JIS, the disks' own spelling, for the browser.
//
// The files it hands out are those d88unpack writes, with its bytes (zeros
// where a run stops early), its folders 000, 001, ... and its names on the
// host the page is for: a name that folds onto an earlier file's there (on
// Windows, letter case and the dots that end a name) is kept apart under
// d88unpack's name of its own for it, "~N" before its extension (fs/names.h).
// A browser takes Unicode names, so each name is decoded too; should two
// different names of one folder decode alike (bytes that decode to nothing,
// code page 932's duplicates), the later is kept apart the same way, so that
// no file is lost in the zip. Files of the same entry name replace one
// another as they do under d88unpack.

#ifndef D88_WEB_PAGE_VIEW_H
#define D88_WEB_PAGE_VIEW_H

#include <string>
#include <vector>

#include "fs/names.h"
#include "image/d88_image.h"

namespace d88 {

// The image as JSON for the page's script (see web/page.js for its members;
// each file of this file system has its entry's "size", "track", "sector",
// "load" and "end" too):
// a disk of a format read here (Volume::foreignMount) has "format_read" and
// "format_files", that format's files with their attributes and states, in
// place of the entries of this file system's reading ("files" is empty);
// `shownName` is the image's name as its lines spell it, in Shift_JIS.
// `rule` is the host's naming rule the files are handed out under.
std::string describeImage(D88Image& image, const char* shownName, NameRule rule);

// The files d88unpack writes from disk `disk` of `image`, or from every disk
// it reaches when `disk` is -1, with its folders, in the order it writes
// them: `manifest` a JSON array of {"path","size"} (a folder's path ends in
// '/' and has no size), `bytes` their contents one after another. When
// `entry` is 0 or more, only that file of disk `disk`, whichever disk
// d88unpack stops at; none when d88unpack writes nothing for it.
void unpackedFiles(D88Image& image, int disk, int entry, NameRule rule, std::string* manifest,
                   std::vector<unsigned char>* bytes);

// The files of disk `disk`'s foreign format (Volume::foreignMount), as the
// page hands them out, in `manifest` and `bytes` as unpackedFiles gives
// them, each path under the disk's folder ("000/SUB/FILE.TXT") by the
// host's rule: with `count` below 0 every file and folder, else the files
// numbered in `indexes` (of Mount::files; folders and numbers out of range
// are left out). A file whose name the host refuses is never handed out.
// None when the disk has no foreign mount.
void formatFiles(D88Image& image, int disk, const int* indexes, int count, NameRule rule,
                 std::string* manifest, std::vector<unsigned char>* bytes);

// Appends `text` (UTF-8) as a JSON string.
void appendJsonString(std::string& out, const std::string& text);

}  // namespace d88

#endif
