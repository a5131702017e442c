#pragma once
// The monitor's message boxes. On the window thread: a modal box without owner. From any
// other thread: handed to the window thread, and the caller goes on at once (a worker must
// never wait for the window). Without a display (platform "offscreen", or no application
// yet): one line "caption: text" on standard error, returning as if confirmed.

#include <string>

#include "common/MessageReporter.h"

namespace pagora {

class WindowMessageReporter final : public MessageReporter {
public:
    void Show(const std::string& caption, const std::string& text, MessageIcon icon) override;

    // The standard-error form: line breaks become blanks.
    static std::string HeadlessLine(const std::string& caption, const std::string& text);
    // True when messages go to standard error rather than into boxes.
    static bool Headless();

    // While one of these lives on the window thread, boxes requested there are held and shown
    // when the last one ends: code that holds the capture lock must not run a nested event
    // loop, which could deliver posted commands that take the lock again.
    class Deferral {
    public:
        Deferral();
        ~Deferral();
        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;
    };
};

}  // namespace pagora
