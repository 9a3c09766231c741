/*
 * Lets fonts of one atlas point at the same IndexLookup array and frees such an array only when
 * its last holder lets go. enable_shared_lookup_tables routes ImGui's frees through
 * shared_aware_free. share_lookup_table and adopt_lookup_table record each extra holder in
 * g_extra_holders under g_mutex. A free of a listed pointer then drops one count instead of
 * freeing, while g_any_shared lets frees skip the lock while nothing is shared. Both sharing
 * functions do nothing until that free function is installed.
 */
#include "font_tables.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace veltrana::ui {
namespace {

// Blocks held by more than one font, with the number of extra holders.
std::mutex g_mutex;
// Each pair is a block and the number of frees it absorbs before one really frees it: a table held
// by three fonts has a count of 2.
std::vector<std::pair<void*, int>> g_extra_holders;
std::atomic<bool> g_any_shared{false};

// With g_mutex held.
auto holder_entry(const void* ptr) {
    return std::find_if(g_extra_holders.begin(), g_extra_holders.end(),
                        [ptr](const std::pair<void*, int>& entry) { return entry.first == ptr; });
}

void* plain_alloc(size_t size, void*) { return std::malloc(size); }

void shared_aware_free(void* ptr, void*) {
    if (ptr == nullptr) return;
    // Every ImGui free passes here: the lock only while a table is shared.
    if (g_any_shared.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_mutex);
        if (const auto it = holder_entry(ptr); it != g_extra_holders.end()) {
            // A free that brings the count to 0 still returns without freeing, since it was one of
            // the extra holders; the next free of the pointer finds no entry and frees it.
            if (--it->second == 0) g_extra_holders.erase(it);
            // Cleared once the list empties, so frees go back to the path without the lock.
            g_any_shared.store(!g_extra_holders.empty(), std::memory_order_release);
            return;
        }
    }
    std::free(ptr);
}

bool enabled() {
    ImGuiMemAllocFunc alloc = nullptr;
    ImGuiMemFreeFunc free = nullptr;
    void* user = nullptr;
    ImGui::GetAllocatorFunctions(&alloc, &free, &user);
    // Only the free function is compared, because sharing needs every ImGui free to pass through
    // shared_aware_free.
    return free == &shared_aware_free;
}

// With g_mutex free: `table` gets one more holder.
void add_holder(void* table) {
    std::lock_guard lock(g_mutex);
    if (const auto it = holder_entry(table); it != g_extra_holders.end()) {
        ++it->second;
    } else {
        g_extra_holders.emplace_back(table, 1);
    }
    g_any_shared.store(true, std::memory_order_release);
}

}  // namespace

void enable_shared_lookup_tables() {
    if (!enabled()) ImGui::SetAllocatorFunctions(&plain_alloc, &shared_aware_free, nullptr);
}

bool share_lookup_table(const ImFontAtlas& atlas, ImFont& font) {
    ImVector<ImWchar>& mine = font.IndexLookup;
    if (mine.empty() || !enabled()) return false;
    for (const ImFont* other : atlas.Fonts) {
        if (other == &font) break;
        const ImVector<ImWchar>& theirs = other->IndexLookup;
        // The same pointer means the table is already shared; otherwise equal sizes and equal
        // bytes are required.
        if (theirs.Size != mine.Size || theirs.Data == mine.Data ||
            std::memcmp(theirs.Data, mine.Data, mine.size_in_bytes()) != 0) {
            continue;
        }
        add_holder(theirs.Data);
        IM_FREE(mine.Data);
        mine.Data = theirs.Data;
        // No spare room: a table that grew would write over the other font's.
        mine.Size = mine.Capacity = theirs.Size;
        return true;
    }
    return false;
}

bool adopt_lookup_table(const ImFontAtlas& atlas, ImFont& font) {
    ImVector<ImWchar>& mine = font.IndexLookup;
    if (!mine.empty() || font.Glyphs.empty() || !enabled()) return false;
    int size = 0;
    // The size make_lookup_tables would give the table: the highest code point plus one.
    for (const ImFontGlyph& g : font.Glyphs) size = std::max(size, static_cast<int>(g.Codepoint) + 1);
    for (const ImFont* other : atlas.Fonts) {
        if (other == &font) break;
        // The table depends only on the size and on the code points in glyph order, so when both
        // match, the other font's table equals the one this font would build.
        if (other->IndexLookup.Size != size || other->Glyphs.Size != font.Glyphs.Size) continue;
        bool same = true;
        for (int i = 0; same && i < font.Glyphs.Size; ++i)
            same = other->Glyphs[i].Codepoint == font.Glyphs[i].Codepoint;
        if (!same) continue;
        add_holder(other->IndexLookup.Data);
        IM_FREE(mine.Data);
        mine.Data = other->IndexLookup.Data;
        mine.Size = mine.Capacity = other->IndexLookup.Size;
        return true;
    }
    return false;
}

void trim_advance_table(ImFont& font) {
    if (font.Glyphs.empty()) return;
    const ImFontGlyph* top = &font.Glyphs[0];
    for (const ImFontGlyph& g : font.Glyphs)
        if (g.Codepoint > top->Codepoint) top = &g;
    const float tail = top->AdvanceX;
    int end = 0;
    for (const ImFontGlyph& g : font.Glyphs)
        if (g.AdvanceX != tail) end = std::max(end, static_cast<int>(g.Codepoint) + 1);
    // Nothing to cut when the last differing glyph already sits at the end of the table.
    if (end >= font.IndexAdvanceX.Size) return;
    ImVector<float> kept;
    kept.resize(end);
    // end is 0 when every glyph has the same advance as the top one; the table is then left empty.
    if (end > 0) std::memcpy(kept.Data, font.IndexAdvanceX.Data, static_cast<std::size_t>(end) * sizeof(float));
    font.IndexAdvanceX.swap(kept);
    font.FallbackAdvanceX = tail;
}

}  // namespace veltrana::ui
