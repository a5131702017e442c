#pragma once
// How the platform shows a message the user must see: a modal box on the window thread, or a
// line on standard error when there is no display. Texts are UTF-8 here; callers convert
// Windows-1252 names first.

#include <string>

namespace pagora {

enum class MessageIcon { Warning, Error, Information };

class MessageReporter {
public:
    virtual ~MessageReporter() = default;
    // Blocks until the user has confirmed the message (returns at once without a display).
    virtual void Show(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
};

// For reading a file whose problems the caller reports in its own words.
class SilentReporter final : public MessageReporter {
public:
    void Show(const std::string&, const std::string&, MessageIcon) override {}
};

}  // namespace pagora
