// SPDX-License-Identifier: MIT
// expected_text.h - what the programs print, spelled for the tests: file
// bytes as text, and d88unpack's messages, which are Shift_JIS.

#ifndef D88_TESTS_EXPECTED_TEXT_H
#define D88_TESTS_EXPECTED_TEXT_H

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "tests/d88_builder.h"

namespace d88test {

// Copies each byte unchanged into a string, so file contents compare directly with the message
// helpers' byte strings.
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The program's messages are Shift_JIS; the tests spell them in UTF-8.
inline std::string sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    // The buffer is twice the input size plus one, and the unused tail is cut off after
    // conversion.
    std::string out(utf8.size() * 2 + 1, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* dest = out.data();
    size_t outLeft = out.size();
    // On failure iconv returns size_t(-1); the check below records a test failure, but the
    // function still returns whatever was converted so far.
    size_t done = iconv(cd, &in, &inLeft, &dest, &outLeft);
    iconv_close(cd);
    EXPECT_NE(done, size_t(-1)) << utf8;
    // Keeps only the bytes iconv wrote: the buffer size minus the space left in outLeft.
    out.resize(out.size() - outLeft);
    return out;
}

inline std::string openFailed() { return sjis("ファイルをオープンできません\n"); }
inline std::string directoryFailed(int n) {
    return sjis("ディスク " + std::to_string(n) + " 枚目のディレクトリの読み込みに失敗しました.\n");
}
inline std::string folderFailed(const std::string& name) {
    return sjis("ディレクトリ " + name + " を作成できません.\n");
}
inline std::string writeFailed(const std::string& name) {
    return sjis("ファイル " + name + " の書き込みに失敗しました.\n");
}
inline std::string partialRead(const std::string& name) {
    return sjis("ファイル " + name + " は一部しか読み込めませんでした.\n");
}
inline std::string errorSectors(const std::string& name) {
    return sjis("ファイル " + name + " はエラーのあるセクタを含んでいます.\n");
}
inline std::string keptApart(const std::string& name, const std::string& folds,
                             const std::string& written) {
    // Only the fixed words go through sjis; name, folds and written are appended unconverted, so
    // callers must pass them as the exact bytes the program prints.
    return sjis("ファイル ") + name + sjis(" はこのホストでは ") + folds +
           sjis(" と同じ名前になるため, ") + written + sjis(" として書き込みました.\n");
}
inline std::string imageReadFailed() { return sjis("イメージファイルの読み込みに失敗しました.\n"); }
inline std::string outputFailed() { return sjis("標準出力への書き込みに失敗しました.\n"); }
// Takes no argument, because the message always names disk 65.
inline std::string tooManyDisks() { return sjis("ディスク 65 枚目以降は処理できません.\n"); }

}  // namespace d88test

#endif
