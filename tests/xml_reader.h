// SPDX-License-Identifier: MIT
// xml_reader.h - a small strict XML reader, for tests of documents the
// programs write.
//
// It takes what a conforming parser must refuse as an error: bytes that are
// not UTF-8, characters XML does not allow (and, stricter than XML, C1
// controls, which no text of ours should hold), a '<' or a bare '&' in text
// or in an attribute value, an unknown entity, an attribute given twice or
// unquoted, tags that do not match, anything but comments and white space
// around the one root element. Processing instructions other than the XML
// declaration, DOCTYPE and CDATA sections are refused too: the documents
// tested have none.

#ifndef D88_TESTS_XML_READER_H
#define D88_TESTS_XML_READER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace d88test {

// A node of the tree XmlReader builds. Children are held by value, and `text` gathers every run of
// character data directly inside, white space included, even when child elements split it:
// "<a>x<b/>y</a>" gives a.text "xy".
struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;  // in order, entities resolved
    std::vector<XmlElement> children;
    std::string text;  // the character data directly inside, entities resolved

    // Linear search that returns the first match. The pointer points into `attributes`, so it
    // stays valid only until that vector changes.
    const std::string* attribute(const std::string& key) const {
        for (const auto& [k, value] : attributes)
            if (k == key) return &value;
        return nullptr;
    }

    std::string attributeOr(const std::string& key, const std::string& otherwise) const {
        const std::string* value = attribute(key);
        return value != nullptr ? *value : otherwise;
    }

    // The text of the element and all its descendants, in document order.
    std::string allText() const {
        // Starts from this element's own text, then appends each child's allText in child order.
        std::string all = text;
        for (const XmlElement& child : children) all += child.allText();
        return all;
    }
};

// Parses by recursive descent over one borrowed string. The string is held in `s_` and read from
// the byte cursor `at_`. Each step moves `at_` forward and returns false through fail(), and on
// failure `at_` is left where the trouble was found.
class XmlReader {
public:
    // Parses `document`; false with `error` saying where and why.
    bool parse(const std::string& document, XmlElement* root, std::string* error) {
        // `s_` borrows the caller's string and is used only during this call. `root` is added to
        // rather than cleared, so pass an empty element.
        s_ = &document;
        at_ = 0;
        error_.clear();
        // The steps run in order and stop at the first failure. checkCharacters scans the whole
        // document before any parsing, so a bad byte anywhere is reported even when the markup
        // around it is broken.
        bool ok = checkCharacters() && prolog() && element(root, 0) && epilog();
        // For example "a name expected at byte 17"; `error` may be null.
        if (!ok && error != nullptr) *error = error_ + " at byte " + std::to_string(at_);
        return ok;
    }

private:
    // The root has depth 0 and any element at depth 65 is refused, so at most 65 levels nest. This
    // bounds the recursion through element() and content().
    static constexpr int MaxDepth = 64;

    // Keeps only the first reason. Outer steps that see false return false without a reason of
    // their own, so the innermost cause is reported.
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    bool more() const { return at_ < s_->size(); }
    // Returns '\0' past the end. checkCharacters refuses NUL bytes, so '\0' can only mean the end,
    // and it matches none of the characters the parser tests for.
    char peek() const { return more() ? (*s_)[at_] : '\0'; }
    bool startsWith(const char* text) const {
        // Near the end the compared substring is shorter than `text`, so it compares unequal
        // instead of reading past the end.
        return s_->compare(at_, std::char_traits<char>::length(text), text) == 0;
    }

    bool checkCharacters() {
        const std::string& s = *s_;
        for (size_t i = 0; i < s.size();) {
            uint32_t code = 0;
            size_t length = utf8(s, i, &code);
            if (length == 0) {
                at_ = i;
                return fail("bytes that are not UTF-8");
            }
            // XML's Char set minus U+007F–U+009F (DEL and the C1 controls). For example, C2 85
            // decodes to U+0085 and is refused here.
            bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                           (code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xD7FF) ||
                           (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
            if (!allowed) {
                at_ = i;
                return fail("a character XML does not allow, or a control character");
            }
            i += length;
        }
        return true;
    }

    // Decodes one UTF-8 sequence starting at `i`. It returns its length, 1 to 4, or 0 when the
    // bytes are malformed. Leads C0 and C1 can only encode overlong forms, and F5 and above lie
    // beyond U+10FFFF, so these leads are not accepted.
    static size_t utf8(const std::string& s, size_t i, uint32_t* code) {
        unsigned char lead = static_cast<unsigned char>(s[i]);
        size_t length = lead < 0x80                    ? 1
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
        if (length == 0 || i + length > s.size()) return 0;
        // Keeps the payload bits of the lead: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. For
        // example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        uint32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t k = 1; k < length; k++) {
            unsigned char b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return 0;
            c = (c << 6) | (b & 0x3Fu);
        }
        // Refuses overlong forms: E0 80 80 decodes to 0, which is below 0x800. Surrogates and
        // values above U+10FFFF are refused too.
        static const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < shortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
        *code = c;
        return length;
    }

    void spaces() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            at_++;
    }

    // Skips any mix of white space and comments, and stops without consuming the first other
    // thing.
    bool misc() {
        for (;;) {
            spaces();
            if (!startsWith("<!--")) return true;
            if (!comment()) return false;
        }
    }

    bool prolog() {
        // The declaration counts only at byte 0 and only with a space after "xml". Its content is
        // skipped unchecked up to the first "?>". If white space comes before it, it is reported
        // as "no root element".
        if (startsWith("<?xml ")) {
            size_t end = s_->find("?>", at_);
            if (end == std::string::npos) return fail("an unclosed XML declaration");
            at_ = end + 2;
        }
        if (!misc()) return false;
        // An empty document also lands here, because peek() returns '\0'.
        if (peek() != '<' || startsWith("<?") || startsWith("<!")) return fail("no root element");
        return true;
    }

    bool epilog() {
        if (!misc()) return false;
        return more() ? fail("something after the root element") : true;
    }

    bool comment() {
        // The first "--" after "<!--" must begin "-->". "<!-- a -- b -->" fails at the inner "--",
        // and "<!--->" finds no "--" at all and fails too.
        size_t end = s_->find("--", at_ + 4);
        if (end == std::string::npos || s_->compare(end, 3, "-->") != 0)
            return fail("an unclosed comment, or -- inside one");
        at_ = end + 3;
        return true;
    }

    // Any byte of 0x80 or above is accepted, so non-ASCII names pass without checking which
    // characters they hold.
    static bool isNameByte(char c, bool first) {
        unsigned char b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':' || b >= 0x80)
            return true;
        return !first && ((b >= '0' && b <= '9') || b == '-' || b == '.');
    }

    bool name(std::string* out) {
        size_t start = at_;
        if (!isNameByte(peek(), true)) return fail("a name expected");
        while (more() && isNameByte(peek(), false)) at_++;
        *out = s_->substr(start, at_ - start);
        return true;
    }

    // After '&': an entity or character reference, appended to `out`.
    bool reference(std::string* out) {
        size_t end = s_->find(';', at_);
        // The ';' must come within 12 bytes, so "&" with no ';' close after it counts as bare. A
        // longer reference, such as a numeric one padded with many zeros, is refused the same way.
        if (end == std::string::npos || end - at_ > 12) return fail("a bare '&'");
        std::string ref = s_->substr(at_, end - at_);
        // The cursor moves past ';' before the name is checked, so errors here report the byte
        // after the reference.
        at_ = end + 1;
        if (ref == "amp")
            *out += '&';
        else if (ref == "lt")
            *out += '<';
        else if (ref == "gt")
            *out += '>';
        else if (ref == "quot")
            *out += '"';
        else if (ref == "apos")
            *out += '\'';
        else if (ref.size() > 1 && ref[0] == '#')
            return character(ref, out);
        else
            return fail("an unknown entity &" + ref + ";");
        return true;
    }

    bool character(const std::string& ref, std::string* out) {
        // Only a lower-case 'x' marks hex: in "#X41" the digits "X41" fail the decimal check.
        bool hex = ref[1] == 'x';
        std::string digits = ref.substr(hex ? 2 : 1);
        if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF"
                                                           : "0123456789") != std::string::npos)
            return fail("a malformed character reference");
        unsigned long code = std::stoul(digits, nullptr, hex ? 16 : 10);
        // For example, "&#65;" appends 'A'. Surrogates and values above U+10FFFF are refused.
        bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                       (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                       (code >= 0x10000 && code <= 0x10FFFF);
        if (!allowed) return fail("a character reference to a character XML does not allow");
        appendUtf8(static_cast<uint32_t>(code), out);
        return true;
    }

    // Standard UTF-8 encoding; callers pass only values up to U+10FFFF. For example, 0xE9 becomes
    // C3 A9.
    static void appendUtf8(uint32_t c, std::string* out) {
        if (c < 0x80) {
            *out += char(c);
        } else if (c < 0x800) {
            *out += char(0xC0 | (c >> 6));
            *out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out += char(0xE0 | (c >> 12));
            *out += char(0x80 | ((c >> 6) & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        } else {
            *out += char(0xF0 | (c >> 18));
            *out += char(0x80 | ((c >> 12) & 0x3F));
            *out += char(0x80 | ((c >> 6) & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        }
    }

    bool attribute(XmlElement* e) {
        std::string key, value;
        if (!name(&key)) return false;
        spaces();
        if (peek() != '=') return fail("'=' expected after attribute " + key);
        at_++;
        spaces();
        char quote = peek();
        if (quote != '"' && quote != '\'') return fail("an unquoted value of " + key);
        at_++;
        // Raw bytes are kept as they are, tabs and newlines included, and the other quote kind may
        // appear inside.
        while (more() && peek() != quote) {
            char c = (*s_)[at_++];
            if (c == '<') return fail("'<' in the value of " + key);
            if (c != '&')
                value += c;
            else if (!reference(&value))
                return false;
        }
        if (!more()) return fail("an unclosed value of " + key);
        at_++;
        // Checked once the value is read, so the reported byte follows the repeated attribute.
        if (e->attribute(key) != nullptr) return fail("attribute " + key + " given twice");
        e->attributes.emplace_back(key, value);
        return true;
    }

    bool startTag(XmlElement* e, bool* empty) {
        at_++;  // '<'
        if (!name(&e->name)) return false;
        for (;;) {
            size_t before = at_;
            spaces();
            if (startsWith("/>")) {
                at_ += 2;
                *empty = true;
                return true;
            }
            if (peek() == '>') {
                at_++;
                *empty = false;
                return true;
            }
            // A name that follows a value or the tag name with no white space between them stops
            // here. "<a b='1'c='2'>" fails.
            if (at_ == before) return fail("white space expected between attributes");
            if (!attribute(e)) return false;
        }
    }

    // Reads until the matching end tag, with every byte not in markup added to `text`. e->name is
    // a member of this element, not of a child, so it stays valid while children are parsed.
    bool content(XmlElement* e, int depth) {
        for (;;) {
            if (!more()) return fail("element " + e->name + " not closed");
            if (startsWith("</")) return endTag(e);
            if (startsWith("<!--")) {
                if (!comment()) return false;
            } else if (startsWith("<?") || startsWith("<!")) {
                return fail("a processing instruction, DOCTYPE or CDATA section");
            } else if (peek() == '<') {
                // The child is added before it is parsed, so on failure a partly filled child
                // remains in the tree.
                e->children.emplace_back();
                if (!element(&e->children.back(), depth + 1)) return false;
            } else if (peek() == '&') {
                at_++;
                if (!reference(&e->text)) return false;
            } else {
                if (startsWith("]]>")) return fail("]]> in text");
                e->text += (*s_)[at_++];
            }
        }
    }

    bool endTag(XmlElement* e) {
        at_ += 2;
        std::string closing;
        if (!name(&closing)) return false;
        // Compared byte for byte with the start tag's name; white space is allowed only after the
        // name.
        if (closing != e->name) return fail("</" + closing + "> closes <" + e->name + ">");
        spaces();
        if (peek() != '>') return fail("'>' expected");
        at_++;
        return true;
    }

    bool element(XmlElement* e, int depth) {
        if (depth > MaxDepth) return fail("elements nested too deep");
        bool empty = false;
        if (!startTag(e, &empty)) return false;
        return empty || content(e, depth);
    }

    const std::string* s_ = nullptr;
    // Byte offset of the next unread byte; it never goes past the end of `*s_`.
    size_t at_ = 0;
    std::string error_;
};

}  // namespace d88test

#endif
