// The frame loop: a fixed rate of fps update frames, measured against the
// high-resolution counter (or the wrapping millisecond tick without one).

#include "app/CGame.h"

#include "app/CLogFile.h"
#include "app/WindowRouting.h"
#include "platform/PngWriter.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t lostDeviceSleepMs = 50;
// Wake this long before the next frame is due, so that waking late on a busy
// machine does not delay it.
constexpr double wakeMarginMs = 2.0;

}

void CGame::run()
{
    CLogFile::writeSystemReport(collectSystemReport());
    writeStartupNotes();
    onDeviceReset();
    startClock();
    SDL_Event message{};
    bool quitTaken = false;
    while (!quitTaken) {
        if (pauseWhenInactive && !events->isInFront(window->handle())) {
            quitTaken = !events->waitEvent(message) || handleMessage(message);
            startClock();
        } else if (events->pollEvent(message)) {
            quitTaken = handleMessage(message);
        } else if (runIdleIteration()) {
            break;
        }
    }
    writeScreenshot();
}

void CGame::startClock()
{
    hasCounter = clock->counterFrequency(counterFrequency) && clock->counter(lastCounter);
    if (!hasCounter)
        lastTick = clock->tickCount();
}

double CGame::readOwedFrames()
{
    if (hasCounter) {
        int64_t counter = 0;
        clock->counter(counter);
        const double owed = static_cast<double>(counter - lastCounter) * fps / static_cast<double>(counterFrequency);
        lastCounter = counter;
        return owed;
    }
    const uint32_t tick = clock->tickCount();
    const uint32_t elapsed = tick - lastTick;
    lastTick = tick;
    return static_cast<double>(elapsed) * fps / 1000.0;
}

// True when the quit message was taken.
bool CGame::handleMessage(const SDL_Event& message)
{
    if (message.type == SDL_QUIT)
        return true;
    routeMessage(message);
    return false;
}

// True when the loop is to end after this iteration.
bool CGame::runIdleIteration()
{
    frameAccumulator += readOwedFrames();
    const bool displayAtFrameRate = static_cast<double>(graphics->displayRefresh) == fps;
    if (displayAtFrameRate || engineOptions.unpaced || frameAccumulator >= 1.0)
        runFrame();
    else
        giveProcessorBack();
    return quitRequested;
}

void CGame::runFrame()
{
    if (frameSkip) {
        while (frameAccumulator >= 1.0) {
            runUpdate();
            frameAccumulator -= 1.0;
        }
    } else {
        frameAccumulator = 0.0;
        runUpdate();
    }
    drawFrame();
}

void CGame::runUpdate()
{
    update();
    if (engineOptions.frameLimit > 0 && ++updatesRun >= engineOptions.frameLimit)
        quitRequested = true;
}

// Waits (woken early by any message) until shortly before the next frame is
// owed; whether a frame runs is still decided by the clock alone.
void CGame::giveProcessorBack()
{
    const double untilDueMs = (1.0 - frameAccumulator) * 1000.0 / fps;
    const double waitMs = std::floor(untilDueMs - wakeMarginMs);
    if (waitMs >= 1.0)
        events->idleUntilEvent(static_cast<uint32_t>(waitMs));
}

void CGame::drawFrame()
{
    switch (graphics->testCooperativeLevel()) {
    case DeviceStatus::lost:
        SDL_Delay(lostDeviceSleepMs);
        return;
    case DeviceStatus::needsReset:
        onDeviceLost();
        if (graphics->applyMode())
            onDeviceReset();
        return;
    case DeviceStatus::ready:
        render();
        graphics->present();
        return;
    }
}

void CGame::writeScreenshot()
{
    if (engineOptions.screenshotPath.empty())
        return;
    std::string error = "there is no GPU device";
    if (graphics->device) {
        std::vector<uint8_t> rgb(static_cast<size_t>(graphics->width) * static_cast<size_t>(graphics->height) * 3);
        graphics->readBackBuffer(rgb);
        if (platform::writeRgbPng(engineOptions.screenshotPath, graphics->width, graphics->height, rgb, error))
            return;
    }
    screenshotFailed = true;
    std::fprintf(stderr, "screenshot %s not written: %s\n", engineOptions.screenshotPath.c_str(), error.c_str());
}
