#pragma once
// The panel fixture plus what these views need: the theme installed in every
// frame, a few frames per draw (auto-sized areas are measured first), and
// checks on the colours painted inside an item's rectangle.
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "database/csv_backup.hpp"
#include "database/database.hpp"
#include "database/memories.hpp"
#include "gui/view/bands_logic.hpp"
#include "gui/view/theme.hpp"
#include "view/panel_fixture.hpp"

namespace veltrana::test {

inline ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
inline ImU32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const view::Rgba c = view::from_premultiplied(r, g, b, a);
    return IM_COL32(c.r, c.g, c.b, c.a);
}

class BandsViewTest : public PanelTest {
protected:
    void show(std::function<void()> content) {
        driver->set_draw([this, content = std::move(content)] {
            view::apply_theme(view::theme_from_index(app->theme));
            content();
        });
        driver->frames(3);
    }

    // Whether a vertex of that colour lies inside the item's rectangle.
    bool painted(const char* label, ImU32 colour) {
        const ui::ItemRecord* item = driver->find_item(label);
        if (item == nullptr) {
            ADD_FAILURE() << "no item " << label;
            return false;
        }
        const ImDrawData* data = driver->draw_data();
        for (int i = 0; i < data->CmdListsCount; ++i) {
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
                if (v.col != colour) continue;
                if (v.pos.x >= item->min.x - 1 && v.pos.x <= item->max.x + 1 && v.pos.y >= item->min.y - 1 &&
                    v.pos.y <= item->max.y + 1)
                    return true;
            }
        }
        return false;
    }

    std::filesystem::path db() const { return app->path(database::kDatabaseFile); }

    // Adds a memory through the database and reloads the list; returns its id.
    std::int32_t add_memory(const std::string& category, const std::string& name, std::uint64_t hz,
                            comm::OperatingMode mode = comm::OperatingMode::Usb) {
        database::Memory m;
        m.category = category;
        m.name = name;
        m.frequency = hz;
        m.mode = mode;
        EXPECT_TRUE(database::insert_memory(db(), m).ok());
        app->reload_memories();
        for (const auto& row : app->memories)
            if (row.name == name && row.frequency == hz) return row.id;
        ADD_FAILURE() << "memory not listed: " << name;
        return -1;
    }

    // Replaces the schedule table through a CSV import (the first line is a header).
    void load_schedule(const std::string& rows) {
        const auto file = folder.path() / "schedule.csv";
        std::ofstream(file) << "frequency;station;time;language;target\n" << rows;
        ASSERT_TRUE(database::import_eibi_csv(db(), file).ok());
        app->refresh_station_lists();
    }
};

}  // namespace veltrana::test
