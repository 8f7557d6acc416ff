/*
 * Drives CGame's frame loop with a ScriptedClock and ScriptedEvents, and counts its calls through
 * CountingGame. The clock reads 1000 counts per frame at 60 frames a second. Once its readings run
 * out, the events return quit, so each test's readings bound how long the loop runs. Tests set
 * frameSkip and the display refresh rate before run(). They then check updates, draws, the
 * leftover frameAccumulator, the window's state and the waits the loop asked for.
 */
#include "app/CGame.h"

#include "GameFixture.h"
#include "ScriptedPlatform.h"

#include <memory>

namespace {

// One frame is 1000 counts, which is 1/60 s at the clock's frequency of 60000.
constexpr int64_t frame = ScriptedClock::countsPerFrame;

class CountingGame : public CGame {
public:
    CountingGame() : CGame("loop test", false) {}

    void update() override
    {
        ++updates;
        // With the default of 0 this never fires, because updates is at least 1 here.
        if (updates == quitOnUpdate)
            quitRequested = true;
    }
    void render() override { ++draws; }

    int updates = 0;
    int draws = 0;
    int quitOnUpdate = 0;
};

class FrameLoop : public GameFixture {
protected:
    void runWith(ScriptedClock& clock, ScriptedEvents& events)
    {
        game->useClock(clock);
        game->useEventSource(events);
        game->run();
    }

    // The offscreen display reports no refresh rate; tests choose one.
    void setDisplayRefresh(int32_t hz) { game->graphics->displayRefresh = hz; }

    std::unique_ptr<CountingGame> game = std::make_unique<CountingGame>();
};

TEST_F(FrameLoop, FrameSkipRunsEveryOwedUpdateAndKeepsTheRest)
{
    setDisplayRefresh(0);
    // The 2.5 frames owed at the second reading give two updates and one draw, leaving half a
    // frame.
    ScriptedClock clock({0, frame * 5 / 2});
    ScriptedEvents events(clock);
    runWith(clock, events);
    EXPECT_EQ(game->updates, 2);
    EXPECT_EQ(game->draws, 1);
    EXPECT_DOUBLE_EQ(game->frameAccumulator, 0.5);
}

TEST_F(FrameLoop, WithoutFrameSkipOwedTimeBeyondOneFrameIsDropped)
{
    game->frameSkip = false;
    setDisplayRefresh(0);
    // At 2.5 frames one update runs and the owed time beyond it is dropped; the half frame up to
    // the third reading is what remains.
    ScriptedClock clock({0, frame * 5 / 2, frame * 3});
    ScriptedEvents events(clock);
    runWith(clock, events);
    EXPECT_EQ(game->updates, 1);
    EXPECT_EQ(game->draws, 1);
    EXPECT_DOUBLE_EQ(game->frameAccumulator, 0.5);
}

TEST_F(FrameLoop, At75HzNeverMoreThanOneUpdatePerDrawnFrameNorMoreThan60ASecond)
{
    game->frameSkip = false;
    setDisplayRefresh(75);
    std::vector<int64_t> readings;
    for (int64_t vblank = 0; vblank <= 75; ++vblank)
        readings.push_back(vblank * ScriptedClock::frequency / 75);
    ScriptedClock clock(readings);
    ScriptedEvents events(clock);
    runWith(clock, events);
    // A frame is owed at every second vertical blank (0.8 frames each).
    EXPECT_EQ(game->updates, 37);
    EXPECT_EQ(game->draws, 37);
}

TEST_F(FrameLoop, AtExactlyTheFrameRateEveryIdleIterationUpdatesAndDraws)
{
    game->frameSkip = false;
    setDisplayRefresh(60);
    // With the refresh rate equal to the frame rate, each of the four readings after the first
    // updates and draws, even though the clock stands still.
    ScriptedClock clock({0, 0, 0, 0, 0});
    ScriptedEvents events(clock);
    runWith(clock, events);
    EXPECT_EQ(game->updates, 4);
    EXPECT_EQ(game->draws, 4);
}

TEST_F(FrameLoop, TimeInTheBackgroundIsNotOwed)
{
    setDisplayRefresh(0);
    // 600 frames pass while the first in-front check answers false. The user event is an unrelated
    // message for the loop to take meanwhile, and only one update follows.
    ScriptedClock clock({0, 600 * frame, 601 * frame});
    ScriptedEvents events(clock);
    events.inFrontAnswers = {false};
    SDL_Event otherMessage{};
    otherMessage.type = SDL_USEREVENT;
    events.queued.push_back(otherMessage);
    runWith(clock, events);
    EXPECT_EQ(game->updates, 1);
    EXPECT_EQ(game->draws, 1);
}

TEST_F(FrameLoop, APaintMessageInTheBackgroundDrawsWithoutAnUpdate)
{
    ScriptedClock clock({0, 10 * frame});
    ScriptedEvents events(clock);
    // There are two background answers. The expose event for this window draws once, while the ten
    // frames of time give no update.
    events.inFrontAnswers = {false, false};
    SDL_Event paint{};
    paint.type = SDL_WINDOWEVENT;
    paint.window.event = SDL_WINDOWEVENT_EXPOSED;
    paint.window.windowID = game->window->id();
    events.queued.push_back(paint);
    runWith(clock, events);
    EXPECT_EQ(game->updates, 0);
    EXPECT_EQ(game->draws, 1);
}

TEST_F(FrameLoop, QuitRequestedEndsTheLoopAfterThatFrameIsDrawn)
{
    game->frameSkip = false;
    game->quitOnUpdate = 3;
    setDisplayRefresh(0);
    // There are six readings, but the third update sets quitRequested. The loop ends after that
    // draw, with readings left over and the window still open.
    ScriptedClock clock({0, frame, 2 * frame, 3 * frame, 4 * frame, 5 * frame});
    ScriptedEvents events(clock);
    runWith(clock, events);
    EXPECT_EQ(game->updates, 3);
    EXPECT_EQ(game->draws, 3);
    EXPECT_FALSE(clock.exhausted());
    EXPECT_FALSE(game->window->destroyed());
}

TEST_F(FrameLoop, TheMillisecondTickWrapsToASmallPositiveDifference)
{
    setDisplayRefresh(0);
    // With no counter readings the loop uses ticks. 0x00000001 - 0xFFFFFFF0 wraps to 17 ms, which
    // is 1.02 frames, so one update runs and 0.02 frame is left.
    ScriptedClock clock({}, {0xFFFFFFF0u, 0x00000001u});
    ScriptedEvents events(clock);
    runWith(clock, events);
    EXPECT_EQ(game->updates, 1);
    EXPECT_NEAR(game->frameAccumulator, 17 * 60 / 1000.0 - 1.0, 1e-12);
}

TEST_F(FrameLoop, WhileNoFrameIsOwedTheProcessorIsGivenBackUntilShortlyBeforeTheNext)
{
    setDisplayRefresh(0);
    // The last reading is 990 counts, 10 short of a frame.
    ScriptedClock clock({0, frame / 2, frame / 2 + frame * 49 / 100});
    ScriptedEvents events(clock);
    runWith(clock, events);
    EXPECT_EQ(game->updates, 0);
    // 8.33 ms until due, woken 2 ms early; then 0.17 ms is too short to wait.
    EXPECT_EQ(events.waits, std::vector<uint32_t>{6});
}

SDL_Event escapeKey(uint32_t windowId)
{
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.windowID = windowId;
    escape.key.keysym.sym = SDLK_ESCAPE;
    return escape;
}

SDL_Event closeBox(uint32_t windowId)
{
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = windowId;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    return close;
}

TEST_F(FrameLoop, EscapeAndTheCloseBoxCloseTheWindowAndEndTheLoopWithoutAFrame)
{
    for (const auto makeEvent : {escapeKey, closeBox}) {
        // The previous game is destroyed before the next one is built, so only one game window
        // exists at a time.
        game.reset();
        game = std::make_unique<CountingGame>();
        // No confirmation is asked for, so the event closes the window at once.
        game->confirmExit = false;
        ScriptedClock clock({0, 0});
        ScriptedEvents events(clock);
        events.queued.push_back(makeEvent(game->window->id()));
        runWith(clock, events);
        EXPECT_TRUE(game->window->destroyed());
        EXPECT_EQ(game->draws, 0);
        // Readings remain, so the loop ended on the event and not on the scripted quit.
        EXPECT_FALSE(clock.exhausted());
    }
}

TEST_F(FrameLoop, AltEnterAndF1DoNothing)
{
    ScriptedClock clock({0, 0});
    ScriptedEvents events(clock);
    // None of these presses, including Escape with left Shift, closes the window or switches to
    // full screen.
    for (const auto& [key, modifiers] : {std::pair{SDLK_RETURN, KMOD_LALT}, std::pair{SDLK_F1, KMOD_NONE},
                                         std::pair{SDLK_F1, KMOD_RSHIFT}, std::pair{SDLK_ESCAPE, KMOD_LSHIFT}}) {
        SDL_Event press{};
        press.type = SDL_KEYDOWN;
        press.key.windowID = game->window->id();
        press.key.keysym.sym = key;
        press.key.keysym.mod = static_cast<Uint16>(modifiers);
        events.queued.push_back(press);
    }
    runWith(clock, events);
    EXPECT_FALSE(game->window->destroyed());
    EXPECT_FALSE(game->graphics->fullScreen);
}

TEST_F(FrameLoop, EveryPresentTogglesPrimaryShownAndAModeChangeSetsItAgain)
{
    EXPECT_FALSE(game->graphics->primaryShown);
    // Each present flips primaryShown, and applyMode after it has turned false leaves it true.
    ASSERT_TRUE(game->graphics->present());
    EXPECT_TRUE(game->graphics->primaryShown);
    ASSERT_TRUE(game->graphics->present());
    EXPECT_FALSE(game->graphics->primaryShown);
    ASSERT_TRUE(game->graphics->applyMode());
    EXPECT_TRUE(game->graphics->primaryShown);
}

TEST_F(FrameLoop, TheRngIsSeededByTheFourWords)
{
    // The game's first number must match that of a CRandMT seeded with these four words.
    const uint32_t seedWords[] = {0x123, 0x234, 0x345, 0x456};
    CRandMT expected;
    expected.seedByArray(seedWords, 4);
    EXPECT_EQ(game->rng->next(), expected.next());
}

}
