// SPDX-License-Identifier: MIT
// d88_format.h - the D88 image format: where every field lies, what its
// values mean, and the little-endian decoding and encoding shared by the
// reader and by anything that patches an image.
//
// An image is one or more disks back to back. A disk is a 688-byte header
// followed by its tracks; a track is a chain of sectors, each a 16-byte
// record followed by its data. Every multi-byte field is little-endian and
// is decoded byte by byte, whatever the host's byte order.

#ifndef D88_IMAGE_D88_FORMAT_H
#define D88_IMAGE_D88_FORMAT_H

#include <cstdint>

namespace d88 {

// ---- Disk header ------------------------------------------------------------

constexpr int HeaderName = 0x00;          // 16 bytes, NUL-padded
constexpr int HeaderNameSize = 16;
constexpr int HeaderWriteProtect = 0x1A;  // 0x00 writable, 0x10 write-protected
constexpr int HeaderMediaType = 0x1B;     // MediaType2D, MediaType2DD, MediaType2HD
constexpr int HeaderDiskSize = 0x1C;      // u32: the whole disk, header included
constexpr int HeaderTrackTable = 0x20;    // u32 per track: offset from the disk's start, 0 absent
constexpr int TrackCount = 164;
constexpr int HeaderSize = 688;

static_assert(HeaderTrackTable + 4 * TrackCount == HeaderSize,
              "the track table ends the header");
static_assert(HeaderName + HeaderNameSize <= HeaderWriteProtect, "the name ends before the flags");

// Some older writers end the track table after 160 entries: their header is
// 0x2A0 bytes, and the first track starts right after it, in the bytes where
// a table of 164 entries holds entries 160 to 163.
constexpr int ShortTrackCount = 160;
constexpr int ShortHeaderSize = HeaderTrackTable + 4 * ShortTrackCount;  // 0x2A0

constexpr int WriteProtected = 0x10;

// The media type byte's usual values.
constexpr int MediaType2D = 0x00;
constexpr int MediaType2DD = 0x10;
constexpr int MediaType2HD = 0x20;

// Offsets in the format are 32-bit signed: nothing at or past 2 GiB can be
// addressed, so no image is read, indexed or copied past it.
constexpr int64_t MaxImageOffset = INT64_C(0x80000000);

// ---- Sector record ----------------------------------------------------------

constexpr int RecordC = 0;            // the sector's ID: cylinder,
constexpr int RecordH = 1;            // head,
constexpr int RecordR = 2;            // sector number,
constexpr int RecordN = 3;            // size code: 128 << N bytes
constexpr int RecordSectorCount = 4;  // u16: sectors in the track
constexpr int RecordDensity = 6;      // 0x00 double, 0x40 single
constexpr int RecordDeletedMark = 7;  // 0x10: deleted data
constexpr int RecordStatus = 8;       // the controller's status when the sector was read
constexpr int RecordDataLength = 14;  // u16: bytes of data after the record
constexpr int RecordSize = 16;

static_assert(RecordDataLength + 2 == RecordSize, "the data length ends the record");

// Every record states the track's sector count in 16 bits, so a walk of a
// track ends after 65,536 records at the most.
constexpr int MaxTrackRecords = 65536;

constexpr int SingleDensity = 0x40;
constexpr int DeletedDataMark = 0x10;

// Controller status values a dump stores for each sector.
constexpr int StatusNormal = 0x00;
constexpr int StatusDeletedData = 0x10;
constexpr int StatusIdCrcError = 0xA0;
constexpr int StatusDataCrcError = 0xB0;
constexpr int StatusNoAddressMark = 0xE0;
constexpr int StatusNoDataMark = 0xF0;

// ---- Little-endian fields ---------------------------------------------------

inline uint32_t getLe16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

inline uint32_t getLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void putLe16(unsigned char* p, uint32_t value) {
    p[0] = (unsigned char)(value & 0xFF);
    p[1] = (unsigned char)(value >> 8 & 0xFF);
}

inline void putLe32(unsigned char* p, uint32_t value) {
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(value >> (8 * i) & 0xFF);
}

}  // namespace d88

#endif
