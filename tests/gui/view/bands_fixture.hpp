#pragma once
// The panel fixture plus what these views need: the theme installed in every
// frame, a few frames per draw (auto-sized areas are measured first), and
// checks on the colours painted inside an item's rectangle.
#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/csv_backup.hpp"
#include "database/database.hpp"
#include "database/memories.hpp"
#include "gui/view/bands_logic.hpp"
#include "gui/view/theme.hpp"
#include "platform/ui/soft_renderer.hpp"
#include "gui/view/panel_fixture.hpp"

namespace veltrana::test {

inline ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

class BandsViewTest : public PanelTest {
protected:
    void show(std::function<void()> content) {
        driver->set_draw([this, content = std::move(content)] {
            view::apply_theme(app->settings.theme);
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
        app->stations.reload_memories();
        for (const auto& row : app->stations.memories)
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

    // The last frame as the program's CPU renderer paints it (0xRRGGBB per pixel).
    std::vector<std::uint32_t> render_pixels() {
        unsigned char* texels = nullptr;
        int w = 0, h = 0;
        fonts_->atlas()->GetTexDataAsRGBA32(&texels, &w, &h);
        auto texture = ui::SoftTexture::borrowed(reinterpret_cast<const std::uint32_t*>(texels), w, h);
        const ImTextureID headless_id = fonts_->atlas()->TexID;
        fonts_->atlas()->SetTexID(texture.id());
        driver->frames(2);
        fonts_->atlas()->SetTexID(headless_id);
        const ImDrawData* data = driver->draw_data();
        const int width = static_cast<int>(data->DisplaySize.x), height = static_cast<int>(data->DisplaySize.y);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
        ui::render_soft(*data, ui::SoftTarget{pixels.data(), width, height, width}, 0);
        for (auto& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }
    // The pixel 3 px inside the left edge of an item, halfway down: clear of
    // the corner rounding, the 1 px border and the row's texts.
    std::uint32_t left_pixel(const std::vector<std::uint32_t>& pixels, const char* label) {
        const ui::ItemRecord* found = driver->find_item(label);
        if (found == nullptr) {
            ADD_FAILURE() << "no item " << label;
            return 0;
        }
        const int width = static_cast<int>(driver->draw_data()->DisplaySize.x);
        const int x = static_cast<int>(std::floor(found->min.x)) + 3;
        const int y = static_cast<int>(std::floor((found->min.y + found->max.y) * 0.5f));
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

}  // namespace veltrana::test
