#include "font_tables.hpp"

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
std::vector<std::pair<void*, int>> g_extra_holders;
std::atomic<bool> g_any_shared{false};

void* plain_alloc(size_t size, void*) { return std::malloc(size); }

void shared_aware_free(void* ptr, void*) {
    if (ptr == nullptr) return;
    // Every ImGui free passes here: the lock only while a table is shared.
    if (g_any_shared.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_mutex);
        for (auto it = g_extra_holders.begin(); it != g_extra_holders.end(); ++it) {
            if (it->first != ptr) continue;
            if (--it->second == 0) g_extra_holders.erase(it);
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
    return free == &shared_aware_free;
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
        if (theirs.Size != mine.Size || theirs.Data == mine.Data ||
            std::memcmp(theirs.Data, mine.Data, mine.size_in_bytes()) != 0) {
            continue;
        }
        {
            std::lock_guard lock(g_mutex);
            bool found = false;
            for (auto& [ptr, extra] : g_extra_holders) {
                if (ptr == theirs.Data) found = (++extra, true);
            }
            if (!found) g_extra_holders.emplace_back(theirs.Data, 1);
            g_any_shared.store(true, std::memory_order_release);
        }
        IM_FREE(mine.Data);
        mine.Data = theirs.Data;
        // No spare room: a table that grew would write over the other font's.
        mine.Size = mine.Capacity = theirs.Size;
        return true;
    }
    return false;
}

}  // namespace veltrana::ui
