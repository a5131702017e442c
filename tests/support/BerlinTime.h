#pragma once
// Local time of the tests that judge windows in civil time: Europe/Berlin, with both changes of
// summer time in 2026 (29 March 02:00 CET to 03:00 CEST, 25 October 03:00 CEST to 02:00 CET).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pagora::test {

class BerlinTime : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* zone = std::getenv("TZ")) mSaved = zone;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override {
        if (mSaved) {
            ::setenv("TZ", mSaved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> mSaved;
};

// A moment given in UTC, worked out without the local zone.
inline std::time_t Utc(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return ::timegm(&fields);
}

}  // namespace pagora::test
