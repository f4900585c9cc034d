// SPDX-License-Identifier: MIT
// file_attributes.h - extended attributes and POSIX ACLs of test files, set
// and read with the system's own calls (no setfacl needed).

#ifndef D88_TESTS_FILE_ATTRIBUTES_H
#define D88_TESTS_FILE_ATTRIBUTES_H

#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/d88_builder.h"

namespace d88test {

// One entry of a POSIX ACL: its tag (AclUserObj, ...), permission bits (4
// read, 2 write, 1 execute) and, for AclUser and AclGroup, the user or group.
struct AclEntry {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id = 0xFFFFFFFFu;
};
enum : uint16_t {
    AclUserObj = 0x01, AclUser = 0x02, AclGroupObj = 0x04, AclGroup = 0x08, AclMask = 0x10,
    AclOther = 0x20
};

// An ACL as Linux keeps it in system.posix_acl_access (or _default): version
// 2, then each entry's tag, permissions and id, little-endian, the entries
// in tag order.
inline std::string aclBytes(std::initializer_list<AclEntry> entries) {
    std::string bytes;
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; i++) bytes += char(value >> (8 * i) & 0xFF);
    };
    put(2, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}

// The extended attribute `name` of `path`, or "<none>" when it has none.
inline std::string attributeOf(const std::string& path, const char* name) {
    char value[65536];
    ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    if (size < 0) return errno == ENODATA ? "<none>" : "<error " + std::to_string(errno) + ">";
    return std::string(value, size_t(size));
}

inline bool setAttributeOf(const std::string& path, const char* name, const std::string& value) {
    return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// True when the file system of `folder` keeps user.* attributes and ACLs;
// the tests that need them skip with a notice where it does not.
inline bool keepsAttributes(const std::string& folder) {
    std::string probe = folder + "/.attribute-probe";
    bool kept = writeFile(probe, Bytes(1)) && setAttributeOf(probe, "user.probe", "1") &&
                setAttributeOf(probe, "system.posix_acl_access",
                               aclBytes({{AclUserObj, 6}, {AclGroupObj, 4}, {AclOther, 4}}));
    std::filesystem::remove(probe);
    return kept;
}

}  // namespace d88test

#endif
