/*
 * Picks the render path from the environment, builds the matching renderer, and hashes a frame's
 * draw data so that an unchanged frame can be skipped.
 */
#include "renderer.hpp"

#include <cstdlib>
#include <cstring>

#include "common/hash.hpp"

namespace veltrana::ui {

RenderPath default_render_path() {
    const char* v = std::getenv("VELTRANA_RENDERER");
    if (v != nullptr && (std::strcmp(v, "opengl") == 0 || std::strcmp(v, "gl") == 0)) return RenderPath::OpenGL;
    return RenderPath::Software;
}

std::unique_ptr<Renderer> Renderer::create(RenderPath path, std::string* failed) {
    // Only the OpenGL path can fail here; the software renderer is returned without setting a
    // failure name.
    return path == RenderPath::OpenGL ? make_opengl_renderer(failed) : make_software_renderer();
}

std::uint64_t draw_data_hash(const ImDrawData* dd) {
    if (dd == nullptr || !dd->Valid) return 0;
    // Display size and scale are hashed first, so the same lists at a new size give a different
    // hash.
    std::uint64_t h = hash_bytes(&dd->DisplaySize, sizeof dd->DisplaySize);
    h = hash_bytes(&dd->FramebufferScale, sizeof dd->FramebufferScale, h);
    // What a command draws; not its callback's data, which may move between frames.
    struct Command {
        float clip[4];
        ImTextureID texture;
        unsigned int vtx_offset, idx_offset, elements;
        bool callback;
    };
    for (int n = 0; n < dd->CmdListsCount; ++n) {
        const ImDrawList* list = dd->CmdLists[n];
        // Each list's vertex and index bytes chain into the running hash, seeded with the previous
        // value.
        h = hash_bytes(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert), h);
        h = hash_bytes(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx), h);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            Command c;
            std::memset(&c, 0, sizeof c);  // padding too: equal commands, equal hashes
            c.clip[0] = cmd.ClipRect.x;
            c.clip[1] = cmd.ClipRect.y;
            c.clip[2] = cmd.ClipRect.z;
            c.clip[3] = cmd.ClipRect.w;
            c.texture = cmd.TextureId;
            c.vtx_offset = cmd.VtxOffset;
            c.idx_offset = cmd.IdxOffset;
            c.elements = cmd.ElemCount;
            c.callback = cmd.UserCallback != nullptr;
            h = hash_bytes(&c, sizeof c, h);
        }
    }
    return h;
}

}  // namespace veltrana::ui
