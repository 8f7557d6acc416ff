// The sorvane executable: builds the one game object, prepares the render
// targets, runs the frame loop and destroys the game object.

#include "app/CACTGame.h"
#include "app/CommandLine.h"
#include "platform/ProcessArguments.h"

#include <SDL.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

constexpr int exitNoDevice = 1;
constexpr int exitBadOption = 2;
constexpr int exitNoScreenshot = 3;

void reportNoDevice(const char* why)
{
    std::fprintf(stderr, "sorvane: cannot start: %s\n", why);
    // Shown only where a display exists; without one SDL refuses at once.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, CACTGame::gameTitle, why, nullptr);
}

}

int main(int argc, char** argv)
{
    platform::setProcessArguments(argc, argv);
    std::unique_ptr<CACTGame> game;
    try {
        game = std::make_unique<CACTGame>();
    } catch (const std::runtime_error& error) {
        reportNoDevice(error.what());
        return exitNoDevice;
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "sorvane: %s\nengine options:\n%s", error.what(), engineOptionsUsage);
        return exitBadOption;
    }
    theGame = game.get();
    game->clearRenderTargets();
    game->run();
    theGame = nullptr;
    return game->screenshotMissing() ? exitNoScreenshot : 0;
}
