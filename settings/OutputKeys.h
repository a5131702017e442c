#pragma once
// The keys of [system.mqtt] and [[system.webhook]]: the monitor reads them from these tables and
// pagora-admin write-config refuses every other key, so that a new key is added here once.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/OutputSettings.h"

namespace pagora {

enum class OutputKeyType { Text, Number, Boolean, TextList, TextTable };

template <class Settings>
struct OutputKey {
    const char* name;
    OutputKeyType type;
    // The field of the key, the one that fits its type.
    std::string Settings::*text = nullptr;
    bool Settings::*flag = nullptr;
    int Settings::*number = nullptr;
    std::vector<std::string> Settings::*list = nullptr;
    std::vector<std::pair<std::string, std::string>> Settings::*pairs = nullptr;
    // Written only when set (a text not empty, a flag true): most installations never use it.
    bool writtenWhenSet = false;
};

// Read in this order, texts first, then the others (the first mistake is the one reported),
// and written in this order.
inline constexpr OutputKey<MqttSettings> kMqttKeys[] = {
    {.name = "host", .type = OutputKeyType::Text, .text = &MqttSettings::host},
    {.name = "port", .type = OutputKeyType::Number, .number = &MqttSettings::port},
    {.name = "tls", .type = OutputKeyType::Boolean, .flag = &MqttSettings::tls},
    {.name = "ca_file", .type = OutputKeyType::Text, .text = &MqttSettings::caFile},
    {.name = "user", .type = OutputKeyType::Text, .text = &MqttSettings::user},
    {.name = "password_file", .type = OutputKeyType::Text, .text = &MqttSettings::passwordFile},
    {.name = "topic_prefix", .type = OutputKeyType::Text, .text = &MqttSettings::topicPrefix},
    {.name = "client_id", .type = OutputKeyType::Text, .text = &MqttSettings::clientId},
    {.name = "role", .type = OutputKeyType::Text, .text = &MqttSettings::role},
    {.name = "primary_prefix", .type = OutputKeyType::Text, .text = &MqttSettings::primaryPrefix},
    {.name = "hmac_key_file",
     .type = OutputKeyType::Text,
     .text = &MqttSettings::hmacKeyFile,
     .writtenWhenSet = true},
};

inline constexpr OutputKey<WebhookOutputSettings> kWebhookKeys[] = {
    {.name = "url", .type = OutputKeyType::Text, .text = &WebhookOutputSettings::url},
    {.name = "events", .type = OutputKeyType::TextList, .list = &WebhookOutputSettings::events},
    {.name = "token_file", .type = OutputKeyType::Text, .text = &WebhookOutputSettings::tokenFile},
    {.name = "ca_file", .type = OutputKeyType::Text, .text = &WebhookOutputSettings::caFile},
    {.name = "headers", .type = OutputKeyType::TextTable, .pairs = &WebhookOutputSettings::headers},
    {.name = "attach_recording",
     .type = OutputKeyType::Boolean,
     .flag = &WebhookOutputSettings::attachRecording,
     .writtenWhenSet = true},
};

// Every key names the one field of its type, so that readers and writer need no second look.
template <class Settings, std::size_t N>
constexpr bool FieldsMatchTypes(const OutputKey<Settings> (&keys)[N]) {
    for (const OutputKey<Settings>& key : keys) {
        if ((key.type == OutputKeyType::Text) != (key.text != nullptr)) return false;
        if ((key.type == OutputKeyType::Boolean) != (key.flag != nullptr)) return false;
        if ((key.type == OutputKeyType::Number) != (key.number != nullptr)) return false;
        if ((key.type == OutputKeyType::TextList) != (key.list != nullptr)) return false;
        if ((key.type == OutputKeyType::TextTable) != (key.pairs != nullptr)) return false;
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
