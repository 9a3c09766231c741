/*
 * Runs the radio probe on a thread of its own and hands its progress text and outcome to the GUI
 * thread. start resets the flags and the shared record, then the thread writes each tried rate as
 * status text under the mutex and stores the outcome before setting done. take_outcome joins only
 * once done is set, so the join waits at most for the thread's last repaint request. The thread
 * reaches this state only through shared pointers copied into its lambda.
 */
#include "gui/app/radio_detection.hpp"

#include <cstdio>

#include "platform/thread_name.hpp"

namespace veltrana::app {
namespace {

std::string hex(std::uint8_t address) {
    char text[8];
    // Two upper-case hex digits and an "h": 0x70 gives "70h", which fits the 8-byte buffer.
    std::snprintf(text, sizeof text, "%02Xh", address);
    return text;
}

}  // namespace

std::string detection_found_text(const comm::ProbeFound& found) {
    // An identifier with no known model is shown raw.
    const std::string model = found.model ? std::string(comm::model_info(*found.model).settings_text)
                                          : "radio d'identifiant " + hex(found.id);
    return "Radio trouvée : " + model + ", adresse " + hex(found.address) + ", " + std::to_string(found.baud) +
           " bauds";
}

std::string detection_progress_text(std::uint32_t rate, bool every_address, std::uint8_t address) {
    return "Recherche à " + std::to_string(rate) + " bauds (" +
           (every_address ? std::string("toutes les adresses") : "adresse " + hex(address)) + ")...";
}

RadioDetection::~RadioDetection() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

// Only raises the flag; probe_radio watches it through config.cancel, and the thread still has to
// be joined.
void RadioDetection::cancel() { cancel_->store(true); }

void RadioDetection::start(const std::string& port, std::vector<std::uint32_t> rates, std::uint8_t address) {
    if (running()) return;
    // A finished search whose outcome was never taken is joined here, and its outcome is dropped
    // just below.
    if (thread_.joinable()) thread_.join();
    done_->store(false);
    cancel_->store(false);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->outcome.reset();
        // An empty rate list shows "0 bauds" until the first try.
        shared_->status = detection_progress_text(rates.empty() ? 0 : rates.front(), false, address);
    }
    thread_ = std::thread([port, rates = std::move(rates), address, shared = shared_, done = done_, cancel = cancel_,
                           repaint = repaint_] {
        platform::name_this_thread("detect");
        comm::ProbeConfig config{port, rates, address};
        config.cancel = cancel.get();
        // Capturing by reference is sound: shared, repaint and address are the lambda's own copies
        // and outlive probe_radio, which runs inside it.
        config.on_try = [&](std::uint32_t rate, bool every) {
            std::lock_guard lock(shared->mutex);
            shared->status = detection_progress_text(rate, every, address);
            if (repaint) repaint->request_repaint();
        };
        comm::ProbeOutcome outcome = comm::probe_radio(config);
        {
            std::lock_guard lock(shared->mutex);
            shared->outcome = std::move(outcome);
        }
        // Set only after the outcome is stored under the mutex, so take_outcome never sees done
        // without the outcome.
        done->store(true);
        if (repaint) repaint->request_repaint();
    });
}

std::optional<comm::ProbeOutcome> RadioDetection::take_outcome() {
    // Nothing while no search ran or one still runs; a second call after a take finds no joinable
    // thread.
    if (!thread_.joinable() || !done_->load()) return std::nullopt;
    thread_.join();
    std::lock_guard lock(shared_->mutex);
    auto outcome = std::move(shared_->outcome);
    shared_->outcome.reset();
    return outcome;
}

std::string RadioDetection::status() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

void RadioDetection::set_status(std::string text) {
    std::lock_guard lock(shared_->mutex);
    shared_->status = std::move(text);
}

}  // namespace veltrana::app
