#pragma once
// Message boxes of the sender. They may be raised from the dispatch worker: the box is handed
// to the window thread and the caller waits for it to be confirmed. Without a display (Qt
// platform "offscreen", or no QApplication at all) the box is one UTF-8 line "caption: text"
// on standard error, line breaks as blanks, and counts as confirmed at once.

#include <string>

#include "common/MessageReporter.h"

namespace pagora {

// Texts are UTF-8.
void ShowSenderMessage(const std::string& caption, const std::string& text,
                       MessageIcon icon = MessageIcon::Error);

// A box without an icon, for the send form's transport errors.
void ShowSenderPlainMessage(const std::string& caption, const std::string& text);

// The same behind the shared reporter seam.
class SenderMessageReporter : public MessageReporter {
public:
    void Show(const std::string& caption, const std::string& text, MessageIcon icon) override {
        ShowSenderMessage(caption, text, icon);
    }
};

}  // namespace pagora
