/*
 * Builds the display around the given outputs and hands over the wrapped outputs and the server
 * together, only once the server has started.
 */
#include "monitor/display/StationDisplay.h"

namespace pagora {

StationDisplay StartStationDisplay(const SystemSettings& settings,
                                   std::shared_ptr<AlarmOutputs> outputs) {
    StationDisplay display;
    // Set before the first early return: every exit below that starts no server still gives the
    // caller working outputs.
    display.outputs = outputs;
    if (settings.display.listen.empty()) return display;
    DisplayServer::Options options;
    if (!DisplayServerOptions(settings.display, options, display.problem)) return display;
    auto shown = std::make_shared<DisplayOutputs>(
        outputs, DisplayState(settings.display.alarmMinutes, settings.replies.incidentSeconds,
                              settings.expectedAlarms));
    auto server = std::make_unique<DisplayServer>(shown, options);
    if (!server->Start(display.problem)) return display;
    // Only an IPv6 host contains a colon; a URL needs it in brackets, ::1 as [::1], to keep its
    // colons apart from the port's.
    const bool v6 = options.host.find(':') != std::string::npos;
    display.address = "http://" + (v6 ? "[" + options.host + "]" : options.host) + ":" +
                      std::to_string(server->Port()) + "/";
    display.outputs = shown;
    display.server = std::move(server);
    return display;
}

}  // namespace pagora
