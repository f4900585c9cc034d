// SPDX-License-Identifier: MIT
// messages.h - d88unpack's texts.
//
// The Japanese texts are Shift_JIS (code page 932) bytes, written as escapes
// so that the source stays ASCII. The English meaning stands beside each.

#ifndef D88_PROGRAMS_D88UNPACK_MESSAGES_H
#define D88_PROGRAMS_D88UNPACK_MESSAGES_H

#include "host/console.h"

namespace d88 {

// "Usage: %s [d88file] [-d][-s][-h]" and
// "       -d  : do not create directories"
#define MSG_USAGE "Usage: %s [d88file] [-d][-s][-h]\n"
#define MSG_USAGE_D \
    "       -d  : \x83" "f\x83" "B\x83\x8c\x83N\x83g\x83\x8a\x82\xf0\x8d\xec\x90\xac\x82\xb5\x82\xc8\x82\xa2\n"

// "The file cannot be opened"
#define MSG_OPEN_FAILED \
    "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x83I\x81[\x83v\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n"

// "Reading the directory of disk number %d failed."
#define MSG_DIRECTORY_FAILED                                                        \
    "\x83" "f\x83" "B\x83X\x83N %d \x96\x87\x96\xda\x82\xcc\x83" "f\x83" "B\x83\x8c\x83N" \
    "\x83g\x83\x8a\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94s\x82\xb5"  \
    "\x82\xdc\x82\xb5\x82\xbd.\n"

// "Directory %s cannot be created."
#define MSG_FOLDER_FAILED                                                           \
    "\x83" "f\x83" "B\x83\x8c\x83N\x83g\x83\x8a %s \x82\xf0\x8d\xec\x90\xac\x82\xc5\x82" \
    "\xab\x82\xdc\x82\xb9\x82\xf1.\n"

// "Writing file %s failed."
#define MSG_WRITE_FAILED                                                          \
    "\x83t\x83@\x83" "C\x83\x8b %s \x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e" \
    "\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd.\n"

// "File %s could be read only in part."
#define MSG_PARTIAL_READ                                                          \
    "\x83t\x83@\x83" "C\x83\x8b %s \x82\xcd\x88\xea\x95\x94\x82\xb5\x82\xa9\x93\xc7\x82" \
    "\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd.\n"

// "File %s contains sectors with errors."
#define MSG_ERROR_SECTOR                                                          \
    "\x83t\x83@\x83" "C\x83\x8b %s \x82\xcd\x83G\x83\x89\x81[\x82\xcc\x82\xa0\x82\xe9\x83Z" \
    "\x83N\x83^\x82\xf0\x8a\xdc\x82\xf1\x82\xc5\x82\xa2\x82\xdc\x82\xb7.\n"

// "Reading the image file failed."
#define MSG_IMAGE_READ_FAILED                                                     \
    "\x83" "C\x83\x81\x81[\x83W\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e" \
    "\x82\xdd\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd.\n"

// "Writing to standard output failed."
#define MSG_OUTPUT_FAILED                                                         \
    "\x95W\x8f\x80\x8fo\x97\xcd\x82\xd6\x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9" \
    "\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd.\n"

// "Disks from number %d on cannot be processed."
#define MSG_TOO_MANY_DISKS                                                        \
    "\x83" "f\x83" "B\x83X\x83N %d \x96\x87\x96\xda\x88\xc8\x8d~\x82\xcd\x8f\x88\x97\x9d" \
    "\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1.\n"

}  // namespace d88

#endif
