#pragma once
// The keys of [system.mqtt] and [[system.webhook]]: the monitor reads them from these tables and
// pagora-admin write-config refuses every other key, so that a new key is added here once.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings/OutputSettings.h"

namespace pagora {

enum class OutputKeyType { Text, Number, Boolean, TextList, TextTable };

template <class Settings>
struct OutputKey {
    const char* name;
    OutputKeyType type;
    std::string Settings::*text = nullptr;  // the field of a text key
    bool Settings::*flag = nullptr;         // the field of a boolean key
};

// The texts are read in this order, then the others (the first mistake is the one reported).
inline constexpr OutputKey<MqttSettings> kMqttKeys[] = {
    {"host", OutputKeyType::Text, &MqttSettings::host},
    {"port", OutputKeyType::Number},
    {"tls", OutputKeyType::Boolean, nullptr, &MqttSettings::tls},
    {"ca_file", OutputKeyType::Text, &MqttSettings::caFile},
    {"user", OutputKeyType::Text, &MqttSettings::user},
    {"password_file", OutputKeyType::Text, &MqttSettings::passwordFile},
    {"topic_prefix", OutputKeyType::Text, &MqttSettings::topicPrefix},
    {"client_id", OutputKeyType::Text, &MqttSettings::clientId},
    {"role", OutputKeyType::Text, &MqttSettings::role},
    {"primary_prefix", OutputKeyType::Text, &MqttSettings::primaryPrefix},
    {"hmac_key_file", OutputKeyType::Text, &MqttSettings::hmacKeyFile},
};

inline constexpr OutputKey<WebhookOutputSettings> kWebhookKeys[] = {
    {"url", OutputKeyType::Text, &WebhookOutputSettings::url},
    {"events", OutputKeyType::TextList},
    {"headers", OutputKeyType::TextTable},
    {"token_file", OutputKeyType::Text, &WebhookOutputSettings::tokenFile},
    {"ca_file", OutputKeyType::Text, &WebhookOutputSettings::caFile},
    {"attach_recording", OutputKeyType::Boolean, nullptr, &WebhookOutputSettings::attachRecording},
};

// Every text key names its field and every boolean key its flag, so that the readers need no
// second look at the type.
template <class Settings, std::size_t N>
constexpr bool FieldsMatchTypes(const OutputKey<Settings> (&keys)[N]) {
    for (const OutputKey<Settings>& key : keys) {
        if ((key.type == OutputKeyType::Text) != (key.text != nullptr)) return false;
        if ((key.type == OutputKeyType::Boolean) != (key.flag != nullptr)) return false;
    }
    return true;
}
static_assert(FieldsMatchTypes(kMqttKeys));
static_assert(FieldsMatchTypes(kWebhookKeys));

// The names of a key table, for the check of unknown keys.
template <class Settings, std::size_t N>
std::vector<std::string_view> OutputKeyNames(const OutputKey<Settings> (&keys)[N]) {
    std::vector<std::string_view> names;
    for (const OutputKey<Settings>& key : keys) names.emplace_back(key.name);
    return names;
}

}  // namespace pagora
