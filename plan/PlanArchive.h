#pragma once
// Little-endian archive stream of SMSConfig2.dat: 32-bit integers, bytes, strings with one-,
// three- or seven-byte length prefixes (and the 16-bit character form), 16-bit counts with a
// 32-bit escape, and dates as status plus day-count double.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plan/DateTimeValue.h"

namespace pagora {

// The stream ended before a value was complete.
class ArchiveEnded : public std::runtime_error {
public:
    ArchiveEnded() : std::runtime_error("archive ended early") {}
};

class PlanArchiveReader {
public:
    explicit PlanArchiveReader(std::string_view bytes) : mBytes(bytes) {}

    std::int32_t ReadInt32();
    std::uint8_t ReadByte();
    std::uint32_t ReadCount();
    // 8-bit text; the 16-bit form is converted to Windows-1252 ('?' where it has no form).
    std::string ReadString();
    DateTimeValue ReadDateTime();

private:
    std::uint16_t ReadUInt16();
    std::uint32_t ReadUInt32();
    std::string_view Take(std::size_t count);

    std::string_view mBytes;
    std::size_t mPos = 0;
};

class PlanArchiveWriter {
public:
    void WriteInt32(std::int32_t value);
    void WriteByte(std::uint8_t value);
    void WriteCount(std::uint32_t count);
    void WriteString(std::string_view text);
    // The 16-bit character form of a Windows-1252 text.
    void WriteWideString(std::string_view text);
    void WriteDateTime(const DateTimeValue& value);

    const std::string& Bytes() const { return mBytes; }

private:
    void WriteUInt16(std::uint16_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteLength(std::size_t length);

    std::string mBytes;
};

}  // namespace pagora
