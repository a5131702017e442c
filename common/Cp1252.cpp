/*
 * Converts text between Windows-1252 bytes and UTF-8, with single Unicode code points as the step
 * between them. Towards UTF-8 each byte has a code point, so that direction cannot fail. The way
 * back decodes strictly, and one malformed sequence or one character outside the code page rejects
 * the whole text. The only shared data is a constant table, so the functions may be called in any
 * order and from several threads.
 */
#include "common/Cp1252.h"

namespace pagora {

namespace {

// 0x80..0x9F; the rest of the code page equals Unicode.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        // The euro sign 0x20AC takes this branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give the
        // bytes E2 82 AC.
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

char32_t Cp1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
    return byte;
}

std::optional<unsigned char> UnicodeToCp1252(char32_t cp) {
    // 0x80..0x9F must not pass straight through, since those bytes stand for other characters:
    // U+0080 is not in the table and yields nothing, while U+0081 is found there and maps to
    // itself.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte's top bits tell how many bytes follow; a stray continuation byte
        // (10xxxxxx) or 0xF8 and above gives -1.
        int extra = lead < 0x80         ? 0
                    : (lead >> 5) == 6  ? 1
                    : (lead >> 4) == 14 ? 2
                    : (lead >> 3) == 30 ? 3
                                        : -1;
        // i + extra is the index of the sequence's last byte, so a text cut off inside a character
        // is refused before anything past its end is read.
        if (extra < 0 || i + extra >= utf8.size()) return std::nullopt;
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest code point each length may carry. C0 80 decodes to 0, below 0x80, and is
        // refused as an overlong form.
        static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        auto byte = UnicodeToCp1252(cp);
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
        i += extra + 1;
    }
    return out;
}

std::string Cp1252OrAsIs(const std::string& utf8) { return Utf8ToCp1252(utf8).value_or(utf8); }

}  // namespace pagora
