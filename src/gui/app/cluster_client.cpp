/*
 * Runs the DX-cluster connection on a thread of its own and turns its bytes into spots and status
 * messages for the GUI thread. ClusterClient::run connects, strips telnet negotiation, cuts the
 * stream into lines, logs in once a prompt shows or after a wait, and reconnects with a doubling
 * back-off. Every spot and status goes through the channel, followed by a repaint request. DxSpots
 * sits on the GUI side: configure replaces the client when the settings' node changes, and step
 * drains the channel into the spot list each frame.
 */
#include "gui/app/cluster_client.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "platform/tcp.hpp"
#include "platform/thread_name.hpp"

namespace veltrana::app {

namespace {

// Telnet's command byte; it and the two bytes after it are skipped.
constexpr std::uint8_t kTelnetIac = 0xFF;

// Case-insensitive test for a login prompt; "call" also catches prompts such as "Please enter your
// callsign".
bool mentions_login(const std::string& text) {
    std::string lower(text);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("login") != std::string::npos || lower.find("call") != std::string::npos;
}

}  // namespace

ClusterClient::ClusterClient(ClusterConfig config, Sender<ClusterMessage> out)
    : config_(std::move(config)), out_(std::move(out)) {
    // The thread starts last, once config_ and out_ are in place, because run reads them at once.
    thread_ = std::thread([this] { run(); });
}

ClusterClient::~ClusterClient() {
    // run checks stop_ on each pass, so the join waits at most one connection attempt (3 s) or one
    // 50 ms wait.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void ClusterClient::run() {
    // Sets finished_ however run returns, so DxSpots::step can tell that joining this client will
    // not block.
    struct Finished {
        std::atomic<bool>& flag;
        ~Finished() { flag = true; }
    } finished{finished_};
    platform::name_this_thread("dx-cluster");
    SystemClock system;
    // A clock from the configuration (the tests') wins over the local system clock.
    const Clock& clock = config_.clock ? *config_.clock : system;
    const auto tell = [&](ClusterMessage m) {
        out_.send(std::move(m));
        if (config_.repaint) config_.repaint->request_repaint();
    };
    const std::string where = config_.host + ":" + std::to_string(config_.port);

    std::unique_ptr<platform::TcpConnection> node;
    SteadyTime next_attempt = clock.now();
    Duration backoff = config_.first_backoff;
    SteadyTime connected_at{}, last_byte{};
    bool logged_in = false, overlong = false;
    int telnet_skip = 0;
    std::string line;
    std::array<std::uint8_t, 2048> buffer{};

    // Closes the connection and schedules the next attempt after the current back-off, then
    // doubles it. With the defaults the waits are 2 s, 4 s, 8 s and so on, capped at 5 min.
    const auto drop = [&](const std::string& why) {
        node.reset();
        next_attempt = clock.now() + backoff;
        backoff = std::min(backoff * 2, config_.longest_backoff);
        tell(ClusterStatus{false, why});
    };
    const auto login = [&] {
        const std::string text = config_.callsign + "\r\n";
        // A true result from send_all drops the connection, and logged_in stays false.
        if (node->send_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                           std::chrono::milliseconds(500))) {
            drop("Serveur " + where + " : envoi impossible");
            return;
        }
        logged_in = true;
    };

    while (!stop_) {
        if (!node) {
            if (clock.now() < next_attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            auto attempt = platform::connect_to_host(config_.host, config_.port, std::chrono::seconds(3));
            if (!attempt.connection) {
                drop(attempt.error);
                continue;
            }
            // Each new connection starts with no partial line, no pending telnet bytes and the
            // silence and login timers reset.
            node = std::move(attempt.connection);
            ++connections_;
            connected_at = last_byte = clock.now();
            logged_in = overlong = false;
            telnet_skip = 0;
            line.clear();
            tell(ClusterStatus{true, "Connecté au serveur " + where});
            continue;
        }
        const std::array<std::intptr_t, 1> handles{node->handle()};
        // Waits up to 50 ms for data. The inner loop then reads until nothing is left, so one pass
        // handles every byte already queued.
        platform::wait_readable(handles, std::chrono::milliseconds(50));
        bool closed = false;
        for (;;) {
            const auto got = node->receive(buffer);
            if (got.status == platform::ReceiveStatus::Nothing) break;
            // Any status other than Data or Nothing counts as the node closing.
            if (got.status != platform::ReceiveStatus::Data) {
                closed = true;
                break;
            }
            last_byte = clock.now();
            for (std::size_t i = 0; i < got.count; ++i) {
                const std::uint8_t b = buffer[i];
                // Telnet negotiation (IAC and its two bytes) is not text; nothing is answered.
                if (telnet_skip > 0) {
                    --telnet_skip;
                    continue;
                }
                if (b == kTelnetIac) {
                    telnet_skip = 2;
                    continue;
                }
                if (b == '\n') {
                    if (!overlong) {
                        // Node lines end in CR LF; the CR is dropped before parsing.
                        if (!line.empty() && line.back() == '\r') line.pop_back();
                        if (auto spot = parse_spot_line(line)) {
                            spot->received = clock.now();
                            tell(std::move(*spot));
                        } else if (!logged_in && mentions_login(line)) {
                            login();
                        }
                    }
                    line.clear();
                    overlong = false;
                    continue;
                }
                if (overlong) continue;
                // Once a line reaches kMaxClusterLine, the rest of it is discarded up to the next
                // line feed.
                if (line.size() >= kMaxClusterLine) {
                    overlong = true;  // the whole line goes
                    line.clear();
                    continue;
                }
                line.push_back(static_cast<char>(b));
                // A prompt ends without a line end ("login: "), and what follows may come in the same read.
                if (!logged_in && (b == ':' || b == ' ') && mentions_login(line)) {
                    login();
                    line.clear();
                    // A failed login send has reset node, so the buffer's remaining bytes belong
                    // to a dead connection.
                    if (!node) break;
                }
            }
            if (!node) break;
            // A prompt ends without a line end: "login: ".
            if (!logged_in && mentions_login(line)) {
                login();
                line.clear();
                if (!node) break;
            }
            // The back-off returns to its first value only after a logged-in session has received
            // data.
            if (logged_in) backoff = config_.first_backoff;
        }
        if (!node) continue;
        if (closed) {
            drop("Serveur " + where + " déconnecté");
            continue;
        }
        const auto now = clock.now();
        // No prompt within login_wait: the callsign is sent anyway.
        if (!logged_in && now - connected_at >= config_.login_wait) login();
        // Checked only while a connection exists, because the login just above may have dropped
        // it.
        if (node && now - last_byte >= config_.silence_limit) drop("Serveur " + where + " muet");
    }
}

void DxSpots::configure(const database::ProgramSettings& s, const Clock& clock, Repainter* repaint) {
    const bool wanted = s.cluster_enabled && !s.cluster_host.empty() && !s.cluster_callsign.empty();
    // The node, port and callsign joined by newlines make the key. Not wanted gives an empty key,
    // which matches the initial running_for_, so no client starts.
    const std::string key = wanted ? s.cluster_host + '\n' + std::to_string(s.cluster_port) + '\n' + s.cluster_callsign : "";
    if (key == running_for_) return;
    if (client_) {
        // The old client is only asked to stop and is kept in retiring_, so the GUI thread never
        // waits on its join.
        client_->request_stop();
        retiring_.push_back(std::move(client_));
    }
    // The old receiver goes with the old client, so none of its late messages reach the new list.
    messages_.reset();
    running_for_ = key;
    status = {};
    if (!wanted) return;
    auto [tx, rx] = make_channel<ClusterMessage>();
    messages_ = std::move(rx);
    ClusterConfig config;
    config.host = s.cluster_host;
    config.port = s.cluster_port;
    config.callsign = s.cluster_callsign;
    config.clock = &clock;
    config.repaint = repaint;
    client_ = std::make_unique<ClusterClient>(std::move(config), std::move(tx));
}

bool DxSpots::step(SteadyTime now, Duration max_age) {
    // Only finished clients are destroyed here, so their join returns at once.
    std::erase_if(retiring_, [](const std::unique_ptr<ClusterClient>& c) { return c->finished(); });
    bool changed = false;
    if (messages_) {
        ClusterMessage m;
        while (messages_->try_recv(m) == RecvStatus::Value) {
            changed = true;
            if (auto* spot = std::get_if<Spot>(&m)) {
                list.add(std::move(*spot));
            } else {
                status = std::get<ClusterStatus>(m);
            }
        }
    }
    return list.expire(now, max_age) || changed;
}

SpotFilter DxSpots::filter(const database::ProgramSettings& s) const {
    SpotFilter f;
    f.current_band_only = s.cluster_band_only;
    // Only the values 1 to 3 become a mode filter; any other value shows every mode.
    if (s.cluster_mode >= 1 && s.cluster_mode <= 3) f.mode = static_cast<SpotMode>(s.cluster_mode);
    return f;
}

Duration spot_max_age(const database::ProgramSettings& s) {
    // A stored 0 still gives spots a one-minute life.
    return std::chrono::minutes(std::max<std::uint32_t>(s.cluster_max_age_minutes, 1));
}

}  // namespace veltrana::app
