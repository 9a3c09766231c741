#include "comm/rigctl_server.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "comm/rigctl_protocol.hpp"
#include "platform/tcp.hpp"

namespace veltrana::comm {
namespace {

constexpr auto kWait = std::chrono::milliseconds(50);
// A client that takes none of its replies for this long is dropped.
constexpr Duration kSendStall = std::chrono::milliseconds(500);
// What one client may have read in one pass, so that a flood does not starve the others.
constexpr std::size_t kReadPerPass = 16 * 1024;
// Replies kept for a client that does not read them; beyond this its requests wait
// unread. Sends never wait: a client that does not read holds up no other.
constexpr std::size_t kOutboxLimit = 64 * 1024;

struct Client {
    std::unique_ptr<platform::TcpConnection> connection;
    rigctl::LineSplitter lines;
    SteadyTime last_heard;  // its last whole request
    std::uint64_t id = 0;
    std::string outbox;     // replies it has not taken yet
    SteadyTime last_taken;  // since when the outbox waits, or it last took some of it
    bool closing = false;   // it asked to end: it goes once its replies are out
    bool hung_up = false;   // it closed: its whole lines are still carried out
    bool gone = false;

    bool has_room() const { return !gone && !closing && !hung_up && outbox.size() < kOutboxLimit; }
    bool wants_input() const { return has_room() && !lines.has_line(); }
};

class RigctlServer {
public:
    RigctlServer(RigctlConfig config, std::unique_ptr<platform::TcpListener> listener)
        : config_(std::move(config)),
          clock_(config_.clock ? *config_.clock : SystemClock::instance()),
          listener_(std::move(listener)) {
        mirror_.keyer = model_info(config_.model).cw_keyer;
        mirror_.model = config_.model;
    }

    void run() {
        std::array<std::uint8_t, 4096> buffer{};
        std::vector<std::intptr_t> readable;
        std::vector<std::intptr_t> writable;
        while (!config_.stop->load()) {
            readable.assign(1, listener_->handle());
            writable.clear();
            bool lines_waiting = false;
            for (const Client& c : clients_) {
                if (c.wants_input()) readable.push_back(c.connection->handle());
                if (!c.outbox.empty()) writable.push_back(c.connection->handle());
                lines_waiting = lines_waiting || (c.has_room() && c.lines.has_line());
            }
            const std::vector<std::intptr_t> ready = platform::wait_ready(
                readable, writable, lines_waiting ? std::chrono::milliseconds(0) : kWait);

            BridgeUpdate update;
            while (config_.updates.try_recv(update) == RecvStatus::Value) rigctl::apply_update(mirror_, update);

            const auto is_ready = [&](std::intptr_t h) {
                return std::find(ready.begin(), ready.end(), h) != ready.end();
            };
            if (is_ready(listener_->handle())) accept_clients();
            // Every client's requests before any reply goes out.
            for (Client& c : clients_) {
                if (c.wants_input() && is_ready(c.connection->handle())) take_input(c, buffer);
                answer_waiting(c);
            }
            for (Client& c : clients_) send_waiting(c);
            drop_stalled();
            drop_silent_keyer();
            remove_gone();
        }
        // The server ends with a client still keyed: nobody is left to unkey it.
        if (keyer_) unkey();
        clients_.clear();
        publish();
        if (config_.status) config_.status->listening.store(false);
    }

private:
    void accept_clients() {
        while (auto connection = listener_->accept()) {
            // Beyond the limit a connection is closed at once: the client sees it end.
            if (clients_.size() >= kMaxRigctlClients) continue;
            Client client;
            client.connection = std::move(connection);
            client.last_heard = clock_.now();
            client.id = next_id_++;
            clients_.push_back(std::move(client));
        }
        publish();
    }

    void take_input(Client& client, std::span<std::uint8_t> buffer) {
        std::size_t taken = 0;
        while (taken < kReadPerPass) {
            const platform::Received r = client.connection->receive(buffer);
            if (r.status == platform::ReceiveStatus::Nothing) break;
            if (r.status != platform::ReceiveStatus::Data) {
                client.hung_up = true;  // closed or reset
                return;
            }
            taken += r.count;
            client.lines.append(buffer.first(r.count));
        }
    }

    void answer_waiting(Client& client) {
        while (client.has_room() || (client.hung_up && !client.gone && !client.closing)) {
            auto line = client.lines.next();
            if (!line) break;
            // Only a whole request is hearing from the client: bytes trickled
            // without an end of line keep no keyed client alive.
            if (!line->too_long) client.last_heard = clock_.now();
            answer(client, *line);
        }
        // What it sent before it closed is done; half a line goes with it.
        if (client.hung_up) client.gone = true;
    }

    void answer(Client& client, const rigctl::LineSplitter::Line& line) {
        rigctl::Answer answer;
        if (line.too_long) {
            answer.reply = rigctl::overlong_reply();
        } else {
            answer = rigctl::answer_line(line.text, mirror_, config_.window);
        }
        // Queued before the reply goes out, so that "RPRT 0" means "on its way".
        for (const RadioCommand& c : answer.commands) {
            config_.commands.send(c);
            if (const auto* ptt = std::get_if<cmd::SetPtt>(&c)) {
                if (ptt->on) {
                    keyer_ = client.id;
                } else {
                    keyer_.reset();
                }
            }
        }
        if (!answer.reply.empty()) {
            if (client.outbox.empty()) client.last_taken = clock_.now();
            client.outbox += answer.reply;
        }
        if (answer.close) client.closing = true;
    }

    // Sends what the client's connection takes now, without waiting.
    void send_waiting(Client& client) {
        if (client.gone || client.outbox.empty()) return;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(client.outbox.data());
        const std::optional<std::size_t> sent = client.connection->send_now(std::span(bytes, client.outbox.size()));
        if (!sent) {
            client.gone = true;
            return;
        }
        if (*sent == 0) return;
        client.outbox.erase(0, *sent);
        client.last_taken = clock_.now();
    }

    void drop_stalled() {
        const SteadyTime now = clock_.now();
        for (Client& c : clients_) {
            if (c.closing && c.outbox.empty()) c.gone = true;
            if (!c.outbox.empty() && now - c.last_taken >= kSendStall) c.gone = true;
        }
    }

    void drop_silent_keyer() {
        if (!keyer_) return;
        const SteadyTime now = clock_.now();
        for (Client& c : clients_) {
            if (c.id == *keyer_ && now - c.last_heard >= kKeyedSilenceLimit) c.gone = true;
        }
    }

    void remove_gone() {
        const auto gone = [](const Client& c) { return c.gone; };
        if (std::none_of(clients_.begin(), clients_.end(), gone)) return;
        for (const Client& c : clients_) {
            if (c.gone && keyer_ && c.id == *keyer_) unkey();
        }
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(), gone), clients_.end());
        publish();
    }

    void unkey() {
        config_.commands.send(RadioCommand{cmd::SetPtt{false}});
        mirror_.transmitting = false;
        keyer_.reset();
    }

    void publish() {
        if (config_.status) config_.status->clients.store(static_cast<int>(clients_.size()));
    }

    RigctlConfig config_;
    const Clock& clock_;
    std::unique_ptr<platform::TcpListener> listener_;
    std::vector<Client> clients_;
    rigctl::RigMirror mirror_;
    std::optional<std::uint64_t> keyer_;  // the client whose PTT on was the last PTT set
    std::uint64_t next_id_ = 1;
};

}  // namespace

std::string rigctl_open_error_text(std::uint16_t port, const std::string& system_text) {
    return "Serveur rigctld indisponible sur le port " + std::to_string(port) + " : " + system_text;
}

RigctlStart start_rigctl_server(RigctlConfig config) {
    platform::Listening listening = platform::listen_on_loopback(config.port);
    if (!listening.listener) {
        std::string error = rigctl_open_error_text(config.port, listening.error);
        if (config.status) {
            std::lock_guard lock(config.status->mutex);
            config.status->error = error;
        }
        return {nullptr, std::move(error)};
    }
    if (config.status) {
        config.status->port.store(listening.listener->port());
        config.status->clients.store(0);
        config.status->listening.store(true);
    }
    std::thread thread(
        [server = std::make_shared<RigctlServer>(std::move(config), std::move(listening.listener))] { server->run(); });
    return {std::make_unique<RigctlHandle>(std::move(thread)), {}};
}

}  // namespace veltrana::comm
