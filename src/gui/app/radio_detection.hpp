#pragma once
// The "Détecter" button's search for the radio's rate and CI-V address, on a
// thread of its own so that the windows keep drawing; its outcome is taken on the
// GUI thread, which then sets the model, rate and address it found.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comm/radio_probe.hpp"
#include "common/repaint.hpp"

namespace veltrana::app {

// "Radio trouvée : IC-7300, adresse 70h, 19200 bauds"
std::string detection_found_text(const comm::ProbeFound& found);
inline constexpr std::string_view kDetectionNoneText =
    "Aucune radio n'a répondu (adresses 01h à DFh, toutes les vitesses) : vérifiez le câble, le port et que la "
    "radio est allumée.";
// "Recherche à 19200 bauds (adresse 94h)..." / "... (toutes les adresses)..."
std::string detection_progress_text(std::uint32_t rate, bool every_address, std::uint8_t address);

class RadioDetection {
public:
    explicit RadioDetection(std::shared_ptr<Repainter> repaint) : repaint_(std::move(repaint)) {}
    ~RadioDetection();
    RadioDetection(const RadioDetection&) = delete;
    RadioDetection& operator=(const RadioDetection&) = delete;

    // Starts a search (none while one runs).
    void start(const std::string& port, std::vector<std::uint32_t> rates, std::uint8_t address);
    bool running() const { return thread_.joinable() && !done_->load(); }
    // Once the search has ended: its outcome, given once.
    std::optional<comm::ProbeOutcome> take_outcome();
    // What the window shows under the button.
    std::string status() const;
    void set_status(std::string text);
    void cancel();

private:
    struct Shared {
        std::mutex mutex;
        std::string status;
        std::optional<comm::ProbeOutcome> outcome;
    };
    std::shared_ptr<Repainter> repaint_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

}  // namespace veltrana::app
