/*
 * Shows an SDL message box with OK, or with OK and Cancel, and reports whether OK was picked.
 */
#include "platform/MessageBox.h"

#include <cstdio>

namespace platform {

namespace {
constexpr int okButton = 1;
constexpr int cancelButton = 0;
}

bool showMessageBox(SDL_Window* owner, const std::string& text, const std::string& caption,
                    MessageBoxButtons buttons)
{
    const SDL_MessageBoxButtonData buttonData[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, okButton, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, cancelButton, "Cancel"},
    };
    // A plain OK box uses only the first entry of buttonData.
    const int buttonCount = buttons == MessageBoxButtons::okCancel ? 2 : 1;
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, owner, caption.c_str(), text.c_str(),
                                 buttonCount, buttonData, nullptr};
    int chosen = okButton;
    // Any answer other than the OK button, such as Cancel or Escape, returns false.
    if (SDL_ShowMessageBox(&box, &chosen) != 0) {
        std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
        return true;
    }
    return chosen == okButton;
}

}
