/*
 * Sets up the engine frame. The constructor reads the engine options and config.ini, creates the
 * window, registers it for message routing, and creates the GPU device. It then enters full screen
 * if asked and seeds the random generator with fixed words. Problems during startup become notes
 * that go to stderr at once and are held until writeStartupNotes puts them in the log. windowProc
 * turns routed messages into quitting, redrawing and closing, and a close can first require
 * confirmation.
 */
#include "app/CGame.h"

#include "app/Accelerators.h"
#include "app/CLogFile.h"
#include "app/WindowRouting.h"
#include "platform/FilePaths.h"
#include "platform/MessageBox.h"
#include "platform/PrivateProfile.h"
#include "platform/ProcessArguments.h"

#include <cstdio>
#include <stdexcept>

namespace {

platform::SdlClock sdlClock;
platform::SdlEventSource sdlEvents;

std::string chosenBaseDir(const EngineOptions& options)
{
    // An empty base-directory option means the executable's folder; a given one gets a trailing
    // separator so file names can be appended directly.
    if (options.baseDir.empty())
        return platform::executableDirectory();
    return platform::withTrailingSeparator(options.baseDir);
}

}

CGame::CGame(const std::string& title, bool hasMenu)
    : engineOptions(parseEngineOptions(platform::processArguments())), hasMenu(hasMenu), title(title),
      clock(&sdlClock), events(&sdlEvents)
{
    baseDir = chosenBaseDir(engineOptions);
    fullScreen = readConfigInt("Screen", "Full", 0) != 0;
    parseCommandLine(platform::processArguments(), {windowWidth, windowHeight, fullWidth, fullHeight, refreshRate,
                                                    fullScreen, confirmExit});
    createWindow();
    // Registration keys on the window's id, so it must follow createWindow; the destructor removes
    // it.
    registerWindow(window->id(), *this);
    createGraphics();
    // Full screen is entered only once the device exists, because switching calls applyMode and
    // the reset hooks on it.
    if (fullScreen)
        switchToFullScreen();
    frameAccumulator = 0.0;
    lastCounter = 0;
    lastTick = 0;
    rng = std::make_unique<CRandMT>();
    // A fixed seed array, so the generator starts from the same state on every run.
    rng->seedByArray(rngSeedWords, std::size(rngSeedWords));
}

CGame::~CGame()
{
    if (window)
        unregisterWindow(window->id());
}

void CGame::createWindow()
{
    const platform::Size screen = platform::screenSize();
    window = std::make_unique<platform::Window>(title, platform::centredOrigin(screen.width, windowWidth),
                                                platform::centredOrigin(screen.height, windowHeight), windowWidth,
                                                windowHeight);
    window->setIcon(baseDir + "game.ico");
}

void CGame::createGraphics()
{
    graphics = std::make_unique<CGraphics>(*window);
    if (!graphics->device)
        throw std::runtime_error("no OpenGL 3.3 core device can be created: " + graphics->lastError());
    if (engineOptions.unpaced)
        graphics->setPresentInterval(0);
    graphics->clear(opaqueBlack);
    graphics->present();
}

// While the CGame constructor runs, these calls reach CGame's own slots.
void CGame::switchToFullScreen()
{
    graphics->width = fullWidth;
    graphics->height = fullHeight;
    graphics->displayRefresh = refreshRate;
    graphics->fullScreen = true;
    onDeviceLost();
    if (graphics->applyMode())
        onDeviceReset();
}

int32_t CGame::readConfigInt(const char* section, const char* key, int32_t defaultValue)
{
    uint8_t bytes[4];
    const auto status = platform::readProfileStruct(baseDir + "config.ini", section, key, bytes);
    if (status != platform::ProfileReadStatus::ok) {
        addStartupNote("config.ini [" + std::string(section) + "] " + key + " not used (" +
                       platform::describeProfileStatus(status) + "); using " + std::to_string(defaultValue));
        return defaultValue;
    }
    // The four bytes are assembled little-endian: 0x2C 0x01 0x00 0x00 gives 300, and a set top bit
    // in byte 3 gives a negative value after the cast.
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

void CGame::addStartupNote(const std::string& note)
{
    // Notes are printed immediately so they appear even without a log. They are also kept, because
    // the system report opens the log with truncation and would erase earlier lines.
    std::fprintf(stderr, "%s\n", note.c_str());
    startupNotes.push_back(note);
}

void CGame::writeStartupNotes()
{
    for (const std::string& note : startupNotes)
        CLogFile::logLine(note);
    // Clearing the notes keeps a second call from writing them twice.
    startupNotes.clear();
}

intptr_t CGame::windowProc(WindowMessage message, uintptr_t wParam, intptr_t)
{
    switch (message) {
    case WindowMessage::destroy:
        // Posting quit is what ends the run loop once the window is destroyed.
        events->postQuit();
        return 0;
    case WindowMessage::paint:
        drawFrame();
        return 0;
    case WindowMessage::close:
        // Without confirmExit the window closes at once; otherwise it closes only when the
        // OK/Cancel dialog, which asks whether to quit, is accepted.
        if (!confirmExit || platform::showMessageBox(window->handle(), "終了してもよろしいですか？", "終了確認",
                                                     platform::MessageBoxButtons::okCancel))
            destroyWindow();
        return 0;
    case WindowMessage::command:
        // Only the low 16 bits of wParam carry the command id. commandClose is handled as a close,
        // so it also goes through the confirmation.
        if ((wParam & 0xFFFF) == commandClose)
            windowProc(WindowMessage::close, 0, 0);
        return 0;
    case WindowMessage::other:
        return 0;
    }
    return 0;
}

void CGame::destroyWindow()
{
    // Marking the window destroyed before sending destroy makes repeated close requests do
    // nothing, so quit is posted once.
    if (window->destroyed())
        return;
    window->markDestroyed();
    windowProc(WindowMessage::destroy, 0, 0);
}

void CGame::clipCursorToWindow(bool on)
{
    // Clipping uses the window's client size, not the full-screen size.
    window->clipCursor(on, {windowWidth, windowHeight});
}
