#pragma once
// The texts of the re-alarm and of the summary, each within one SMS.
//   "NACHALARMIERUNG der Schleife: Nord - 04.01.2027 14:02:10 (bisher 3 von 6 Kräften, AGT 1 von
//   4)" "Rückmeldungen Nord: 3 komme (AGT 1, MA 0), 1 später, 2 nein, 5 offen"
// The re-alarm names the moment of its loop's alarm, written as the alarm SMS writes it, and
// after the head count the functions that fall short; a rule without a head count says
// "(bisher 3 Kräfte, AGT 1 von 4)". The summary names the functions of which someone comes and
// those the loop's rule asks for; it has no parentheses when there are none. Too long a text
// loses the end of the loop's name first, then the last functions.
// The texts are UTF-8, as everything in this folder; where the monitor hands them to the
// sender they become the plan's Windows-1252 (Utf8ToCp1252 of common/Cp1252.h), as the loop
// names do.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "replies/IncidentTally.h"
#include "replies/LocalDateTime.h"

namespace pagora {

// One SMS in the GSM 7-bit alphabet.
inline constexpr int kSmsSeptets = 160;

// Septets the text takes once converted to Windows-1252 and sent in the 7-bit alphabet (the
// characters of its extension table count two). A text without a Windows-1252 form goes on as
// its bytes: each byte is counted two then, never too few.
int GsmSeptets(std::string_view utf8);

struct FunctionShortfall {
    std::string function;
    int coming = 0;
    int minimum = 0;
};

std::string BuildReAlarmText(const std::string& loop, const CivilDateTime& loopAlarm, int coming,
                             int minResponders, const std::vector<FunctionShortfall>& shortfalls);

std::string BuildSummaryText(const std::string& loop, const TallyCounts& counts,
                             const std::map<std::string, int>& minFunctions);

}  // namespace pagora
