/*
 * Gives end-to-end tests a private Xvfb server with Openbox managing it, and reads that server's
 * screen back as pixels. ManagedDisplay::start launches Xvfb through spawn_quiet, learns the
 * display number over a pipe, points DISPLAY at it and then waits until the window manager has
 * announced itself. Its destructor stops both processes and puts DISPLAY back. Screen::grab takes
 * a fresh xwd dump of the root window on each call, and at and save read pixels from the last
 * dump, so a grab must come first.
 */
#pragma once
// An X server of the test's own with a window manager, and the screen read back
// from it, for tests that drive the real program with the pointer (POSIX).
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/program_process.hpp"

namespace veltrana::testing {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The screen from an xwd dump (ZPixmap, 24 or 32 bits per pixel, as Xvfb gives).
class Screen {
public:
    bool grab() {
        data_ = run("xwd -root -silent 2>/dev/null");
        if (data_.size() < 100) return false;
        // Reads the header's 32-bit word number i, most significant byte first; the word indices
        // below pick the fields grab needs.
        const auto card = [&](std::size_t i) {
            const auto* p = reinterpret_cast<const unsigned char*>(data_.data()) + i * 4;
            return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        };
        width_ = static_cast<int>(card(4));
        height_ = static_cast<int>(card(5));
        stride_ = card(12);
        bytes_ = card(11) / 8;
        // Pixels start after the header and the colour map, whose entries take 12 bytes each; for
        // example, a 100-byte header and 256 colours put them at byte 3172.
        offset_ = card(0) + std::size_t{card(19)} * 12;
        // Only 3 or 4 bytes per pixel are accepted, and the dump must hold every row, so at stays
        // inside the data.
        return (bytes_ == 3 || bytes_ == 4) && data_.size() >= offset_ + stride_ * static_cast<std::size_t>(height_);
    }
    Rgb at(int x, int y) const {
        // Outside the screen a pixel reads as black, which lets save cover a rectangle that runs
        // off the edge.
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data()) + offset_ + stride_ * y + bytes_ * x;
        // The bytes of each pixel are taken as blue, green, red.
        return Rgb{p[2], p[1], p[0]};
    }
    // A binary PPM of the rectangle, for a person to look at.
    void save(const fs::path& file, int x, int y, int w, int h) const {
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) {
                const Rgb c = at(i, j);
                const char px[3] = {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
                out.write(px, 3);
            }
    }

private:
    std::string data_;
    int width_ = 0, height_ = 0;
    std::size_t stride_ = 0, offset_ = 0, bytes_ = 4;
};

inline pid_t spawn_quiet(const std::vector<std::string>& args) {
    // posix_spawnp wants mutable char pointers, so the strings are copied and their buffers handed
    // out.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error go to /dev/null, so the helper's chatter stays out of the test's
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// An X server of the given size, managed by Openbox; DISPLAY points at it while it lives.
class ManagedDisplay {
public:
    // The window manager is stopped before the server it draws on, and each is reaped; a process
    // that never started (pid -1) is skipped.
    ~ManagedDisplay() {
        for (pid_t pid : {wm_, server_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (previous_) {
            ::setenv("DISPLAY", previous_->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }
    std::string start(int width, int height) {
        // Recorded first, so the destructor restores the caller's DISPLAY even when start fails
        // part way.
        if (const char* old = std::getenv("DISPLAY")) previous_ = old;
        int fds[2];
        if (::pipe(fds) != 0) return "pipe";
        // Xvfb inherits the pipe's write end and writes its chosen display number and a newline to
        // it.
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        server_ = spawn_quiet(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"});
        ::close(fds[1]);
        if (server_ <= 0) {
            ::close(fds[0]);
            return "Xvfb did not start";
        }
        // With the parent's copy of the write end closed, the read gets end of file instead of
        // blocking if Xvfb dies before writing.
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return "Xvfb gave no display number";
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        wm_ = spawn_quiet({"openbox", "--sm-disable"});
        if (wm_ <= 0) return "openbox did not start";
        // Openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it manages the display;
        // the property is polled every 50 ms for up to 10 s.
        if (!wait_until(
                [] {
                    return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                           std::string::npos;
                },
                10s, 50ms))
            return "openbox does not manage the display";
        // An empty string means success; each failure above returns a short reason, which tests
        // compare with "".
        return {};
    }

private:
    pid_t server_ = -1, wm_ = -1;
    std::optional<std::string> previous_;
};

}  // namespace veltrana::testing
