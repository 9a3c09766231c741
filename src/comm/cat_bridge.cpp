/*
 * Serves a virtual CAT port from a mirror of the radio's state. The worker's updates move the
 * mirror through apply_update, and each complete client frame that is a request gets its reply
 * from answer_request, which also turns frequency and PTT requests into commands for the link
 * worker. run_bridge loops roughly every 20 ms: it drains the updates, reads the port, resets
 * after a client close, answers the frames, then checks for a silent keyed client. ClientPtt
 * remembers whether the client left the transmitter keyed and sends SetPtt off when the client
 * closes the port, falls silent or the bridge ends. start_bridge opens the port and moves it into
 * the bridge thread.
 */
#include "comm/cat_bridge.hpp"

#include <array>
#include <chrono>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/serial.hpp"

namespace veltrana::comm {
namespace {

// The only command bytes given their own case. Any other request gets the plain OK reply and no
// command.
constexpr std::uint8_t kReadFrequency = 0x03;
constexpr std::uint8_t kReadMode = 0x04;
constexpr std::uint8_t kSetFrequency = 0x05;
constexpr std::uint8_t kPower = 0x18;
constexpr std::uint8_t kTransmit = 0x1C;
constexpr std::uint8_t kVfoFrequency = 0x25;
constexpr std::uint8_t kVfoMode = 0x26;
constexpr std::uint8_t kSelectedVfo = 0x00;
constexpr std::uint8_t kUnselectedVfo = 0x01;

// A frame as the radio sends it: to E0, from the radio.
Bytes reply_frame(std::uint8_t radio_address, std::initializer_list<std::uint8_t> head,
                  std::span<const std::uint8_t> tail = {}) {
    // Layout: two preambles, the controller as destination, the radio as source, the command
    // bytes, the data, then the end byte.
    Bytes out{kPreamble, kPreamble, kControllerAddress, radio_address};
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), tail.begin(), tail.end());
    out.push_back(kEndOfFrame);
    return out;
}

// A BCD frequency from a client: passed on and mirrored only within the window.
std::optional<RadioCommand> take_frequency(std::span<const std::uint8_t> bcd, FrequencyRange window,
                                           VfoMirror& mirror) {
    // A frequency outside `window` gives nullopt and leaves the mirror unchanged. The caller still
    // replies OK.
    const std::uint64_t hz = bcd_to_frequency(bcd);
    if (!window.contains(hz)) return std::nullopt;
    mirror.frequency = hz;
    return RadioCommand{cmd::SetFrequency{hz}};
}

}  // namespace

// These are the command kinds apply_update models. SetPtt and the rest return false and are not
// copied to the bridge.
bool mirrored_by_bridge(const RadioCommand& command) {
    return std::holds_alternative<cmd::SetFrequency>(command) || std::holds_alternative<cmd::SetMode>(command) ||
           std::holds_alternative<cmd::SetDataMode>(command) || std::holds_alternative<cmd::SelectVfo>(command) ||
           std::holds_alternative<cmd::SwapVfo>(command) || std::holds_alternative<cmd::EqualizeVfo>(command);
}

void apply_update(BridgeMirror& mirror, const BridgeUpdate& update) {
    VfoMirror& active = mirror.active();
    if (const auto* event = std::get_if<RadioEvent>(&update)) {
        // Frequency and Mode events describe the selected VFO, while VfoFrequency and VfoMode name
        // their VFO.
        if (const auto* f = std::get_if<ev::Frequency>(event)) {
            active.frequency = f->hz;
        } else if (const auto* m = std::get_if<ev::Mode>(event)) {
            active.mode = m->mode;
            active.filter = m->filter;
            active.data = m->data;
        } else if (const auto* v = std::get_if<ev::ActiveVfo>(event)) {
            // Only changes which slot answers. The values come from earlier per-VFO updates.
            mirror.vfo_b = v->vfo_b;
        } else if (const auto* vf = std::get_if<ev::VfoFrequency>(event)) {
            mirror.vfo[vf->vfo_b ? 1 : 0].frequency = vf->hz;
        } else if (const auto* vm = std::get_if<ev::VfoMode>(event)) {
            auto& vfo = mirror.vfo[vm->vfo_b ? 1 : 0];
            vfo.mode = vm->mode;
            vfo.filter = vm->filter;
            vfo.data = vm->data;
        }
        return;
    }
    const auto& command = std::get<RadioCommand>(update);
    if (const auto* f = std::get_if<cmd::SetFrequency>(&command)) {
        active.frequency = f->hz;
    } else if (const auto* m = std::get_if<cmd::SetMode>(&command)) {
        active.mode = m->mode;
        // Leaves the DATA flag alone, which SetDataMode sets on its own.
        active.filter = m->filter;
    } else if (const auto* d = std::get_if<cmd::SetDataMode>(&command)) {
        active.data = d->on;
    } else if (const auto* v = std::get_if<cmd::SelectVfo>(&command)) {
        mirror.vfo_b = v->vfo_b;
    } else if (std::holds_alternative<cmd::SwapVfo>(command)) {
        // Swaps the contents but keeps the selection.
        std::swap(mirror.vfo[0], mirror.vfo[1]);
    } else if (std::holds_alternative<cmd::EqualizeVfo>(command)) {
        // Copies the active VFO onto the other one: with B active, A gets B's values.
        mirror.vfo[mirror.vfo_b ? 0 : 1] = active;
    }
}

std::optional<BridgeAnswer> answer_request(std::span<const std::uint8_t> frame, std::uint8_t radio_address,
                                           FrequencyRange window, BridgeMirror& vfos) {
    if (!is_client_request(frame, radio_address)) return std::nullopt;
    VfoMirror& mirror = vfos.active();
    const std::size_t length = frame.size();
    const std::uint8_t command = frame[4];
    // The default answer is a plain OK with no command. It also covers unknown commands and frames
    // too short for their case, so a 10-byte 05 frame is acknowledged but sets nothing.
    BridgeAnswer answer{reply_frame(radio_address, {kReplyOk}), std::nullopt};

    switch (command) {
    case kReadFrequency:
        // Read from the mirror, so a set followed by a read returns the value just set before the
        // radio confirms it.
        answer.reply = reply_frame(radio_address, {kReadFrequency}, frequency_to_bcd(mirror.frequency));
        break;
    case kReadMode:
        // With DATA on, a third byte 0x01 follows the filter. With DATA off, that byte is left
        // out.
        answer.reply = mirror.data ? reply_frame(radio_address, {kReadMode, mirror.mode, mirror.filter, 0x01})
                                   : reply_frame(radio_address, {kReadMode, mirror.mode, mirror.filter});
        break;
    case kSetFrequency:
        // 11 bytes: four address bytes, the command, five BCD bytes and the end byte.
        if (length >= 11) answer.command = take_frequency(frame.subspan(5, 5), window, mirror);
        break;
    case kTransmit:
        // Sub-command 00: a data byte of 01 keys the transmitter, and any other value unkeys it.
        if (length >= 8 && frame[5] == 0x00) answer.command = RadioCommand{cmd::SetPtt{frame[6] == 0x01}};
        break;
    case kPower:
        // Clients probe the power state with a bare 18; the radio is on while we talk to it.
        if (length == 6) answer.reply = reply_frame(radio_address, {kPower, 0x01});
        break;
    case kVfoFrequency:
        // The mirror knows the selected VFO only; the other one is refused.
        if (length >= 7 && frame[5] == kUnselectedVfo) {
            answer.reply = reply_frame(radio_address, {kReplyNg});
        } else if (length == 7 && frame[5] == kSelectedVfo) {
            answer.reply = reply_frame(radio_address, {kVfoFrequency, kSelectedVfo}, frequency_to_bcd(mirror.frequency));
        } else if (length >= 12 && frame[5] == kSelectedVfo) {
            answer.command = take_frequency(frame.subspan(6, 5), window, mirror);
        }
        break;
    case kVfoMode:
        if (length >= 7 && frame[5] == kUnselectedVfo) {
            answer.reply = reply_frame(radio_address, {kReplyNg});
        } else if (length == 7 && frame[5] == kSelectedVfo) {
            // The byte order here is mode, DATA, filter, unlike the 04 reply's mode, filter, DATA.
            answer.reply = reply_frame(radio_address, {kVfoMode, kSelectedVfo, mirror.mode,
                                                       static_cast<std::uint8_t>(mirror.data ? 0x01 : 0x00),
                                                       mirror.filter});
        }
        break;
    default:
        break;
    }
    return answer;
}

namespace {

// Whether a client's transmission is on: the bridge must not leave it on behind
// a client that went away, closed its port or fell silent.
class ClientPtt {
public:
    // Silence is measured from construction until the first complete request.
    ClientPtt(Sender<RadioCommand>& commands, const Clock& clock)
        : commands_(commands), clock_(clock), last_heard_(clock.now()) {}
    ~ClientPtt() { unkey(); }
    ClientPtt(const ClientPtt&) = delete;
    ClientPtt& operator=(const ClientPtt&) = delete;
    // A whole request came: the client is there. Bytes that make none do not count.
    void heard() { last_heard_ = clock_.now(); }
    void sent(const RadioCommand& command) {
        // Tracks the last PTT state this client asked for. Other commands leave it unchanged.
        if (const auto* ptt = std::get_if<cmd::SetPtt>(&command)) keyed_ = ptt->on;
    }
    void unkey() {
        // Sends off only if this client keyed the transmitter, so a close or silence never unkeys
        // a transmitter keyed elsewhere. Clearing the flag makes a repeated call send nothing.
        if (keyed_) commands_.send(RadioCommand{cmd::SetPtt{false}});
        keyed_ = false;
    }
    void unkey_if_silent() {
        // Keyed at t = 0 with no request since: the first pass at or after 30 s sends SetPtt off.
        if (keyed_ && clock_.now() - last_heard_ >= kKeyedSilenceLimit) unkey();
    }

private:
    Sender<RadioCommand>& commands_;
    const Clock& clock_;
    SteadyTime last_heard_;
    bool keyed_ = false;
};

void run_bridge(std::unique_ptr<platform::SerialPort> port, BridgeConfig config) {
    BridgeMirror mirror;
    FrameSplitter splitter;
    // Uses config.clock when it is set, otherwise the system clock.
    ClientPtt client_ptt(config.commands, config.clock ? *config.clock : SystemClock::instance());
    // A change in this count between passes means the client closed the port at least once.
    std::uint64_t closes = port->peer_closes();
    std::array<std::uint8_t, 1024> buffer{};
    while (!config.stop->load()) {
        BridgeUpdate update;
        while (config.updates.try_recv(update) == RecvStatus::Value) apply_update(mirror, update);

        const platform::ReadResult read = port->read(buffer);
        // On this return, client_ptt's destructor sends SetPtt off if the client left the
        // transmitter keyed.
        if (read.status == platform::ReadStatus::Error) return;  // ends the bridge only
        if (port->peer_closes() != closes) {
            // The client closed the port (or died): what it keyed goes off now, and
            // half a frame of it must not join the next client's first one.
            closes = port->peer_closes();
            client_ptt.unkey();
            splitter = FrameSplitter{};
        }
        // A read that only timed out adds nothing, and the pass continues.
        if (read.status == platform::ReadStatus::Data) splitter.append(std::span(buffer.data(), read.count));

        // Asked even without a complete frame: the splitter bounds what it keeps.
        while (auto frame = splitter.next_frame()) {
            // Frames that are not requests are dropped and do not count as hearing the client.
            auto answer = answer_request(*frame, config.radio_address, config.window, mirror);
            if (!answer) continue;
            client_ptt.heard();
            // Queued before the reply goes out, so the client's FB means "on its way".
            if (answer->command) {
                config.commands.send(*answer->command);
                client_ptt.sent(*answer->command);
            }
            (void)port->write_all(answer->reply);
        }
        client_ptt.unkey_if_silent();
        // This pause plus the port's read time-out makes one pass last about 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

BridgeStart start_bridge(BridgeConfig config) {
    // "pty:PATH": a pseudo-terminal the bridge makes itself, which clients open as PATH.
    const std::string_view pty_prefix = kPtyPortPrefix;
    // The prefix is stripped to give the link path. Any other name is opened as a serial port at
    // baud_rate.
    platform::OpenedPort opened = config.port_name.starts_with(pty_prefix)
                                      ? platform::open_linked_pty(config.port_name.substr(pty_prefix.size()))
                                      : platform::open_serial_port(config.port_name, config.baud_rate);
    if (!opened.port) return {nullptr, "Erreur d'ouverture du port proxy virtuel: " + opened.error};
    // The thread takes the port and the config. The handle joins it when destroyed.
    std::thread thread(run_bridge, std::move(opened.port), std::move(config));
    return {std::make_unique<BridgeHandle>(std::move(thread)), {}};
}

}  // namespace veltrana::comm
