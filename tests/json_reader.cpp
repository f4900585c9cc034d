// SPDX-License-Identifier: MIT
// json_reader.cpp - the strict JSON reader of json_reader.h.

#include "tests/json_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace d88json {

// Resets the cursor and the count of used nodes but keeps `nodes_`, so a later read reuses the
// nodes of an earlier one. `keys_` gets MaxDepth + 1 slots because `object()` indexes it by its
// depth, and `value()` lets that depth reach MaxDepth.
bool JsonDocument::read(const char* text, size_t size) {
    data_ = text;
    size_ = size;
    pos_ = 0;
    used_ = 0;
    keys_.resize(MaxDepth + 1);
    skipSpace();
    int root;
    // `used_` was just reset, so the root is always node 0, which is the node `root()` returns.
    if (!value(0, &root)) return false;
    skipSpace();
    // Anything after the value other than space fails the read: "1 2" stops at the '2'.
    return pos_ == size_;
}

const JsonDocument::Node* JsonDocument::find(const Node& object, const std::string& key) const {
    if (object.kind != Object) return nullptr;
    // Walks the members in the order they were written, through `first` and `next`, so a lookup
    // takes time linear in the member count.
    for (int i = object.first; i >= 0; i = nodes_[size_t(i)].next)
        if (nodes_[size_t(i)].key == key) return &nodes_[size_t(i)];
    return nullptr;
}

// A node of `kind`, reusing the storage of an earlier read when there is one.
int JsonDocument::newNode(Kind kind) {
    // `emplace_back` can move every node, which is why callers index `nodes_` again after any call
    // that may create nodes, rather than holding a `Node&` across it. A reused node can hold old
    // values, so each field is reset below.
    if (used_ == nodes_.size()) nodes_.emplace_back();
    Node& n = nodes_[used_];
    n.kind = kind;
    n.boolean = n.isInteger = n.wide = false;
    n.integer = 0;
    n.text.clear();
    n.codePoints.clear();
    n.written.clear();
    n.key.clear();
    n.first = n.next = -1;
    n.count = 0;
    return int(used_++);
}

bool JsonDocument::value(int depth, int* index) {
    // The root is read at depth 0 and each container adds one, so a value at depth 65 fails. Empty
    // input fails here as well.
    if (depth > MaxDepth || pos_ >= size_) return false;
    char c = data_[pos_];
    if (c == '{') return object(*index = newNode(Object), depth);
    if (c == '[') return array(*index = newNode(Array), depth);
    if (c == '"') {
        *index = newNode(String);
        Node& n = nodes_[size_t(*index)];
        return string(&n.text, &n.wide, &n.codePoints);
    }
    // `literal` matches a prefix only, so for "truex" the 'x' is left for the caller, and the
    // caller fails on it.
    if (literal("true")) {
        nodes_[size_t(*index = newNode(Bool))].boolean = true;
        return true;
    }
    // `boolean` is already false from `newNode`.
    if (literal("false")) {
        *index = newNode(Bool);
        return true;
    }
    if (literal("null")) {
        *index = newNode(Null);
        return true;
    }
    // Any other first byte is read as a number. The Number node is created even when parsing
    // fails, but that failure aborts the whole read.
    return number(*index = newNode(Number));
}

bool JsonDocument::object(int index, int depth) {
    pos_++;
    skipSpace();
    if (peek('}')) return ++pos_, true;
    // The key waits while its value is read, which may read keys of its own.
    std::string& key = keys_[size_t(depth)];
    int last = -1;
    for (;;) {
        bool wide = false;
        key.clear();
        skipSpace();
        if (!peek('"') || !string(&key, &wide, nullptr) || wide) return false;
        for (char c : key)
            if ((unsigned char)c > 0x7F) return false;  // every key of this output is ASCII
        // Looks only at the members linked so far, so every key is compared against all earlier
        // ones.
        if (find(nodes_[size_t(index)], key) != nullptr) return false;  // duplicate key
        skipSpace();
        if (!peek(':')) return false;
        pos_++;
        skipSpace();
        int member;
        if (!value(depth + 1, &member)) return false;
        // The key is copied from the depth slot only now, because the member's node index is known
        // only after `value()` returns.
        nodes_[size_t(member)].key = key;
        if (last < 0)
            nodes_[size_t(index)].first = member;
        else
            nodes_[size_t(last)].next = member;
        last = member;
        nodes_[size_t(index)].count++;
        skipSpace();
        if (peek('}')) return ++pos_, true;
        // After a comma the loop requires a quote, so a trailing comma as in {"a":1,} fails.
        if (!peek(',')) return false;
        pos_++;
    }
}

bool JsonDocument::array(int index, int depth) {
    pos_++;
    skipSpace();
    if (peek(']')) return ++pos_, true;
    int last = -1;
    for (;;) {
        skipSpace();
        int item;
        // For a trailing comma as in [1,], the ']' reaches `value()`, is read as a number, and
        // fails.
        if (!value(depth + 1, &item)) return false;
        if (last < 0)
            nodes_[size_t(index)].first = item;
        else
            nodes_[size_t(last)].next = item;
        last = item;
        nodes_[size_t(index)].count++;
        skipSpace();
        if (peek(']')) return ++pos_, true;
        if (!peek(',')) return false;
        pos_++;
    }
}

// Code points up to U+00FF are stored as one byte each; a larger one sets
// `wide` and is left out. Every code point also goes to `all`, when given.
bool JsonDocument::string(std::string* out, bool* wide, std::u32string* all) {
    const char* s = data_;
    // Precondition: the caller has seen the opening quote at `pos_`.
    pos_++;  // the opening quote
    while (pos_ < size_) {
        unsigned char c = (unsigned char)s[pos_++];
        if (c == '"') return true;
        if (c < 0x20 || c >= 0x80) return false;  // raw controls; the output is ASCII
        if (c != '\\') {
            out->push_back(char(c));
            if (all != nullptr) all->push_back(c);
            continue;
        }
        if (pos_ >= size_) return false;
        char e = s[pos_++];
        const char* simple = "\"\\/bfnrt";
        const char* meaning = "\"\\/\b\f\n\r\t";
        // `strchr` would match the string's own terminator for a NUL byte, so that byte is ruled
        // out first. For "\n", `e` is 'n', found at offset 6, which gives meaning[6] = '\n'.
        const char* at = e != '\0' ? std::strchr(simple, e) : nullptr;
        if (at != nullptr) {
            out->push_back(meaning[at - simple]);
            if (all != nullptr) all->push_back(char32_t(meaning[at - simple]));
        } else if (e == 'u') {
            char32_t unit;
            if (!hex4(&unit)) return false;
            if (unit >= 0xD800 && unit < 0xE000) {  // only whole surrogate pairs
                char32_t low;
                if (unit >= 0xDC00 || !literal("\\u") || !hex4(&low) || low < 0xDC00 ||
                    low >= 0xE000)
                    return false;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            if (unit <= 0xFF)
                out->push_back(char(unit));
            else
                *wide = true;
            if (all != nullptr) all->push_back(unit);
        } else {
            return false;
        }
    }
    // The end of the input was reached before a closing quote.
    return false;
}

bool JsonDocument::hex4(char32_t* unit) {
    if (pos_ + 4 > size_) return false;
    *unit = 0;
    for (int i = 0; i < 4; i++) {
        char c = data_[pos_++];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return false;
        *unit = *unit * 16 + char32_t(d);
    }
    return true;
}

bool JsonDocument::number(int index) {
    size_t start = pos_;
    if (peek('-')) pos_++;
    // A leading '0' takes no more digits, so "01" reads 0 and leaves '1' for the caller to fail
    // on. A leading '+' is refused, and "-" alone fails in `digits()`.
    if (peek('0')) {
        pos_++;
    } else if (!digits()) {
        return false;
    }
    // A number with a fraction or an exponent is not an integer, even a whole one such as "1e2".
    bool integer = true;
    if (peek('.')) {
        pos_++;
        integer = false;
        if (!digits()) return false;
    }
    if (peek('e') || peek('E')) {
        pos_++;
        integer = false;
        if (peek('+') || peek('-')) pos_++;
        if (!digits()) return false;
    }
    Node& n = nodes_[size_t(index)];
    n.written.assign(data_ + start, pos_ - start);
    if (integer) {
        errno = 0;
        char* end;
        // The digits are followed by a byte that is no digit, or by the end.
        const std::string& written = n.written;
        // The NUL-terminated copy is parsed because `data_` need not end in a NUL. For
        // "9223372036854775808" `strtoll` sets ERANGE, so `isInteger` is false while `written`
        // keeps the text.
        n.integer = std::strtoll(written.c_str(), &end, 10);
        n.isInteger = errno == 0 && *end == '\0';
    }
    return true;
}

bool JsonDocument::digits() {
    size_t start = pos_;
    while (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9') pos_++;
    // True only when at least one digit was read.
    return pos_ > start;
}

bool JsonDocument::literal(const char* word) {
    size_t n = 0;
    for (; word[n] != '\0'; n++)
        if (pos_ + n >= size_ || data_[pos_ + n] != word[n]) return false;
    pos_ += n;
    return true;
}

void JsonDocument::skipSpace() {
    const char* s = data_;
    // Only the four whitespace bytes of JSON are skipped.
    while (pos_ < size_ && (s[pos_] == ' ' || s[pos_] == '\t' || s[pos_] == '\n' ||
                            s[pos_] == '\r'))
        pos_++;
}

}  // namespace d88json
