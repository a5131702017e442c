/*
 * Turns the [system.display] table into DisplaySettings and back into text, and tells whether a
 * minute of the day lies in a stay-on span. ParseDisplaySettings fills a local copy, checks it
 * with the helpers here and hands it over only when all checks pass; the first fault found is
 * returned with its place in the source. FormatDisplaySettings writes the same keys, so its text
 * can be parsed again. Between the two, times are plain minutes since midnight.
 */
#include "settings/DisplaySettings.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "settings/DisplaySettingsToml.h"
#include "settings/SettingsToml.h"

namespace pagora {

namespace {

const std::string kTable = "[system.display]";

bool Loopback(const std::string& host) {
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    // Only this spelling of the IPv6 loopback counts; a longer one such as "0:0:0:0:0:0:0:1" is
    // treated as reachable from elsewhere and so needs the token file.
    return host == "::1";
}

// inet_pton parses and looks up no names, so "localhost" is refused.
bool NumericAddress(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// "19:00" into minutes since midnight; -1 when it is no time of day.
int MinuteOfDay(const std::string& text) {
    // The length test comes first because the fixed positions below rely on it. Both digits of the
    // hour are required: "7:00" is refused, "07:00" gives 420.
    if (text.size() != 5 || text[2] != ':') return -1;
    for (int i : {0, 1, 3, 4}) {
        if (text[i] < '0' || text[i] > '9') return -1;
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (hours > 23 || minutes > 59) return -1;
    return hours * 60 + minutes;
}

// The inverse of MinuteOfDay for 0 to 1439: 1140 gives "19:00", 5 gives "00:05".
std::string Clock(int minute) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
    return text;
}

// An absent key is no problem and leaves out at its default; only a value of another type is
// reported.
std::optional<SettingProblem> ReadText(const toml::table& table, const char* key,
                                       std::string& out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (!node->is_string()) {
        return SettingProblem{node->source(), "'" + std::string(key) + "' in " + kTable +
                                                  " muss ein Text in Anführungszeichen sein."};
    }
    out = node->as_string()->get();
    return std::nullopt;
}

}  // namespace

ListenAddress ParseListenAddress(const std::string& listen) {
    ListenAddress address;
    // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080", while "::1:8080" leaves "::1" without brackets and is
    // refused below.
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon + 1 >= listen.size()) return address;
    std::string host = listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return address;  // an IPv6 address needs its brackets
    }
    if (!NumericAddress(host)) return address;
    const std::string digits = listen.substr(colon + 1);
    // Five digits at most keep the value within int for atoi; the range test below then drops
    // 65536 to 99999.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return address;
    }
    const int port = std::atoi(digits.c_str());
    if (port < 1 || port > 65535) return address;
    // Filled in only after the last check, so each early return above leaves port at 0, the sign
    // of failure that ParseDisplaySettings tests.
    address.host = host;
    address.port = port;
    address.loopback = Loopback(host);
    return address;
}

bool InDailySpans(const std::vector<DailySpan>& spans, int minute) {
    for (const DailySpan& span : spans) {
        // The start belongs to the span, the end does not. A span over midnight needs either half:
        // 22:00-02:00 is 1320 to 120, so minute 60 is inside by the second test and minute 120 is
        // outside.
        const bool inside = span.fromMinute <= span.toMinute
                                ? minute >= span.fromMinute && minute < span.toMinute
                                : minute >= span.fromMinute || minute < span.toMinute;
        if (inside) return true;
    }
    return false;
}

std::optional<SettingProblem> ParseDisplaySettings(const toml::node& node,
                                                   DisplaySettings& settings) {
    const toml::table* table = node.as_table();
    if (table == nullptr) return SettingProblem{node.source(), kTable + " muss eine Tabelle sein."};
    // Starts from the defaults, so a key missing from the table gets its default and not the value
    // settings held before.
    DisplaySettings read;
    for (const auto& [key, field] :
         {std::pair{"listen", &read.listen}, std::pair{"token_file", &read.tokenFile},
          std::pair{"display_on", &read.displayOn}, std::pair{"display_off", &read.displayOff}}) {
        if (auto problem = ReadText(*table, key, *field)) return problem;
    }
    if (!read.listen.empty()) {
        const ListenAddress address = ParseListenAddress(read.listen);
        // A non-empty listen can only have come from the table, so the lookups of its node for the
        // source position find it.
        if (address.port == 0) {
            return SettingProblem{
                table->get("listen")->source(),
                "'listen' in " + kTable +
                    " muss Adresse und Port nennen, etwa "
                    "\"127.0.0.1:8080\" (IPv6 in eckigen Klammern: \"[::1]:8080\")."};
        }
        // A page reachable from elsewhere shows members' names: only with the token.
        if (!address.loopback && read.tokenFile.empty()) {
            return SettingProblem{table->get("listen")->source(),
                                  "'listen' in " + kTable + " nennt " + address.host +
                                      ", das von anderen Rechnern erreichbar ist: bitte "
                                      "'token_file' mit dem Zugangsschlüssel eintragen "
                                      "(Datei 0600 oder 0640)."};
        }
    }
    for (const auto& [key, value] :
         {std::pair{"token_file", read.tokenFile}, std::pair{"display_on", read.displayOn},
          std::pair{"display_off", read.displayOff}}) {
        // Empty means not set and passes.
        if (!value.empty() && value.front() != '/') {
            return SettingProblem{
                table->get(key)->source(),
                "'" + std::string(key) + "' in " + kTable + " muss ein absoluter Pfad sein."};
        }
    }
    if (const toml::node* minutes = table->get("alarm_minutes")) {
        const std::optional<std::int64_t> value = minutes->value<std::int64_t>();
        // The type is tested as well because value() may convert, for example a float 30.0 to 30.
        // The upper limit of 1440 minutes is one day and keeps the cast to int exact.
        if (!minutes->is_integer() || !value || *value < 1 || *value > 1440) {
            return SettingProblem{minutes->source(), "'alarm_minutes' in " + kTable +
                                                         " muss eine ganze Zahl von 1 bis 1440 "
                                                         "sein (Minuten)."};
        }
        read.alarmMinutes = static_cast<int>(*value);
    }
    if (const toml::node* stay = table->get("stay_on")) {
        const toml::array* spans = stay->as_array();
        const std::string wrong = "'stay_on' in " + kTable +
                                  " muss eine Liste von Zeitspannen sein, etwa "
                                  "[\"19:00-23:30\"].";
        if (spans == nullptr) return SettingProblem{stay->source(), wrong};
        for (const toml::node& entry : *spans) {
            // An entry that is no string becomes an empty text and fails the length test below
            // like any malformed span.
            const std::string text = entry.is_string() ? entry.as_string()->get() : "";
            const int from =
                text.size() == 11 && text[5] == '-' ? MinuteOfDay(text.substr(0, 5)) : -1;
            // "19:00-23:30" has 11 characters with the dash at 5, so the second time starts at 6;
            // the result is 1140 and 1410.
            const int to = from >= 0 ? MinuteOfDay(text.substr(6)) : -1;
            // Equal times are refused, as InDailySpans would find no minute inside such a span.
            if (from < 0 || to < 0 || from == to) return SettingProblem{entry.source(), wrong};
            read.stayOn.push_back({from, to});
        }
    }
    // The only write to the caller's settings; after any problem above they are unchanged.
    settings = read;
    return std::nullopt;
}

std::string FormatDisplaySettings(const DisplaySettings& settings) {
    // Settings equal to the defaults need no table, since parsing without these keys gives the
    // same values.
    if (settings == DisplaySettings{}) return {};
    std::string text = "\n" + kTable + "\n";
    if (!settings.listen.empty()) text += "listen = " + TomlQuoted(settings.listen) + "\n";
    if (!settings.tokenFile.empty())
        text += "token_file = " + TomlQuoted(settings.tokenFile) + "\n";
    // Written even at its default of 30, unlike the texts and spans, which are left out when
    // empty.
    text += "alarm_minutes = " + std::to_string(settings.alarmMinutes) + "\n";
    if (!settings.displayOn.empty())
        text += "display_on = " + TomlQuoted(settings.displayOn) + "\n";
    if (!settings.displayOff.empty()) {
        text += "display_off = " + TomlQuoted(settings.displayOff) + "\n";
    }
    if (!settings.stayOn.empty()) {
        text += "stay_on = [";
        for (std::size_t i = 0; i < settings.stayOn.size(); ++i) {
            // The separator goes before each span but the first, giving for example
            // ["19:00-23:30", "22:00-02:00"].
            text += (i > 0 ? ", " : "") + TomlQuoted(Clock(settings.stayOn[i].fromMinute) + "-" +
                                                     Clock(settings.stayOn[i].toMinute));
        }
        text += "]\n";
    }
    return text;
}

}  // namespace pagora
