#include "comm/rigctl_server.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "comm/rigctl_protocol.hpp"
#include "platform/tcp.hpp"

namespace veltrana::comm {
namespace {

constexpr auto kWait = std::chrono::milliseconds(50);
// A client that does not take its replies for this long is dropped.
constexpr auto kSendStall = std::chrono::milliseconds(500);
// What one client may have read in one pass, so that a flood does not starve the others.
constexpr std::size_t kReadPerPass = 16 * 1024;

struct Client {
    std::unique_ptr<platform::TcpConnection> connection;
    rigctl::LineSplitter lines;
    SteadyTime last_heard;
    std::uint64_t id = 0;
    bool gone = false;
};

class RigctlServer {
public:
    RigctlServer(RigctlConfig config, std::unique_ptr<platform::TcpListener> listener)
        : config_(std::move(config)),
          clock_(config_.clock ? *config_.clock : SystemClock::instance()),
          listener_(std::move(listener)) {}

    void run() {
        std::array<std::uint8_t, 4096> buffer{};
        std::vector<std::intptr_t> handles;
        while (!config_.stop->load()) {
            handles.clear();
            handles.push_back(listener_->handle());
            for (const Client& c : clients_) handles.push_back(c.connection->handle());
            const std::vector<std::intptr_t> ready = platform::wait_readable(handles, kWait);

            BridgeUpdate update;
            while (config_.updates.try_recv(update) == RecvStatus::Value) rigctl::apply_update(mirror_, update);

            const auto is_ready = [&](std::intptr_t h) {
                return std::find(ready.begin(), ready.end(), h) != ready.end();
            };
            if (is_ready(listener_->handle())) accept_clients();
            for (Client& c : clients_) {
                if (is_ready(c.connection->handle())) serve(c, buffer);
            }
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
            clients_.push_back({std::move(connection), {}, clock_.now(), next_id_++, false});
        }
        publish();
    }

    void serve(Client& client, std::span<std::uint8_t> buffer) {
        std::size_t taken = 0;
        while (taken < kReadPerPass) {
            const platform::Received r = client.connection->receive(buffer);
            if (r.status == platform::ReceiveStatus::Nothing) break;
            if (r.status != platform::ReceiveStatus::Data) {
                client.gone = true;  // closed or reset; half a line is dropped with it
                return;
            }
            taken += r.count;
            client.last_heard = clock_.now();
            client.lines.append(buffer.first(r.count));
            while (auto line = client.lines.next()) {
                if (!answer(client, *line)) return;
            }
        }
    }

    // False once the client is gone.
    bool answer(Client& client, const rigctl::LineSplitter::Line& line) {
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
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(answer.reply.data());
            if (client.connection->send_all(std::span(bytes, answer.reply.size()), kSendStall)) client.gone = true;
        }
        if (answer.close) client.gone = true;
        return !client.gone;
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
