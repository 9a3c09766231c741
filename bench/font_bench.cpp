// The font atlas as the program makes it at start: the program's texts, the
// default options and fonts. Each run is a process of its own (forked before
// any font work), since the program builds once at its start and a fresh
// process pays for memory that a reused heap would not. Prints milliseconds
// per stage as "first / median / fastest" over the runs, for:
//   no cache  the build alone
//   cold      an empty cache directory: the build, then the file written
//   warm      the file from the cold runs loaded
// and a fingerprint of each atlas (texture, glyph tables, metrics, entries):
// equal fingerprints mean equal atlases.
//   font_bench [--runs N]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/hash.hpp"
#include "gui/app/app.hpp"
#include "gui/view/desktop_contents.hpp"
#include "platform/ui/fonts.hpp"

namespace {

using namespace veltrana;
namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

// Milliseconds elapsed since t on the steady clock.
double ms_since(BenchClock::time_point t) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - t).count();
}

// What one run sends back to the parent.
struct RunResult {
    // Sent through a pipe as raw bytes, so every field must stay a plain value with no strings or
    // pointers. A default-constructed value, with ok false, marks a failed run.
    bool ok = false;
    double find_files = 0, build = 0;
    ui::FontBuildReport::Stages stages{};
    // The AtlasCache outcome as an int; cache_name turns it back.
    int cache = 0;
    bool written = false;
    std::uint64_t fingerprint = 0;
    int fonts = 0, tex_w = 0, tex_h = 0, glyphs = 0, colour_emoji = 0;
};

// Gathers the atlas's texture, metrics, glyph tables, font choices and emoji into one byte string,
// then hashes it once.
std::uint64_t fingerprint(const ui::FontAtlas& fonts) {
    const ImFontAtlas& a = *fonts.atlas();
    std::string bytes;
    const auto add = [&bytes](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); };
    const auto value = [&add](const auto& v) { add(&v, sizeof v); };
    const std::size_t texels = static_cast<std::size_t>(a.TexWidth) * a.TexHeight;
    value(a.TexWidth), value(a.TexHeight), value(a.TexUvScale), value(a.TexUvWhitePixel);
    add(a.TexUvLines, sizeof a.TexUvLines);
    // Both the alpha and the RGBA texture are added at full size.
    add(a.TexPixelsAlpha8, texels);
    add(a.TexPixelsRGBA32, texels * 4);
    for (const ImFont* f : a.Fonts) {
        value(f->FontSize), value(f->Scale), value(f->Ascent), value(f->Descent), value(f->MetricsTotalSurface);
        value(f->FallbackChar), value(f->EllipsisChar), value(f->EllipsisCharCount), value(f->EllipsisWidth);
        value(f->EllipsisCharStep), value(f->FallbackAdvanceX);
        // The fallback glyph is stored as an index rather than a pointer, so equal atlases at
        // different addresses hash the same.
        value(static_cast<long>(f->FallbackGlyph - f->Glyphs.Data));
        for (const ImFontGlyph& g : f->Glyphs) {
            // Packs the codepoint with the Colored bit at 30 and the Visible bit at 31 into one
            // word.
            const unsigned flags = g.Codepoint | (g.Colored << 30) | (g.Visible << 31);
            value(flags), value(g.AdvanceX), value(g.X0), value(g.Y0), value(g.X1), value(g.Y1);
            value(g.U0), value(g.V0), value(g.U1), value(g.V1);
        }
        add(f->IndexAdvanceX.Data, f->IndexAdvanceX.size_in_bytes());
        add(f->IndexLookup.Data, f->IndexLookup.size_in_bytes());
        add(f->Used4kPagesMap, sizeof f->Used4kPagesMap);
    }
    // Adds which font each kind returns for sizes 8 to 40 in half steps (65 sizes each), so font
    // selection is part of the fingerprint.
    for (auto kind : {ui::FontKind::Proportional, ui::FontKind::Bold, ui::FontKind::Monospace}) {
        for (float size = 8; size <= 40; size += 0.5f) {
            const ImFont* f = fonts.font(kind, size);
            value(static_cast<long>(std::find(a.Fonts.begin(), a.Fonts.end(), f) - a.Fonts.begin()));
        }
    }
    for (char32_t c : fonts.colour_emoji()) value(c);
    return hash_bytes(bytes.data(), bytes.size());
}

RunResult run_once(const fs::path& cache_dir) {
    RunResult r;
    auto t = BenchClock::now();
    const ui::FontFiles files = ui::find_font_files();
    // File lookup is timed apart from the build.
    r.find_files = ms_since(t);
    ui::FontAtlas fonts;
    fonts.add_ui_text(view::ui_symbol_text());
    fonts.add_ui_text(app::main_window_title());
    // The no-cache runs pass an empty path here.
    fonts.set_cache_dir(cache_dir);
    t = BenchClock::now();
    if (const auto error = fonts.build({}, files)) {
        std::fprintf(stderr, "font_bench: %s\n", error->c_str());
        return r;
    }
    r.build = ms_since(t);
    const ui::FontBuildReport& report = fonts.build_report();
    r.stages = report.stages;
    r.cache = static_cast<int>(report.cache);
    // Counts as written only a build that was neither Off nor Loaded and reported no write error.
    r.written = report.cache != ui::AtlasCache::Off && report.cache != ui::AtlasCache::Loaded &&
                !report.cache_write_error;
    if (report.cache_write_error) std::fprintf(stderr, "font_bench: %s\n", report.cache_write_error->c_str());
    r.fingerprint = fingerprint(fonts);
    const ImFontAtlas& a = *fonts.atlas();
    r.fonts = a.Fonts.Size;
    r.tex_w = a.TexWidth;
    r.tex_h = a.TexHeight;
    for (const ImFont* f : a.Fonts) r.glyphs += f->Glyphs.Size;
    r.colour_emoji = static_cast<int>(fonts.colour_emoji().size());
    r.ok = true;
    return r;
}

// One run in a child process.
RunResult run_in_child(const fs::path& cache_dir) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    // Flushing before the fork keeps buffered output from being printed by both processes.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        const RunResult r = run_once(cache_dir);
        const ssize_t written = write(pipe_fds[1], &r, sizeof r);
        // _exit skips the child's atexit handlers and static destructors. The exit status records
        // whether the whole struct went through.
        _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(pipe_fds[1]);
    RunResult r;
    std::size_t got = 0;
    // When the fork fails (pid -1), nothing is read. Otherwise reads continue until the full
    // struct arrives or the child closes its end.
    while (pid > 0 && got < sizeof r) {
        const ssize_t n = read(pipe_fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(pipe_fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    // A short read yields a default result with ok false.
    return got == sizeof r ? r : RunResult{};
}

std::string figure(std::vector<double> v) {
    if (v.empty()) return "-";
    const double first = v.front();
    std::sort(v.begin(), v.end());
    char text[80];
    // The first value is taken before the sort, the median is v[size/2] and the fastest is the
    // smallest: {5, 3, 4} prints 5.0 / 4.0 / 3.0.
    std::snprintf(text, sizeof(text), "%6.1f / %6.1f / %6.1f ms", first, v[v.size() / 2], v.front());
    return text;
}

const char* cache_name(int cache) {
    switch (static_cast<ui::AtlasCache>(cache)) {
        case ui::AtlasCache::Off: return "off";
        case ui::AtlasCache::Loaded: return "loaded";
        case ui::AtlasCache::Missing: return "missing";
        case ui::AtlasCache::Stale: return "stale";
        case ui::AtlasCache::Invalid: return "invalid";
    }
    // Reached for a value outside the enum.
    return "?";
}

void print(const char* title, const std::vector<RunResult>& runs) {
    std::map<std::string, std::vector<double>> f;
    std::map<std::string, int> caches;
    std::map<std::uint64_t, int> prints;
    for (const RunResult& r : runs) {
        f["find_font_files"].push_back(r.find_files);
        f["build"].push_back(r.build);
        f["cache read"].push_back(r.stages.cache_read);
        f["read files"].push_back(r.stages.read_files);
        f["probes and ranges"].push_back(r.stages.probe);
        f["atlas.Build()"].push_back(r.stages.rasterize);
        f["RGBA and emoji"].push_back(r.stages.emoji);
        f["glyph table fixes"].push_back(r.stages.finish);
        f["cache write"].push_back(r.stages.cache_write);
        // Counts runs by outcome, with keys such as "missing, written".
        ++caches[std::string(cache_name(r.cache)) + (r.written ? ", written" : "")];
        ++prints[r.fingerprint];
    }
    std::printf("%s (%zu runs; cache:", title, runs.size());
    for (const auto& [name, n] : caches) std::printf(" %s x%d", name.c_str(), n);
    std::printf(")\n");
    for (const char* stage : {"find_font_files", "build", "cache read", "read files", "probes and ranges",
                              "atlas.Build()", "RGBA and emoji", "glyph table fixes", "cache write"}) {
        const auto& v = f[stage];
        // Stages that are zero in every run are skipped, such as cache read in the no-cache runs.
        if (std::all_of(v.begin(), v.end(), [](double x) { return x == 0; })) continue;
        std::printf("  %-18s %s\n", stage, figure(v).c_str());
    }
    // One line per distinct fingerprint: a single line with xN means every run built the same
    // atlas.
    for (const auto& [print, n] : prints) std::printf("  fingerprint %016llx x%d\n", static_cast<unsigned long long>(print), n);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    char dir_template[] = "/tmp/font_bench.XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        std::perror("font_bench: mkdtemp");
        return 1;
    }
    const fs::path cache_dir = dir_template;
    std::error_code ec;

    std::vector<RunResult> plain, cold, warm;
    for (int i = 0; i < runs; ++i) plain.push_back(run_in_child({}));
    for (int i = 0; i < runs; ++i) {
        // Cleared before each cold run so that every one finds no cache file.
        fs::remove_all(cache_dir, ec);
        cold.push_back(run_in_child(cache_dir));
    }
    // Size of the file left by the last cold run. If it is missing, ec is set and 0 MB is printed.
    const auto file_size = fs::file_size(cache_dir / "font-atlas.bin", ec);
    // The warm runs load the file the cold runs wrote.
    for (int i = 0; i < runs; ++i) warm.push_back(run_in_child(cache_dir));
    fs::remove_all(cache_dir, ec);

    for (const auto* set : {&plain, &cold, &warm}) {
        // Any failed run ends the program before figures are printed.
        if (std::any_of(set->begin(), set->end(), [](const RunResult& r) { return !r.ok; })) {
            std::fprintf(stderr, "font_bench: a run failed\n");
            return 1;
        }
    }
    // Atlas sizes come from the first no-cache run.
    const RunResult& r = plain.front();
    std::printf("atlas: %d fonts, %d glyphs, %d colour emoji, texture %d x %d; cache file %.2f MB\n", r.fonts,
                r.glyphs, r.colour_emoji, r.tex_w, r.tex_h, ec ? 0.0 : static_cast<double>(file_size) / 1e6);
    print("no cache", plain);
    print("cold", cold);
    print("warm", warm);
    return 0;
}
