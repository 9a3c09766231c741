// The radio server end to end on 127.0.0.1 (ephemeral ports): the simulator on a
// real pseudo-terminal held by a link worker that serves it, and this program's
// own network link, or a client written from the protocol's datagrams, on the
// other side.
#include <gtest/gtest.h>

#include "comm/link_worker_fixture.hpp"
#include "comm/network_link.hpp"
#include "comm/radio_server.hpp"
#include "platform/tcp.hpp"
#include "platform/udp.hpp"

namespace veltrana::linktest {
namespace {

using comm::RadioEvent;
namespace ev = comm::ev;
namespace cmd = comm::cmd;
namespace net = comm::net;

// Adds a radio server control shared with the link worker, and a second link acting as the remote
// client, to the base link-worker fixture.
class RadioServerTest : public LinkWorkerTest {
protected:
    // The client's stop flag is raised and its handle dropped before the base teardown, so the
    // client is gone before the server side it talks to.
    void TearDown() override {
        if (client_stop_) client_stop_->store(true);
        client_.reset();
        LinkWorkerTest::TearDown();
    }

    // The worker on the simulator's port, serving it.
    void start_serving(const Clock* clock = nullptr) {
        sim::SimOptions options;
        // Twenty sweeps a second make scope data arrive soon after the client asks for it.
        options.sweeps_per_second = 20;
        start_sim(options);
        comm::RadioServerSettings settings;
        // Port 0 on all three sockets lets the system choose; the real control port is read back
        // from the control once the worker reports listening.
        settings.control_port = 0;
        settings.civ_port = 0;
        settings.audio_port = 0;
        auto user = net::make_server_user("alice", "s3cret-pw", 2000);
        ASSERT_TRUE(user);
        // The settings and the single user are handed to the worker through the shared control,
        // which is read only under its mutex.
        control_->set(settings, {*user});
        start_worker(clock, {}, control_);
        // The worker thread sets listening, so it is polled under the mutex until it turns true or
        // three seconds pass.
        ASSERT_TRUE(eventually(Ms(3000), [&] {
            std::lock_guard lock(control_->mutex);
            return control_->listening;
        }));
        std::lock_guard lock(control_->mutex);
        control_port_ = control_->control_port;
    }

    // This program's network link to the server.
    void start_client(std::string password = "s3cret-pw") {
        // The command sender is copied into client_commands_ before the move into bridge_commands,
        // so the test can still send on it.
        auto [commands_tx, commands_rx] = make_channel<comm::RadioCommand>();
        auto [events_tx, events_rx] = make_channel<comm::RadioEvent>();
        client_commands_ = commands_tx;
        client_events_ = std::move(events_rx);
        comm::NetworkTarget target;
        target.host = "127.0.0.1";
        target.control_port = control_port_;
        target.user = "alice";
        target.password = std::move(password);
        target.computer = "remote-pc";
        comm::LinkConfig config;
        config.network = target;
        // The client addresses its CI-V frames to the simulator's own address.
        config.radio_address = sim_->address();
        config.window = comm::frequency_range(comm::RadioModel::Ic7300);
        config.commands = std::move(commands_rx);
        config.events = std::move(events_tx);
        config.bridge_commands = std::move(commands_tx);
        // The shared stop flag is what TearDown and the tests raise to end the client.
        config.stop = client_stop_;
        comm::StartResult started = comm::start_link(std::move(config));
        ASSERT_TRUE(started.handle) << started.error;
        client_ = std::move(started.handle);
    }

    // Polls the client's event channel in 20 ms steps; events that do not match are consumed and
    // dropped, so a later call cannot see them.
    std::optional<RadioEvent> client_event(const std::function<bool(const RadioEvent&)>& match, Ms limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            RadioEvent e;
            if (client_events_.recv_for(e, Ms(20)) != RecvStatus::Value) continue;
            if (match(e)) return e;
        }
        return std::nullopt;
    }
    // True once a Frequency event with exactly hz arrives within limit.
    bool client_frequency(std::uint64_t hz, Ms limit) {
        return client_event(
                   [hz](const RadioEvent& e) {
                       const auto* f = std::get_if<ev::Frequency>(&e);
                       return f && f->hz == hz;
                   },
                   limit)
            .has_value();
    }
    // Runs f on the control under its mutex and returns f's result by value, so a string such as a
    // client's computer name is taken out while locked.
    template <class F>
    auto shown(F f) {
        std::lock_guard lock(control_->mutex);
        return f(*control_);
    }

    std::shared_ptr<comm::RadioServerControl> control_ = std::make_shared<comm::RadioServerControl>();
    std::uint16_t control_port_ = 0;
    std::shared_ptr<std::atomic<bool>> client_stop_ = std::make_shared<std::atomic<bool>>(false);
    Sender<comm::RadioCommand> client_commands_;
    Receiver<comm::RadioEvent> client_events_;
    std::unique_ptr<comm::LinkHandle> client_;
};

// The chain is client link, server, worker, simulator; each step is checked on the simulator's
// state and again on the events reaching the client.
TEST_F(RadioServerTest, OurNetworkLinkRunsTheRadioThroughTheServer) {
    start_serving();
    start_client();
    // The first frequency the client sees is the one the simulator starts with, read through the
    // whole chain.
    ASSERT_TRUE(client_frequency(14'074'000, Ms(8000))) << "the radio's frequency read over the chain";
    // The server lists the session with the computer and user names the client sent at login.
    ASSERT_TRUE(eventually(Ms(2000), [&] { return shown([](auto& c) { return c.clients.size(); }) == 1u; }));
    EXPECT_EQ(shown([](auto& c) { return c.clients[0].computer; }), "remote-pc");
    EXPECT_EQ(shown([](auto& c) { return c.clients[0].user; }), "alice");

    client_commands_.send(cmd::SetFrequency{7'074'000});
    // The simulator must change first, then the new frequency must come back to the client as an
    // event.
    ASSERT_TRUE(eventually(Ms(3000), [&] { return sim_->state().active().frequency == 7'074'000u; }));
    EXPECT_TRUE(client_frequency(7'074'000, Ms(5000)));
    client_commands_.send(cmd::SetMode{0x00, 2});  // LSB, FIL2
    ASSERT_TRUE(eventually(Ms(3000), [&] { return sim_->state().active().mode == 0x00; }));
    EXPECT_TRUE(client_event([](const RadioEvent& e) {
        const auto* m = std::get_if<ev::Mode>(&e);
        return m && m->mode == 0x00;
    }, Ms(5000)));

    client_commands_.send(cmd::SetScope{true});
    const auto sweep = client_event([](const RadioEvent& e) { return std::holds_alternative<ev::ScopeData>(e); }, Ms(5000));
    ASSERT_TRUE(sweep) << "the scope over the chain";
    // Each sweep reaching the client holds 475 points.
    EXPECT_EQ(std::get<ev::ScopeData>(*sweep).sweep.size(), 475u);

    client_commands_.send(cmd::SetPtt{true});
    ASSERT_TRUE(eventually(Ms(3000), [&] { return sim_->state().transmitting; }));
    // While the client keys, the server records its user as the keyer.
    ASSERT_TRUE(eventually(Ms(1000), [&] { return shown([](auto& c) { return c.keyer; }) == std::optional<std::string>("alice"); }));
    // The local operator's controls still work: PTT off from the window unkeys.
    commands_.send(cmd::SetPtt{false});
    ASSERT_TRUE(eventually(Ms(3000), [&] { return !sim_->state().transmitting; }));
    // The keyer is cleared when the radio reports it has stopped transmitting, not by the client.
    EXPECT_TRUE(eventually(Ms(3000), [&] { return !shown([](auto& c) { return c.keyer; }); }))
        << "the radio's report ends the client's keying";

    // A clean teardown ends the session.
    client_commands_.send(cmd::Disconnect{});
    // The Disconnect is sent before the stop flag so the server sees the session end.
    client_stop_->store(true);
    client_.reset();
    EXPECT_TRUE(eventually(Ms(3000), [&] { return shown([](auto& c) { return c.clients.empty(); }); }));
}

// A refused login ends the client's link with the fixed refused text, leaves no session and counts
// at least one refused login.
TEST_F(RadioServerTest, AWrongPasswordIsRefusedAndLeavesNoSession) {
    start_serving();
    start_client("guessed");
    const auto lost = client_event([](const RadioEvent& e) { return std::holds_alternative<ev::LinkLost>(e); }, Ms(8000));
    ASSERT_TRUE(lost);
    EXPECT_EQ(std::get<ev::LinkLost>(*lost).text, std::string(comm::kNetworkLostPrefix) + comm::kNetworkRefusedText);
    EXPECT_TRUE(shown([](auto& c) { return c.clients.empty(); }));
    EXPECT_GE(shown([](auto& c) { return c.stats.refused_logins; }), 1u);
}

// A client written from the datagrams, over a real socket, that can stop at any moment.
struct RawClient {
    // Two UDP sockets on loopback ephemeral ports: one for the control stream, one for the CI-V
    // stream.
    std::unique_ptr<platform::UdpSocket> control = platform::open_udp_socket(platform::kLoopbackAddress, 0).socket;
    std::unique_ptr<platform::UdpSocket> civ = platform::open_udp_socket(platform::kLoopbackAddress, 0).socket;
    // Peer ids are learned from each stream's I-am-here reply at offset 8; sequences start at 1
    // and count per stream.
    std::uint32_t control_peer = 0, civ_peer = 0;
    std::uint16_t control_seq = 1, civ_seq = 1;
    std::array<std::uint8_t, 4> token{};
    // Counts every byte received, matching or not, for the burst test.
    std::uint64_t bytes_in = 0;

    // Waits up to three seconds, blocking 20 ms at a time for readability, then drains every
    // queued datagram; non-matching ones are counted and discarded.
    std::optional<comm::Bytes> wait(platform::UdpSocket& s, const std::function<bool(const comm::Bytes&)>& match) {
        std::array<std::uint8_t, 2048> buffer{};
        const auto deadline = std::chrono::steady_clock::now() + Ms(3000);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::array<std::intptr_t, 1> h{s.handle()};
            (void)platform::wait_readable(h, Ms(20));
            platform::UdpEndpoint from;
            while (auto n = s.receive(buffer, from)) {
                bytes_in += *n;
                comm::Bytes d(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
                if (match(d)) return d;
            }
        }
        return std::nullopt;
    }
    // Fills the tracked header of a copy of d: total length at 0, this stream's sequence at 6
    // (then incremented), our id 0x5555 at 8 and the peer's id at 12.
    void tracked(platform::UdpSocket& s, std::uint16_t port, std::uint32_t peer, std::uint16_t& seq, comm::Bytes d) {
        net::put_le32(d, 0, static_cast<std::uint32_t>(d.size()));
        net::put_le16(d, 6, seq++);
        net::put_le32(d, 8, 0x5555);
        net::put_le32(d, 12, peer);
        (void)s.send_to({platform::kLoopbackAddress, port}, d);
    }
    static bool sized(const comm::Bytes& d, std::size_t n) { return d.size() == n; }

    // Follows the protocol's order: are-you-there, login, token ack, stream request, then on the
    // CI-V port are-you-there, open, and one CI-V frame; any missing reply returns false.
    bool log_in_and_open(std::uint16_t port, const char* password) {
        (void)control->send_to({platform::kLoopbackAddress, port}, net::control_packet(net::kTypeAreYouThere, 0, 0x5555, 0));
        // An I-am-here datagram is 16 bytes with its type at offset 4.
        auto here = wait(*control, [](const comm::Bytes& d) { return d.size() == 16 && d[4] == net::kTypeIAmHere; });
        if (!here) return false;
        control_peer = net::le32(*here, 8);
        net::AuthBlock auth;
        auth.token_request = {1, 2};
        tracked(*control, port, control_peer, control_seq, net::login_packet(auth, "alice", password, "raw"));
        auto reply = wait(*control, [](const comm::Bytes& d) { return sized(d, net::kLoginReplySize); });
        if (!reply || net::login_refused(*reply)) return false;
        // The token sits at offset 0x1C of the login reply and is sent back in the token ack and
        // stream request.
        std::copy_n(reply->begin() + 0x1C, 4, token.begin());
        auth.token = token;
        auth.reqtype = net::kAuthTokenAck;
        tracked(*control, port, control_peer, control_seq, net::token_packet(auth, 0));
        net::StreamRequest request;
        // Tells the server which local port our CI-V socket uses.
        request.civ_port = civ->local_port();
        auth.reqtype = net::kAuthStream;
        tracked(*control, port, control_peer, control_seq, net::stream_request_packet(auth, request));
        auto status = wait(*control, [](const comm::Bytes& d) { return sized(d, net::kStatusSize); });
        if (!status) return false;
        // The server's CI-V port comes from the status reply.
        const std::uint16_t civ_port = net::parse_status(*status).civ_port;
        (void)civ->send_to({platform::kLoopbackAddress, civ_port}, net::control_packet(net::kTypeAreYouThere, 0, 0x5555, 0));
        auto civ_here = wait(*civ, [](const comm::Bytes& d) { return d.size() == 16 && d[4] == net::kTypeIAmHere; });
        if (!civ_here) return false;
        civ_peer = net::le32(*civ_here, 8);
        tracked(*civ, civ_port, civ_peer, civ_seq, net::civ_open_packet(0, true));
        // The CI-V body 1C 00 01 is the same one the tests elsewhere watch being written when the
        // radio is keyed.
        tracked(*civ, civ_port, civ_peer, civ_seq,
                net::civ_data_packet(1, comm::Bytes{0xFE, 0xFE, 0x94, 0xE1, 0x1C, 0x00, 0x01, 0xFD}));
        return true;
    }
};

TEST_F(RadioServerTest, AKeyedClientKilledIsUnkeyedWithinTheStaleLimit) {
    // The worker runs on the fixture's manual clock, so stale time passes only when the test
    // advances it.
    start_serving(&clock_);
    confirm_running();
    RawClient raw;
    ASSERT_TRUE(raw.log_in_and_open(control_port_, "s3cret-pw"));
    ASSERT_TRUE(eventually(Ms(3000), [&] {
        // Each poll moves the clock 5 ms so the worker's timed work keeps running while the raw
        // client's frame goes through.
        clock_.advance(5ms);
        return sim_->state().transmitting;
    })) << "the raw client keyed the radio";
    EXPECT_EQ(shown([](auto& c) { return c.keyer; }), std::optional<std::string>("alice"));
    // The client says nothing more. 14 s later it still holds the radio; by 15 s it is dropped and the radio unkeyed.
    run_manual(14s);
    EXPECT_TRUE(sim_->state().transmitting);
    // Only frames written after this sequence count toward the unkey check below.
    const auto from = sim_->next_sequence();
    run_manual(1200ms);
    ASSERT_TRUE(eventually(Ms(2000), [&] {
        clock_.advance(5ms);
        return !sim_->state().transmitting;
    }));
    // The server must write the unkey body to the radio itself, not only see the state change.
    EXPECT_TRUE(wait_written({0x1C, 0x00, 0x00}, 1s, from));
    EXPECT_TRUE(shown([](auto& c) { return c.clients.empty(); }));
    EXPECT_FALSE(shown([](auto& c) { return c.keyer; }));
}

// Floods the control port with no session: bytes returned must not exceed bytes sent and no
// session may appear.
TEST_F(RadioServerTest, ABurstOfUnauthenticatedDatagramsGetsNoMoreBytesBack) {
    start_serving();
    RawClient raw;
    std::uint64_t sent = 0;
    const platform::UdpEndpoint server{platform::kLoopbackAddress, control_port_};
    for (int i = 0; i < 300; ++i) {
        const comm::Bytes hello = net::control_packet(net::kTypeAreYouThere, 0, 0x5555 + i, 0);
        // Junk lengths run from 0 to 39 bytes, cycling with i.
        comm::Bytes junk(static_cast<std::size_t>(i % 40), static_cast<std::uint8_t>(i));
        comm::Bytes login = net::login_packet({}, "alice", "guess", "x");
        // Sequence 1 at offset 6, as a first tracked packet, though no session exists.
        net::put_le16(login, 6, 1);
        for (const comm::Bytes& d : {hello, junk, login}) {
            (void)raw.control->send_to(server, d);
            sent += d.size();
        }
    }
    (void)raw.wait(*raw.control, [](const comm::Bytes&) { return false; });
    EXPECT_LE(raw.bytes_in, sent);
    EXPECT_GT(raw.bytes_in, 0u) << "the hellos were answered";
    EXPECT_TRUE(shown([](auto& c) { return c.clients.empty(); }));
}

}  // namespace
}  // namespace veltrana::linktest
