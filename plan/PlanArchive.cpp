/*
 * Encodes and decodes the values of the plan stream, least significant byte first. Reading goes
 * through Take, which cuts the next bytes off a view and moves the position; running out of data
 * throws ArchiveEnded from there, so the callers need no length checks of their own. Writing
 * appends to one string that Bytes hands out. Nothing in the stream says what kind of value comes
 * next, so values must be read in the order and widths in which they were written.
 */
#include "plan/PlanArchive.h"

#include <cstring>

#include "common/Cp1252.h"

namespace pagora {

namespace {
constexpr std::uint16_t kWideMarker = 0xFFFE;
}

// The returned part points into the buffer the reader was built on and is valid no longer than
// that buffer. A failed call leaves the position where it was.
std::string_view PlanArchiveReader::Take(std::size_t count) {
    // mPos stays within the size, so this subtraction cannot wrap, while mPos + count could for a
    // huge count.
    if (count > mBytes.size() - mPos) throw ArchiveEnded();
    std::string_view part = mBytes.substr(mPos, count);
    mPos += count;
    return part;
}

std::uint8_t PlanArchiveReader::ReadByte() { return static_cast<std::uint8_t>(Take(1)[0]); }

std::uint16_t PlanArchiveReader::ReadUInt16() {
    std::string_view b = Take(2);
    // The casts to uint8_t keep a byte from 0x80 on from being sign-extended over the other half.
    // Bytes 34 12 give 0x1234.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) |
                                      static_cast<std::uint8_t>(b[1]) << 8);
}

std::uint32_t PlanArchiveReader::ReadUInt32() {
    std::string_view b = Take(4);
    std::uint32_t value = 0;
    // Runs from the last byte to the first, so that b[0] ends up lowest: 01 02 00 00 gives 513.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(b[i]);
    return value;
}

std::int32_t PlanArchiveReader::ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }

// 0xFFFF announces a 32-bit count, so a count of 65535 itself takes the long form.
std::uint32_t PlanArchiveReader::ReadCount() {
    const std::uint16_t shortCount = ReadUInt16();
    return shortCount != 0xFFFF ? shortCount : ReadUInt32();
}

// The prefix is decoded in steps: 05 means 5 characters, FF 2C 01 means 300, and FF FF FF is
// followed by a 32-bit length. FF FE FF switches to 16-bit characters, and a fresh prefix follows.
std::string PlanArchiveReader::ReadString() {
    bool wide = false;
    std::uint32_t length = 0;
    for (;;) {
        const std::uint8_t first = ReadByte();
        if (first < 0xFF) {
            length = first;
            break;
        }
        const std::uint16_t second = ReadUInt16();
        if (second == kWideMarker) {
            // The length prefix starts over, now counting 16-bit characters.
            wide = true;
            continue;
        }
        length = second < 0xFFFF ? second : ReadUInt32();
        break;
    }
    if (!wide) return std::string(Take(length));

    // Comparing with half the remaining bytes avoids a product that could overflow, and it comes
    // before reserve so that a false length does not cause a huge allocation.
    if (length > (mBytes.size() - mPos) / 2) throw ArchiveEnded();
    std::string_view units = Take(std::size_t{length} * 2);
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < units.size(); i += 2) {
        const char32_t unit =
            static_cast<std::uint8_t>(units[i]) | static_cast<std::uint8_t>(units[i + 1]) << 8;
        char32_t codePoint = unit;
        // A surrogate pair is joined into one code point and yields one output byte: D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A half without its partner is converted by
        // itself.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < units.size()) {
            const char32_t low = static_cast<std::uint8_t>(units[i + 2]) |
                                 static_cast<std::uint8_t>(units[i + 3]) << 8;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        const auto byte = UnicodeToCp1252(codePoint);
        text.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    return text;
}

DateTimeValue PlanArchiveReader::ReadDateTime() {
    const std::int32_t status = ReadInt32();
    std::string_view b = Take(8);
    std::uint64_t bits = 0;
    // Building the bits by value keeps the result independent of the machine's byte order; memcpy
    // then reinterprets them as a double without breaking aliasing rules.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<std::uint8_t>(b[i]);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return DateTimeValue(value, static_cast<DateStatus>(status));
}

void PlanArchiveWriter::WriteByte(std::uint8_t value) {
    mBytes.push_back(static_cast<char>(value));
}

void PlanArchiveWriter::WriteUInt16(std::uint16_t value) {
    WriteByte(static_cast<std::uint8_t>(value));
    WriteByte(static_cast<std::uint8_t>(value >> 8));
}

void PlanArchiveWriter::WriteUInt32(std::uint32_t value) {
    WriteUInt16(static_cast<std::uint16_t>(value));
    WriteUInt16(static_cast<std::uint16_t>(value >> 16));
}

void PlanArchiveWriter::WriteInt32(std::int32_t value) {
    WriteUInt32(static_cast<std::uint32_t>(value));
}

void PlanArchiveWriter::WriteCount(std::uint32_t count) {
    if (count < 0xFFFF) {
        WriteUInt16(static_cast<std::uint16_t>(count));
        return;
    }
    WriteUInt16(0xFFFF);
    WriteUInt32(count);
}

// Must mirror the prefix decoding in ReadString: 254 is written as FE, 255 as FF FF 00, and 65534
// is the first length in the seven-byte form.
void PlanArchiveWriter::WriteLength(std::size_t length) {
    if (length < 0xFF) {
        WriteByte(static_cast<std::uint8_t>(length));
    } else if (length < 0xFFFE) {
        // 0xFFFE after the 0xFF byte marks the 16-bit character form, so a length of 0xFFFE
        // itself goes into the 32-bit form like 0xFFFF does.
        WriteByte(0xFF);
        WriteUInt16(static_cast<std::uint16_t>(length));
    } else {
        WriteByte(0xFF);
        WriteUInt16(0xFFFF);
        WriteUInt32(static_cast<std::uint32_t>(length));
    }
}

void PlanArchiveWriter::WriteString(std::string_view text) {
    WriteLength(text.size());
    mBytes.append(text);
}

// The second prefix counts characters, not bytes. The text's size serves for it because each
// Windows-1252 byte becomes exactly one 16-bit unit.
void PlanArchiveWriter::WriteWideString(std::string_view text) {
    WriteByte(0xFF);
    WriteUInt16(kWideMarker);
    WriteLength(text.size());
    for (char ch : text) {
        WriteUInt16(static_cast<std::uint16_t>(Cp1252ToUnicode(static_cast<unsigned char>(ch))));
    }
}

void PlanArchiveWriter::WriteDateTime(const DateTimeValue& value) {
    WriteInt32(static_cast<std::int32_t>(value.status));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value.value, sizeof bits);
    // Low half first, the order in which ReadDateTime puts the eight bytes together.
    WriteUInt32(static_cast<std::uint32_t>(bits));
    WriteUInt32(static_cast<std::uint32_t>(bits >> 32));
}

}  // namespace pagora
