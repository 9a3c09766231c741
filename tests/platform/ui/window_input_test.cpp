// Input as the window host takes it from SDL, on real windows (a display is needed).
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "platform/ui/fonts.hpp"
#include "platform/ui/window_host.hpp"

namespace veltrana::ui {
namespace {

class WindowInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        ASSERT_FALSE(fonts_.build().has_value());
        std::string error;
        host_ = WindowHost::create(fonts_, &error, {}, RenderPath::Software);
        ASSERT_NE(host_, nullptr) << error;
        // Two windows, drawn until the display's own first events are taken.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(host_->step(frame_, 20));
    }
    void TearDown() override { host_.reset(); }

    static SDL_Window* sdl_window(const char* title) {
        for (Uint32 id = 1; id < 64; ++id) {
            SDL_Window* w = SDL_GetWindowFromID(id);
            if (w != nullptr && std::strcmp(SDL_GetWindowTitle(w), title) == 0) return w;
        }
        return nullptr;
    }
    static Uint32 id_of(const char* title) { return SDL_GetWindowID(sdl_window(title)); }
    static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    static SDL_Event key(Uint32 type, Uint32 window, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = window;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = SDL_SCANCODE_SPACE;
        e.key.keysym.sym = SDLK_SPACE;
        return e;
    }
    static SDL_Event window_event(Uint8 what, Uint32 window) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.windowID = window;
        return e;
    }
    // One turn of the loop for what was pushed; what the frame saw.
    void step() {
        seen_ = {};
        ASSERT_TRUE(host_->step(frame_, 200));
    }

    struct Seen {
        bool a_pressed = false, b_pressed = false, released = false;
        bool clicked = false;
    };
    FontAtlas fonts_;
    std::unique_ptr<WindowHost> host_;
    Seen seen_;
    ImVec2 button_centre_{0, 0};
    WindowHost::FrameFn frame_ = [this](WindowHost& host) {
        if (auto w = host.window("a", {"fenêtre A", ImVec2(50, 50), ImVec2(300, 200), {}})) {
            seen_.a_pressed = w.info().space_pressed;
            ImGui::SetCursorPos({100, 80});
            if (ImGui::Button("Go", {80, 30})) seen_.clicked = true;
            const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
            button_centre_ = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
        }
        if (auto w = host.window("b", {"fenêtre B", ImVec2(400, 50), ImVec2(300, 200), {}})) {
            seen_.b_pressed = w.info().space_pressed;
        }
        seen_.released = seen_.released || host.space_released();
        return true;
    };
};

TEST_F(WindowInputTest, TheSpaceBarIsSeenOnceForAllWindows) {
    const Uint32 a = id_of("fenêtre A"), b = id_of("fenêtre B");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    push(key(SDL_KEYDOWN, a));
    step();
    EXPECT_TRUE(seen_.a_pressed);
    EXPECT_FALSE(seen_.b_pressed);
    EXPECT_FALSE(seen_.released);
    // Auto-repeat is no new press.
    push(key(SDL_KEYDOWN, a, 1));
    step();
    EXPECT_FALSE(seen_.a_pressed);
    // The key comes up in the other window, or in one already gone.
    push(key(SDL_KEYUP, b));
    step();
    EXPECT_TRUE(seen_.released);
    EXPECT_FALSE(seen_.b_pressed);
    push(key(SDL_KEYUP, 9999));
    step();
    EXPECT_TRUE(seen_.released);
}

TEST_F(WindowInputTest, TheProgramLosingTheKeyboardFocusCountsAsARelease) {
    const Uint32 a = id_of("fenêtre A"), b = id_of("fenêtre B");
    push(window_event(SDL_WINDOWEVENT_FOCUS_GAINED, a));
    step();
    // From one of its windows to another: the program keeps the focus.
    push(window_event(SDL_WINDOWEVENT_FOCUS_LOST, a));
    push(window_event(SDL_WINDOWEVENT_FOCUS_GAINED, b));
    step();
    EXPECT_FALSE(seen_.released);
    // To another program.
    push(window_event(SDL_WINDOWEVENT_FOCUS_LOST, b));
    step();
    EXPECT_TRUE(seen_.released);
}

// SDL at a focus change on X11: leaving one of our windows, it lets every held
// key up just before the focus-out; the key's own repeats then go to the window
// with the focus, the first taken for a new press. Here those events come as SDL
// sends them, and the keyboard's state is what the test says.
struct FocusMoves : WindowInputTest {
    void SetUp() override {
        WindowInputTest::SetUp();
        if (IsSkipped()) return;
        host_->set_clock(&clock_);
        host_->set_space_query([this] { return std::optional<bool>(down_); });
        a_ = id_of("fenêtre A");
        b_ = id_of("fenêtre B");
        push(window_event(SDL_WINDOWEVENT_FOCUS_GAINED, a_));
        step();
        press(a_);
        ASSERT_TRUE(seen_.a_pressed);
    }
    void press(Uint32 window) {
        down_ = true;
        push(key(SDL_KEYDOWN, window));
        step();
    }
    void focus_out_of(Uint32 window) {
        push(key(SDL_KEYUP, window));
        push(window_event(SDL_WINDOWEVENT_FOCUS_LOST, window));
    }
    // The focus comes; with the key held, its next repeat follows.
    void focus_into(Uint32 window) {
        push(window_event(SDL_WINDOWEVENT_FOCUS_GAINED, window));
        if (down_) push(key(SDL_KEYDOWN, window));
    }
    // A pass for the clock alone: an event that changes nothing.
    void tick(std::chrono::milliseconds ms) {
        clock_.advance(ms);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = a_;
        push(e);
        step();
    }
    ManualClock clock_;
    bool down_ = false;
    Uint32 a_ = 0, b_ = 0;
};

TEST_F(FocusMoves, AHeldSpaceBarIsNotReleasedByAMoveBetweenTwoWindows) {
    // The loss and the gain in two passes, 30 ms apart, as a window manager gives them.
    focus_out_of(a_);
    step();
    EXPECT_FALSE(seen_.released);
    clock_.advance(std::chrono::milliseconds(30));
    focus_into(b_);
    step();
    EXPECT_FALSE(seen_.released);
    EXPECT_FALSE(seen_.b_pressed) << "the key's repeat after the move is no press";
    tick(std::chrono::milliseconds(300));
    EXPECT_FALSE(seen_.released);
    // In one pass.
    focus_out_of(b_);
    focus_into(a_);
    step();
    EXPECT_FALSE(seen_.released);
    EXPECT_FALSE(seen_.a_pressed);
    // The real release.
    down_ = false;
    push(key(SDL_KEYUP, a_));
    step();
    EXPECT_TRUE(seen_.released);
}

TEST_F(FocusMoves, AHeldSpaceBarIsReleasedWhenTheFocusGoesElsewhereOrTheKeyIsFoundUp) {
    focus_out_of(a_);
    step();
    tick(WindowHost::kFocusMoveGrace - std::chrono::milliseconds(1));
    EXPECT_FALSE(seen_.released);
    tick(std::chrono::milliseconds(1));
    EXPECT_TRUE(seen_.released);

    // Released in the other program, while the focus is there.
    down_ = false;
    focus_into(a_);
    step();
    press(a_);
    ASSERT_TRUE(seen_.a_pressed);
    focus_out_of(a_);
    step();
    down_ = false;
    tick(std::chrono::milliseconds(20));
    EXPECT_TRUE(seen_.released);

    // Up during a move between two windows.
    focus_into(a_);
    step();
    press(a_);
    ASSERT_TRUE(seen_.a_pressed);
    focus_out_of(a_);
    step();
    down_ = false;
    focus_into(b_);
    step();
    EXPECT_TRUE(seen_.released);
}

TEST_F(FocusMoves, TheSpaceBarHeldInAnotherProgramIsNoPressWhenTheFocusComes) {
    down_ = false;
    push(key(SDL_KEYUP, a_));
    step();
    push(window_event(SDL_WINDOWEVENT_FOCUS_LOST, a_));
    step();
    // Pressed in another program, then the focus comes to the program.
    down_ = true;
    focus_into(b_);
    step();
    EXPECT_FALSE(seen_.b_pressed);
    push(key(SDL_KEYDOWN, b_, 1));
    step();
    EXPECT_FALSE(seen_.b_pressed);
    // Up, then down again in the program: that one is a press.
    down_ = false;
    push(key(SDL_KEYUP, b_));
    step();
    press(b_);
    EXPECT_TRUE(seen_.b_pressed);
}

TEST_F(WindowInputTest, AClickIsTakenWhereItsEventsSayEvenWithThePointerElsewhere) {
    SDL_Window* a = sdl_window("fenêtre A");
    ASSERT_NE(a, nullptr);
    // The window has the keyboard focus and the display's pointer is far from it:
    // the position must come from the events, not from asking the display.
    SDL_SetWindowInputFocus(a);
    SDL_WarpMouseGlobal(1500, 900);
    for (int i = 0; i < 5; ++i) step();
    for (int round = 0; round < 3; ++round) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.windowID = SDL_GetWindowID(a);
        motion.motion.x = static_cast<Sint32>(button_centre_.x);
        motion.motion.y = static_cast<Sint32>(button_centre_.y);
        push(motion);
        step();  // the move, then the click: a frame apart, as a user or a test tool makes them
        SDL_Event button{};
        button.type = SDL_MOUSEBUTTONDOWN;
        button.button.windowID = SDL_GetWindowID(a);
        button.button.button = SDL_BUTTON_LEFT;
        button.button.state = SDL_PRESSED;
        button.button.clicks = 1;
        button.button.x = motion.motion.x;
        button.button.y = motion.motion.y;
        push(button);
        button.type = SDL_MOUSEBUTTONUP;
        button.button.state = SDL_RELEASED;
        push(button);
        bool clicked = false;
        for (int i = 0; i < 4; ++i) {
            step();
            clicked = clicked || seen_.clicked;
        }
        EXPECT_TRUE(clicked) << "round " << round;
        // The pointer leaves the window.
        push(window_event(SDL_WINDOWEVENT_LEAVE, SDL_GetWindowID(a)));
        for (int i = 0; i < 3; ++i) step();
    }
}

}  // namespace
}  // namespace veltrana::ui
