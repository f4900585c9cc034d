// SPDX-License-Identifier: MIT
// json_reader.h - the strict JSON reader (RFC 8259) the tests and the fuzz
// targets check d88ls's --json output with: the whole text must be exactly
// one value, strings ASCII with every other character escaped, object keys
// ASCII and unique.
//
// The values are kept as nodes in one array that is reused from one read to
// the next, so that reading a listing of thousands of values allocates next
// to nothing. The reader is built without the fuzzer's coverage hooks (see
// CMakeLists.txt): how the checker parses is no guide to new behaviour of
// the program.

#ifndef D88_TESTS_JSON_READER_H
#define D88_TESTS_JSON_READER_H

#include <string>
#include <vector>

namespace d88json {

class JsonDocument {
public:
    enum Kind { Null, Bool, Number, String, Array, Object };

    struct Node {
        Kind kind = Null;
        bool boolean = false;
        bool isInteger = false;  // Number: written as an integer that fits
        long long integer = 0;
        bool wide = false;       // String: has a code point above U+00FF
        std::string text;        // String: code points up to U+00FF, one byte each
        std::u32string codePoints;  // String: every code point
        std::string written;     // Number: as written
        std::string key;         // the key of an object's member
        int first = -1;          // Array, Object: the first item or member
        int next = -1;           // the next item or member of the same parent
        int count = 0;           // Array, Object: items or members

        // True for a string whose code points are exactly these bytes.
        bool isText(const std::string& bytes) const {
            return kind == String && !wide && text == bytes;
        }
    };

    // True when the `size` bytes at `text` are exactly one JSON value, which
    // becomes the root.
    bool read(const char* text, size_t size);
    bool read(const std::string& text) { return read(text.data(), text.size()); }

    const Node& root() const { return nodes_[0]; }
    const Node& node(int index) const { return nodes_[size_t(index)]; }

    // The member `key` of `object`, or null when there is none.
    const Node* find(const Node& object, const std::string& key) const;

    // Calls `visit(node)` for each item of an array or member of an object.
    template <typename Visit>
    void forEach(const Node& container, Visit visit) const {
        for (int i = container.first; i >= 0; i = nodes_[size_t(i)].next) visit(nodes_[size_t(i)]);
    }

private:
    static constexpr int MaxDepth = 64;

    int newNode(Kind kind);
    bool value(int depth, int* index);
    bool object(int index, int depth);
    bool array(int index, int depth);
    bool string(std::string* out, bool* wide, std::u32string* all);
    bool hex4(char32_t* unit);
    bool number(int index);
    bool digits();
    bool literal(const char* word);
    bool peek(char c) const { return pos_ < size_ && data_[pos_] == c; }
    void skipSpace();

    std::vector<Node> nodes_;
    size_t used_ = 0;
    const char* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    std::vector<std::string> keys_;  // the key being read at each depth
};

}  // namespace d88json

#endif
