// SPDX-License-Identifier: MIT
// hostile_images.h - images whose parts claim the same bytes, or reach past
// their disk or the file, built for the tests of the layout check, of d88ls
// and of d88put.

#ifndef D88_TESTS_HOSTILE_IMAGES_H
#define D88_TESTS_HOSTILE_IMAGES_H

#include <string>
#include <vector>

#include "tests/d88_builder.h"

namespace d88test {

// Where track t of an FsDisk starts, counted from the disk's start: the
// header, then 16 sectors of 16 + 256 bytes per track.
inline uint32_t fsTrackOffset(int t) { return uint32_t(688 + t * 16 * (16 + 256)); }

struct HostileImage {
    const char* what;
    Bytes bytes;
    std::string clash;  // the first clash, as the layout check words it
};

// A disk of this file system with one file, small enough to read quickly.
inline FsDisk hostileBase(const std::string& name) {
    FsDisk d(name, 6);
    d.addFile(0, "KEEP", "ME", 2, 1, 0, pattern(300, 7));
    return d;
}

inline std::vector<HostileImage> hostileLayouts() {
    std::vector<HostileImage> images;

    // Disk 0's size field is 128 bytes short, so disk 1's header starts 128
    // bytes before disk 0's last sector ends.
    {
        Bytes first = hostileBase("FIRST").disk.build();
        Bytes second = hostileBase("SECOND").disk.build();
        size_t size = first.size() - 128;
        Disk::put32(first.data() + 0x1C, uint32_t(size));
        Bytes bytes(first.begin(), first.begin() + long(size));
        bytes.insert(bytes.end(), second.begin(), second.end());
        images.push_back({"data past the disk", bytes,
                          "disk 000 track 005 record 02.01.10.01 at 0x67a0 runs past the end of "
                          "its disk at 0x6830"});
    }
    // Track 3 starts 16 bytes into the data of track 2's first sector.
    {
        FsDisk d = hostileBase("OVERLAP");
        d.disk.tableOverride[3] = fsTrackOffset(2) + 16 + 16;
        images.push_back({"track inside a track", d.disk.build(),
                          "disk 000 track 002 record 01.00.01.01 at 0x24b0 shares bytes with "
                          "disk 000 track 003 record 26.c7.8c.dc at 0x24d0 from 0x24d0"});
    }
    // Two tracks at one offset.
    {
        FsDisk d = hostileBase("TWICE");
        d.disk.tableOverride[4] = fsTrackOffset(3);
        images.push_back({"two tracks at one offset", d.disk.build(),
                          "disk 000 track 003 record 01.01.01.01 at 0x35b0 shares bytes with "
                          "disk 000 track 004 record 01.01.01.01 at 0x35b0 from 0x35b0"});
    }
    // A track whose records start inside the disk's own header.
    {
        FsDisk d = hostileBase("HEADER");
        d.disk.tableOverride[5] = 0x100;
        images.push_back({"records inside a header", d.disk.build(),
                          "disk 000 track 005 record 00.00.00.00 at 0x100 shares bytes with "
                          "disk 000 header at 0x0 from 0x100"});
    }
    // The file ends inside the last sector's data.
    {
        FsDisk d = hostileBase("CUT");
        Bytes bytes = d.disk.build();
        bytes.resize(bytes.size() - 100);
        images.push_back({"data past the file", bytes,
                          "disk 000 track 005 record 02.01.10.01 at 0x67a0 runs past the end of "
                          "the file at 0x684c"});
    }
    return images;
}

}  // namespace d88test

#endif
