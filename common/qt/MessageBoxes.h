#pragma once
// The message boxes of both windowed programs. On the window thread: a modal box without owner.
// From any other thread: handed to the window thread, and the caller either goes on at once
// (the monitor's worker must never wait for the window) or waits until the user confirmed it
// (the sender's run). Without a display (platform "offscreen", or no widget application): one
// UTF-8 line "caption: text" on standard error, returning as if confirmed.

#include <optional>
#include <string>

#include "common/MessageReporter.h"

namespace pagora {

class MessageBoxReporter final : public MessageReporter {
public:
    // What a caller off the window thread does once its box is handed over.
    enum class OffWindowThread { GoOn, WaitForConfirmation };
    // How line breaks become blanks on standard error.
    enum class LineBreaks { CrLfAsOne, EachCharacter };
    struct Style {
        OffWindowThread offWindowThread;
        LineBreaks lineBreaks;
    };
    static constexpr Style kMonitor{OffWindowThread::GoOn, LineBreaks::CrLfAsOne};
    static constexpr Style kSender{OffWindowThread::WaitForConfirmation, LineBreaks::EachCharacter};

    explicit MessageBoxReporter(Style style) : mStyle(style) {}

    // Texts are UTF-8.
    void Show(const std::string& caption, const std::string& text, MessageIcon icon) override;
    // A box without an icon (the sender's send form shows transport errors so).
    void ShowPlain(const std::string& caption, const std::string& text);

    // The standard-error form, without its line end.
    static std::string HeadlessLine(const std::string& caption, const std::string& text,
                                    LineBreaks breaks = LineBreaks::CrLfAsOne);
    // True when messages go to standard error rather than into boxes.
    static bool Headless();

    // While one of these lives on the window thread, boxes requested there are held and shown
    // when the last one ends: code that holds the capture lock must not run a nested event
    // loop, which could deliver queued calls that take the lock again.
    class Deferral {
    public:
        Deferral();
        ~Deferral();
        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;
    };

private:
    // No icon: a plain box.
    void Present(const std::string& caption, const std::string& text,
                 std::optional<MessageIcon> icon);

    Style mStyle;
};

}  // namespace pagora
