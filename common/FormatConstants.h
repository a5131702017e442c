#pragma once
// Constants of the two configuration file formats and of the sender's command line. They are
// shared by pagora, pagosend and pagora-admin; changing any of them makes existing
// SMSConfig1.dat / SMSConfig2.dat files unreadable. They are not secrets: anyone holding the
// programs can read the files.

#include <cstdint>

namespace pagora {

inline constexpr int kDigitTableSize = 3601;

// Digit (0..9) at table position 0..3600 of the scrambler's table.
int DigitTable(int position);

// Key of the alarm plan's byte cipher (126 letters and digits; the cipher uses the first 12).
extern const char* const kPlanKey;
inline constexpr int kPlanKeyLength = 126;

// Feedback masks and fallback seeds of the plan cipher's three shift registers.
inline constexpr std::uint32_t kCipherTapA = 0xAE2861DDu;
inline constexpr std::uint32_t kCipherTapB = 0xBA0D3711u;
inline constexpr std::uint32_t kCipherTapC = 0xDEFA95EFu;
inline constexpr std::uint32_t kCipherSeedA = 0xED25DA91u;
inline constexpr std::uint32_t kCipherSeedB = 0x4D6AAF91u;
inline constexpr std::uint32_t kCipherSeedC = 0x8EF24283u;

// The files of an installation, all in the programs' directory.
inline constexpr const char* kMonitorConfigFileName = "SMSConfig1.dat";
inline constexpr const char* kPlanFileName = "SMSConfig2.dat";
inline constexpr const char* kSystemSettingsFileName = "PagoraSystem.toml";
// The settings as pagora-admin last wrote them: the monitor starts with these when the settings
// file was broken by hand.
inline constexpr const char* kLastGoodSettingsFileName = "PagoraSystem.last-good.toml";
inline constexpr const char* kAlarmLogFileName = "PagoraLog.txt";
// The monitor's alarms that are still to send, beside PagoraLog.txt: a new monitor sends what
// an old one left (AlarmQueue).
inline constexpr const char* kAlarmQueueFileName = "PagoraQueue.txt";
// The folder beside the alarm log that holds the recorded announcements.
inline constexpr const char* kRecordingFolderName = "Mitschnitte";

// Format version of SMSConfig1.dat and SMSConfig2.dat.
inline constexpr int kFormatVersion = 100;
// Magic string at the start of SMSConfig2.dat.
inline constexpr const char* kPlanMagic = "ZelvanoPagora";

// First argument of a test run of the sender, before scrambling.
inline constexpr const char* kTestMarker = "TEST_TEST";

// Home page named in the messages about files of a newer version.
inline constexpr const char* kHomepageUrl = "https://www.pagora.example/";

}  // namespace pagora
