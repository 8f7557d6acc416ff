/*
 * Builds the game object on CGame: the constructor opens the keyed data archive, reads volumes and
 * flags from config.ini, and creates seven off-screen colour and depth targets. These targets
 * belong to the device, so onDeviceLost drops them when the device needs a reset, and
 * onDeviceReset rebuilds and clears them. Each reset also refetches the cached back-buffer
 * pointers, because CGraphics recreates its back buffer in applyMode.
 */
#include "app/CACTGame.h"

#include "platform/FilePaths.h"

CACTGame* theGame = nullptr;

namespace {

// Config stores volumes as percentages: 100 gives 1.0 and 50 gives 0.5.
float percentOf(int32_t value)
{
    return static_cast<float>(value) / 100.0f;
}

}

CACTGame::CACTGame() : CGame(gameTitle, false)
{
    openArchive();
    confirmExit = false;
    SDL_ShowCursor(fullScreen ? SDL_DISABLE : SDL_ENABLE);
    fps = 60.0;
    frameSkip = false;
    pauseWhenInactive = true;
    textures.fill(nullptr);
    fontTextures.fill(nullptr);
    musicVolume = percentOf(readConfigInt("Volume", "Music", 100));
    soundVolume = percentOf(readConfigInt("Volume", "Sound", 100));
    replayCheck = readConfigInt("System", "ReplayCheck", 0) != 0;
    createRenderTargets();
    fontUse = readConfigInt("Font", "Use", 0) != 0;
}

void CACTGame::openArchive()
{
    archive = std::make_unique<CArchive>();
    archive->setKey(CArchive::gameKey);
    const std::string path = baseDir + archivePath;
    // A failed open is only noted for the log; construction goes on with an unopened archive.
    if (!archive->open(platform::toFileSystemPath(path)))
        addStartupNote("archive " + path + " not opened: " + archive->lastError());
}

void CACTGame::createRenderTargets()
{
    for (int32_t i = 0; i < renderTargetSlots; ++i) {
        renderTargets[i] = std::make_unique<platform::ColorTarget>(renderTargetWidth, renderTargetHeight);
        depthSurfaces[i] = std::make_unique<platform::DepthTarget>(renderTargetWidth, renderTargetHeight, CGraphics::d16);
    }
    fetchBackBuffer();
}

void CACTGame::fetchBackBuffer()
{
    // These raw pointers go stale whenever applyMode replaces the back buffer, so onDeviceReset
    // fetches them again.
    backBuffer = graphics->backBuffer.get();
    backDepth = graphics->backDepth.get();
}

void CACTGame::setRenderTarget(int32_t index)
{
    graphics->setRenderTarget(*renderTargets[index], *depthSurfaces[index]);
}

void CACTGame::setBackBuffer()
{
    graphics->setRenderTarget(*backBuffer, *backDepth);
}

void CACTGame::clearRenderTargets()
{
    // Only targets 0 and 1 are cleared; the back buffer is then bound again for normal drawing.
    for (int32_t i = 0; i < clearedTrailTargets; ++i) {
        setRenderTarget(i);
        graphics->clear(opaqueBlack);
    }
    setBackBuffer();
}

void CACTGame::onDeviceLost()
{
    // Unless the device is in needsReset, as in a mode switch on a working device, the targets are
    // kept.
    if (graphics->testCooperativeLevel() != DeviceStatus::needsReset)
        return;
    for (auto& target : renderTargets)
        target.reset();
    for (auto& depth : depthSurfaces)
        depth.reset();
}

void CACTGame::onDeviceReset()
{
    // An empty first slot marks targets that onDeviceLost released, so targets that are still
    // alive are not rebuilt.
    if (!renderTargets[0]) {
        createRenderTargets();
        // New targets hold undefined pixels, which the trails would feed back.
        clearRenderTargets();
    }
    fetchBackBuffer();
}
