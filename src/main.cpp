// Program start: options, fonts, the native windows, the App and the frame loop.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gui/app/app.hpp"
#include "gui/app/update_check.hpp"
#include "gui/app/wiki_text.hpp"
#include "gui/view/connection_buttons.hpp"
#include "gui/view/desktop.hpp"
#include "gui/view/desktop_contents.hpp"
#include "gui/view/frame_news.hpp"
#include "gui/view/scope_view.hpp"
#include "platform/audio_sdl.hpp"
#include "platform/cache_files.hpp"
#include "platform/memory.hpp"
#include "platform/process_start.hpp"
#include "platform/termination.hpp"
#include "platform/ui/fonts.hpp"
#include "platform/ui/frame_stats.hpp"
#include "platform/ui/message_box.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/url_opener.hpp"
#include "platform/ui/window_host.hpp"
#include "sim/radio_simulator.hpp"

namespace {

using namespace veltrana;

struct Options {
    bool demo = false;
    bool connect = false;
};

void print_help() {
    std::printf(
        "%s\n\n"
        "Usage: veltrana [--demo] [--connect] | --add-server-user NAME\n"
        "  --demo      use a built-in simulated IC-7300 as the radio for this run\n"
        "              (the configured serial port is kept and saved unchanged)\n"
        "  --connect   connect at start, as the connect button does\n"
        "  --add-server-user NAME\n"
        "              add a user of the network server (or change its password):\n"
        "              the password is read from the standard input, its salted hash\n"
        "              stored in memories.db; nothing else starts\n"
        "  --help      this text\n"
        "  --version   the version\n",
        app::main_window_title().c_str());
}

// The desktop's window requests, carried to the native windows.
class HostAdapter final : public view::DesktopHost {
public:
    explicit HostAdapter(ui::WindowHost& host) : host_(host) {}
    bool begin_window(std::string_view key, const view::WindowRequest& request,
                      view::NativeWindowInfo& info) override {
        ui::WindowRequest r{request.title, request.position, request.inner_size, request.min_size};
        ui::WindowInfo i;
        if (!host_.begin_window(key, r, &i)) return false;
        info = {i.close_requested, i.focused, i.hovered, i.outer_position,
                i.inner_size, i.raw_wheel_y, i.kept, i.space_pressed};
        return true;
    }
    void end_window() override { host_.end_window(); }
    void focus_window(std::string_view key) override { host_.focus(key); }
    bool space_released() const override { return host_.space_released(); }

private:
    ui::WindowHost& host_;
};

// For tests of the whole program: the DX cluster's clock runs ahead of the system's
// by the seconds written in the file VELTRANA_CLUSTER_CLOCK_FILE names (read again at
// most every 50 ms), so spots age and back-offs pass without waiting for them; the
// radio link keeps the system's time.
class FileOffsetClock final : public Clock {
public:
    explicit FileOffsetClock(std::string file) : file_(std::move(file)) {}
    SteadyTime now() const override { return SteadyClock::now() + offset(); }
    std::int64_t utc_seconds() const override { return utc_milliseconds() / 1000; }
    std::int64_t utc_milliseconds() const override {
        return SystemClock::instance().utc_milliseconds() +
               std::chrono::duration_cast<std::chrono::milliseconds>(offset()).count();
    }

private:
    Duration offset() const {
        std::lock_guard lock(mutex_);
        const SteadyTime t = SteadyClock::now();
        if (t - read_at_ >= std::chrono::milliseconds(50)) {
            read_at_ = t;
            std::ifstream in(file_);
            double seconds = 0;
            if (in >> seconds && seconds >= 0)
                offset_ = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
        }
        return offset_;
    }

    std::string file_;
    mutable std::mutex mutex_;
    mutable SteadyTime read_at_{};
    mutable Duration offset_{};
};

#ifndef VELTRANA_UPDATE_HOST
#define VELTRANA_UPDATE_HOST ""
#endif

// A request to end the program closes the question: the answer is then "Non".
app::UpdateOutcome check_for_update(const std::atomic<bool>& quit) {
    app::UpdateEnvironment env;
    env.folder = app::update_folder_address(std::getenv("VELTRANA_UPDATE_URL"), VELTRANA_UPDATE_HOST);
    if (env.folder.empty()) return app::UpdateOutcome::Start;  // no server to ask: no request
    env.current = app::parse_version(app::kVersionText).value_or(app::Version{});
    env.fetch = [ca = platform::environment_text("VELTRANA_CA_FILE").value_or("")](const std::string& url) {
        return app::fetch_listing(url, ca);
    };
    env.ask = [&quit](const std::string& title, const std::string& text) {
        return platform::ask_yes_no(title, text, &quit);
    };
    env.open_url = [](const std::string& url) { (void)platform::open_in_browser(url); };
    return app::check_for_update(env);
}

}  // namespace

int main(int argc, char** argv) {
    // Benchmarks read the time to the first frame and the frame count from here.
    ui::FrameStats stats = ui::FrameStats::from_environment(std::chrono::steady_clock::now());
    platform::use_parent_console();
    const std::vector<std::string> args = platform::program_arguments(argc, argv);
    Options options;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--connect") {
            options.connect = true;
        } else if (arg == "--add-server-user") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "veltrana: --add-server-user needs a user name (see --help)\n");
                return 2;
            }
            return app::add_server_user_command(args[i + 1], std::cin, std::cerr, "memories.db");
        } else if (arg == "--help" || arg == "-h") {
            print_help();
            return 0;
        } else if (arg == "--version") {
            std::printf("%s\n", std::string(app::kVersionText).c_str());
            return 0;
        } else {
            std::fprintf(stderr, "veltrana: unknown option %s (see --help)\n", args[i].c_str());
            return 2;
        }
    }

    // A closed terminal or an ending session takes the normal exit path.
    auto quit = std::make_shared<std::atomic<bool>>(false);
    auto repainter_holder = std::make_shared<std::shared_ptr<Repainter>>();
    platform::watch_termination_requests([quit, repainter_holder] {
        quit->store(true);
        if (auto r = std::atomic_load(repainter_holder.get())) r->request_repaint();
    });

    // Before any window opens: a newer installer may be offered; accepting it ends
    // the program here, and so does a request to end while it is asked.
    if (check_for_update(*quit) == app::UpdateOutcome::Quit || quit->load()) return 0;

    ui::FontAtlas fonts;
    fonts.add_ui_text(view::ui_symbol_text());
    fonts.add_ui_text(app::main_window_title());
    // The mini-wiki shows info.txt as the user wrote it: its characters are baked
    // too, from the fallback faces (DejaVu Sans, Symbola) where the monospace one
    // lacks them, so a typed ✓ or Cyrillic word is not drawn as "?".
    // Without a readable file it shows (and at a first start writes) the built-in
    // text: the same characters either way, so the second start loads the atlas
    // the first one built instead of building it again.
    if (const auto wiki = app::read_wiki_file("info.txt")) {
        fonts.add_ui_text(*wiki);
    } else {
        fonts.add_ui_text(app::builtin_wiki_text());
    }
    // Built once, then loaded: FreeType is the slowest part of the start.
    fonts.set_cache_dir(platform::user_cache_dir());
    stats.stage("start");
    // The atlas (from its cache file, or a few hundred milliseconds of FreeType)
    // is made while SDL and GL start.
    std::optional<std::string> build_error;
    double built_ms = 0;  // on the builder's own clock: the join may come later
    std::thread font_builder([&] {
        const auto begin = std::chrono::steady_clock::now();
        build_error = fonts.build();
        // The build's scratch (font files, tables made and dropped) was freed on
        // this thread's own heap, which keeps it resident unless told.
        platform::return_free_memory();
        built_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    });
    const auto fonts_ready = [&] {
        if (!font_builder.joinable()) return;
        font_builder.join();
        stats.stage("fonts built");
        stats.fonts_built(fonts, built_ms);
    };
    std::string error;
    auto host = ui::WindowHost::create(fonts, &error, fonts_ready);
    fonts_ready();
    if (build_error) {
        std::fprintf(stderr, "Erreur : %s\n", build_error->c_str());
        return 1;
    }
    if (!host) {
        std::fprintf(stderr, "Erreur : %s\n", error.c_str());
        return 1;
    }
    std::atomic_store(repainter_holder.get(), host->repainter());
    stats.stage("windowing started");

    std::unique_ptr<sim::RadioSimulator> simulator;
    if (options.demo) {
        sim::SimOptions demo;
        demo.band_seed = 1;  // a radio on a band: its meters and scope move
        auto started = sim::RadioSimulator::start(demo);
        if (!started.simulator) {
            std::fprintf(stderr, "Erreur : %s\n", started.error.c_str());
            return 1;
        }
        simulator = std::move(started.simulator);
    }

    app::AppEnvironment env;
    env.repaint = host->repainter();
    env.audio = platform::sdl_audio_output();
    env.screens = [] {
        std::vector<app::ScreenArea> areas;
        for (const auto& r : ui::usable_screen_areas())
            areas.push_back({static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                             static_cast<float>(r.height)});
        return areas;
    };
    std::unique_ptr<FileOffsetClock> cluster_clock;
    if (auto file = platform::environment_text("VELTRANA_CLUSTER_CLOCK_FILE"); file && !file->empty()) {
        cluster_clock = std::make_unique<FileOffsetClock>(*file);
        env.cluster_clock = cluster_clock.get();
    }
    auto application = std::make_unique<app::App>(env);
    if (simulator) application->demo_port = simulator->port_path();
    stats.stage("application built");
    if (options.connect) view::connect_button(*application);

    HostAdapter adapter(*host);
    view::Desktop desktop(*application, adapter, view::standard_contents(view::window_host_textures(*host)));
    // The App's update runs before each frame; replies that change nothing draw
    // nothing, sweeps rebuild only the scope window and meter readings only the
    // meters' window, when they change what it draws.
    view::FrameNews frame_news;
    host->set_update([&]() -> ui::FrameChanges {
        const bool changed = application->before_draw();
        const ui::FrameChanges changes = frame_news.changes(*application, changed);
        if (quit->load()) return true;
        return changes;
    });
    bool first_frame = true;
    host->run([&](ui::WindowHost& h) {
        if (quit->load() || h.quit_requested()) desktop.request_close(quit->load());
        const bool keep = desktop.draw_frame();
        // Once the windows stand, the start's short-lived blocks (the atlas's
        // alpha copy among them) go back to the system.
        if (std::exchange(first_frame, false)) platform::return_free_memory();
        stats.frame_drawn();
        if (keep) return true;
        // Exit: transmitter off and link closed first, then the settings are saved
        // (already done, unless the session is ending).
        application->shutdown();
        return false;
    });
    std::atomic_store(repainter_holder.get(), std::shared_ptr<Repainter>());
    application.reset();
    if (simulator) simulator->stop();
    // An end of the session or a closed console waits for this before Windows ends the process.
    platform::termination_exit_done();
    stats.finish(*host);
    return 0;
}
