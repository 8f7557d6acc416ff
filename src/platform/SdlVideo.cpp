#include "platform/SdlVideo.h"

#include <SDL.h>

#include <stdexcept>
#include <string>

namespace platform {

SdlVideo::SdlVideo()
{
    // Closing the window goes through the game's close handling, which
    // decides whether the game ends.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("no display can be opened: ") + SDL_GetError());
}

SdlVideo::~SdlVideo()
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

}
