#pragma once
// The text of the alarm list: newest entry on top, each on a line of its own between two
// blanks, the whole text at most 4999 characters; when an entry would not fit, the older
// entries are dropped all at once.

#include <string>
#include <string_view>

namespace pagora {

class LogPaneText {
public:
    static constexpr std::size_t kCapacity = 4999;       // characters, separators included
    static constexpr std::size_t kRoom = kCapacity - 4;  // text + entry beyond this: start over

    LogPaneText() { mText.reserve(kCapacity); }

    // An entry longer than kRoom is cut to kRoom characters.
    void Append(std::string_view entry);
    const std::string& Text() const { return mText; }

private:
    std::string mText;
};

}  // namespace pagora
