#pragma once
// The reusable frame of the game: window, GPU device, timing, the frame loop
// and the window procedure. Input joins when its subsystem exists. Menu bars
// have no counterpart on SDL, so hasMenu is kept but no menu is shown.

#include "app/CGraphics.h"
#include "app/CommandLine.h"
#include "data/CRandMT.h"
#include "platform/Clock.h"
#include "platform/EventSource.h"
#include "platform/SdlVideo.h"
#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class WindowMessage { destroy, paint, close, command, other };

class CGame {
public:
    static constexpr uint32_t opaqueBlack = 0xFF000000u;
    static constexpr uint32_t rngSeedWords[] = {0x123, 0x234, 0x345, 0x456};

    // Throws std::runtime_error when no display, window or GPU device can be
    // had, std::invalid_argument for a bad engine option.
    CGame(const std::string& title, bool hasMenu);
    virtual ~CGame();
    CGame(const CGame&) = delete;
    CGame& operator=(const CGame&) = delete;

    virtual intptr_t windowProc(WindowMessage message, uintptr_t wParam, intptr_t lParam);
    virtual void update() {}
    virtual void render() {}
    virtual void clearRenderTargets() {}
    virtual void onDeviceLost() {}
    virtual void onDeviceReset() {}

    void run();
    void drawFrame();
    void clipCursorToWindow(bool on);
    // The integer of [section] key in config.ini; a missing or rejected value
    // gives defaultValue and a note in the log.
    int32_t readConfigInt(const char* section, const char* key, int32_t defaultValue);
    // Notes written to the log after the system report (which truncates it).
    void addStartupNote(const std::string& note);

    // True when run() was asked for a screenshot and could not write it.
    bool screenshotMissing() const { return screenshotFailed; }

    // The loop's clock and event source; SDL's unless replaced before run().
    void useClock(platform::Clock& replacement) { clock = &replacement; }
    void useEventSource(platform::EventSource& replacement) { events = &replacement; }

private:
    platform::SdlVideo video;
    EngineOptions engineOptions;

public:
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<CGraphics> graphics;
    int64_t lastCounter = 0;
    uint32_t lastTick = 0;
    double frameAccumulator = 0.0;
    bool menuShown = false;
    bool hasMenu;
    bool confirmExit = true;
    int32_t windowWidth = 800;
    int32_t windowHeight = 600;
    int32_t fullWidth = 800;
    int32_t fullHeight = 600;
    int32_t refreshRate = 60;
    bool fullScreen = false;
    double fps = 60.0;
    bool frameSkip = true;
    bool pauseWhenInactive = true;
    bool quitRequested = false;
    std::string baseDir;
    std::string title;
    std::unique_ptr<CRandMT> rng;

private:
    void createWindow();
    void createGraphics();
    void switchToFullScreen();
    void writeStartupNotes();

    void startClock();
    double readOwedFrames();
    bool handleMessage(const SDL_Event& event);
    bool runIdleIteration();
    void runFrame();
    void runUpdate();
    void giveProcessorBack();
    void destroyWindow();
    void writeScreenshot();

    platform::Clock* clock;
    platform::EventSource* events;
    bool hasCounter = false;
    int64_t counterFrequency = 0;
    int64_t updatesRun = 0;
    bool screenshotFailed = false;
    std::vector<std::string> startupNotes;
};
