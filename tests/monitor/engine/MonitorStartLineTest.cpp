/*
 * Compares whole start lines with what MonitorStartLine builds from a device name, the loops and
 * the system settings. Each table row goes through the same loop, and the entire string must
 * match, so wording, order and punctuation count. Loop names go in as Windows-1252 and are
 * expected back as UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detector/Configuration.h"
#include "monitor/engine/StartSettings.h"

namespace pagora {
namespace {

std::vector<LoopEntry> Loops(const std::vector<std::string>& names) {
    std::vector<LoopEntry> loops;
    for (const std::string& name : names) {
        LoopEntry loop;
        loop.name = name;
        loops.push_back(loop);
    }
    return loops;
}

// The line an operator reads first in the journal: what the monitor listens to, for which loops,
// through which modems and where else it reports.
TEST(MonitorStartLineTest, NamesDeviceLoopsModemsAndOutputs) {
    // Left at its defaults: with no modem devices set, the line refers to 'com_port' of the alarm
    // plan, and with no outputs it ends in "nur SMS".
    SystemSettings plain;
    SystemSettings full;
    full.comDevices = {"/dev/serial/by-id/a", "/dev/serial/by-id/b"};
    full.outputs.mqtt.enabled = true;
    full.outputs.mqtt.host = "broker.lan";
    full.outputs.mqtt.port = 8883;
    full.outputs.mqtt.role = "standby";
    // Default webhooks are enough, since the line gives only their number.
    full.outputs.webhooks.resize(2);
    SystemSettings oneEach;
    oneEach.comDevices = {"/dev/ttyUSB0"};
    oneEach.outputs.webhooks.resize(1);
    struct Case {
        const char* name;
        std::vector<std::string> loops;  // Windows-1252
        const SystemSettings* system;
        std::string line;
    };
    // "S\xfc" and "d" are separate literals because a hex escape swallows each hex digit that
    // follows it, and "d" is one.
    const Case cases[] = {
        {"defaults",
         {"Nord"},
         &plain,
         "Monitor gestartet: Aufnahme vom Gerät 'default'; 1 Schleife: Nord; Modem am Port "
         "'com_port' des Alarmplans (/dev/ttyS…, com_device nicht gesetzt); Ausgaben: nur SMS"},
        {"everything set",
         {"Nord",
          "S\xfc"
          "d"},
         &full,
         "Monitor gestartet: Aufnahme vom Gerät 'default'; 2 Schleifen: Nord, Süd; Modems "
         "/dev/serial/by-id/a, /dev/serial/by-id/b; Ausgaben: MQTT an broker.lan:8883 als "
         "Zweitempfänger und 2 Webhooks"},
        {"one modem, one webhook, no loop",
         {},
         &oneEach,
         "Monitor gestartet: Aufnahme vom Gerät 'default'; 0 Schleifen; Modem /dev/ttyUSB0; "
         "Ausgaben: 1 Webhook"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MonitorStartLine("default", Loops(c.loops), *c.system), c.line);
    }
}

}  // namespace
}  // namespace pagora
