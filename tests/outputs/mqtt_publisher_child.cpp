// A monitor's MQTT side in a process of its own, so that a test can kill it without warning:
// connects, publishes its status and one alarm, then waits to be killed.
//   mqtt_publisher_child <port> <topic prefix> <client id>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "outputs/MqttPublisher.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    pagora::MqttSettings settings;
    settings.host = "127.0.0.1";
    settings.port = std::stoi(argv[1]);
    settings.topicPrefix = argv[2];
    settings.clientId = argv[3];
    settings.reconnectMinMs = 100;
    pagora::MqttCallbacks callbacks;
    callbacks.journal = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    pagora::MqttPublisher publisher(settings, callbacks);
    publisher.PublishAlarm({"Nord", pagora::WallClock::now(), pagora::HostName()});
    while (true) pause();
}
