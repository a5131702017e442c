/*
 * Puts each entry on top of the text and keeps the result within kCapacity.
 */
#include "monitor/app/LogPaneText.h"

namespace pagora {

void LogPaneText::Append(std::string_view entry) {
    if (entry.size() > kRoom) entry = entry.substr(0, kRoom);
    // Text 4000 plus entry 996 makes 4996, above 4995, so the old text goes.
    if (mText.size() + entry.size() > kRoom) mText.clear();
    std::string head;
    head.reserve(entry.size() + 4);
    head.append("\r\n ").append(entry).append(" ");
    mText.insert(0, head);
}

}  // namespace pagora
