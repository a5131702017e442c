#pragma once
// Checks of the main window after start-up that hold whatever the sound card: every control at
// its place with its id and text, the hidden ones hidden.

namespace pagora {
class MainDialog;
}

namespace pagora::test {

void ExpectStartedMainWindowLayout(const MainDialog& window);

}  // namespace pagora::test
