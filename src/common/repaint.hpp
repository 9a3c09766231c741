#pragma once
#include <chrono>

namespace veltrana {

// Asks the GUI toolkit for a new frame. Callable from any thread.
class Repainter {
public:
    virtual ~Repainter() = default;
    virtual void request_repaint() = 0;
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
};

class NullRepainter final : public Repainter {
public:
    void request_repaint() override {}
    void request_repaint_after(std::chrono::milliseconds) override {}
};

}  // namespace veltrana
