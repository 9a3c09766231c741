// The connection's lifecycle in the App: one worker per connection, whatever the
// user clicks and whenever, and the reconnection timer never racing a connection.
#include "app_fixture.hpp"
#include "comm/network_address.hpp"
#include "comm/network_protocol.hpp"
#include "comm/rigctl_server.hpp"
#include "database/server_user_store.hpp"
#include "platform/udp.hpp"
#include "platform/tcp.hpp"
#include "sim/network_server.hpp"
#ifndef _WIN32
#include "platform/secret_service.hpp"
#endif

#include <fstream>

namespace veltrana::testing {
namespace {

using namespace std::chrono_literals;

struct AppConnectionTest : AppFixture {
    // Waits for the state push of the current connection to be written out (its last
    // command is the transmit state).
    void wait_push_done(std::uint64_t from) {
        ASSERT_TRUE(sim->wait_for_frame(
            [](const comm::Bytes& b) { return b.size() == 8 && sim::frame_starts_with(b, {0x1C, 0x00, 0x00}); }, 5s,
            from))
            << "no state push";
        std::this_thread::sleep_for(50ms);
    }
    // Meter reads the radio gets over `steps` meter periods of manual time: one per
    // period and worker, so a second worker on the port doubles the count.
    std::size_t meter_reads(int steps = 12) {
        const auto from = sim->next_sequence();
        for (int i = 0; i < steps; ++i) {
            clock.advance(40ms);
            std::this_thread::sleep_for(30ms);
            app->before_draw();
        }
        std::this_thread::sleep_for(30ms);
        return received_since(from, {0x15}).size();
    }
    void expect_one_worker() {
        const auto reads = meter_reads();
        EXPECT_GE(reads, 8u);
        EXPECT_LE(reads, 14u) << "more than one worker polls the radio";
    }
};

TEST_F(AppConnectionTest, DisconnectAndConnectInsideTheStartPauseLeaveOneWorker) {
    ASSERT_FALSE(app->connect().has_value());
    app->disconnect();
    const auto from = sim->next_sequence();
    ASSERT_FALSE(app->connect().has_value());
    ASSERT_TRUE(frames_until([&] { return app->radio.radio_alive; })) << "the radio never answered";
    ASSERT_NO_FATAL_FAILURE(wait_push_done(from));
    expect_one_worker();
}

TEST_F(AppConnectionTest, DisconnectAndConnectDuringTheStatePushLeaveOneWorker) {
    connect_alive();  // the push is queued now and takes about 0.65 s to write
    std::this_thread::sleep_for(100ms);
    app->disconnect();
    ASSERT_FALSE(app->connect().has_value());
    ASSERT_TRUE(frames_until([&] { return app->radio.radio_alive; })) << "the radio never answered";
    // Both pushes (a revived old worker would finish its own) are written by now.
    std::this_thread::sleep_for(1200ms);
    expect_one_worker();
}

TEST_F(AppConnectionTest, ASecondOpenOfTheSamePortFailsWithAClearText) {
    connect_alive();
    ASSERT_NO_FATAL_FAILURE(wait_push_done(0));
    const auto second = new_app();
    const auto error = second->connect();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "Erreur d'ouverture: port déjà utilisé par un autre programme");
    EXPECT_FALSE(second->radio.connected);
    expect_one_worker();
}

TEST_F(AppConnectionTest, AManualConnectionCancelsTheReconnectionTimer) {
    sim->set_silent(true);
    app->session.reconnect_budget = 2;  // as "Allumer" arms it
    ASSERT_FALSE(app->connect().has_value());
    ASSERT_TRUE(frames_until([&] { return !app->radio.connected; }, 1000, 20ms));
    ASSERT_TRUE(app->session.reconnect_at.has_value());

    sim->set_silent(false);
    clock.advance(500ms);
    const auto from = sim->next_sequence();
    ASSERT_FALSE(app->connect().has_value());  // "Connecter" within the 1.5 s
    EXPECT_FALSE(app->session.reconnect_at.has_value());
    ASSERT_TRUE(frames_until([&] { return app->radio.radio_alive; })) << "the radio never answered";
    ASSERT_NO_FATAL_FAILURE(wait_push_done(from));
    clock.advance(1500ms);
    app->before_draw();
    EXPECT_TRUE(app->radio.connected);
    EXPECT_EQ(err.str(), "");
    expect_one_worker();
}

TEST_F(AppConnectionTest, AConnectWhileConnectedNeverStopsTheLinkThatIsUp) {
    connect_alive();
    ASSERT_NO_FATAL_FAILURE(wait_push_done(0));
    app->settings.port_name = (dir / "no-such-port").string();
    EXPECT_FALSE(app->connect().has_value());
    EXPECT_TRUE(app->radio.connected);
    expect_one_worker();
}

// The push writes VFO B last before selecting A again; the radio's short mode reply
// (no DATA byte) must not give VFO A the DATA flag of VFO B.
TEST_F(AppConnectionTest, VfoBInDataModeLeavesVfoAsDataFlagAlone) {
    auto& r = app->radio;
    r.active_vfo = false;
    r.vfos[0].mode = 0x01, r.vfos[0].filter = 2, r.vfos[0].is_data_mode = false;
    r.vfos[1].mode = 0x01, r.vfos[1].filter = 3, r.vfos[1].is_data_mode = true;
    connect_alive();
    std::this_thread::sleep_for(1200ms);  // the push is written
    const auto from = sim->next_sequence();
    // A whole slow poll cycle, so the mode is read back.
    ASSERT_TRUE(frames_until([&] { return !received_since(from, {0x04}).empty(); }, 400, 20ms));
    for (int i = 0; i < 60; ++i) frame(20ms);
    EXPECT_FALSE(r.vfos[0].is_data_mode);
    EXPECT_FALSE(r.vfo().is_data_mode);
    EXPECT_TRUE(r.vfos[1].is_data_mode);

    // DATA on for VFO A carries VFO A's filter.
    const auto before_data = sim->next_sequence();
    app->send(comm::cmd::SetDataMode{true});
    EXPECT_TRUE(sim->wait_for_frame([](const comm::Bytes& b) { return sim::frame_starts_with(b, {0x1A, 0x06, 0x01}); },
                                    2s, before_data));
    const auto sent = received_since(before_data, {0x1A, 0x06, 0x01});
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front()[7], 2);
}

// A line from a rigctld client, and the reply that comes back within a few seconds.
std::string ask(platform::TcpConnection& client, std::string_view line) {
    if (client.send_all(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()), 2s)) return {};
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    std::uint8_t buffer[256];
    while (!reply.ends_with("\n") && std::chrono::steady_clock::now() < deadline) {
        const auto r = client.receive(buffer);
        if (r.status == platform::ReceiveStatus::Data) reply.append(reinterpret_cast<const char*>(buffer), r.count);
        if (r.status == platform::ReceiveStatus::Closed) break;
        std::this_thread::sleep_for(2ms);
    }
    return reply;
}

TEST_F(AppConnectionTest, TheRigctldEndpointListensOnThePortOfTheSettingsWhileConnected) {
    auto probe = platform::listen_on_loopback(0);
    ASSERT_TRUE(probe.listener) << probe.error;
    const std::uint16_t port = probe.listener->port();
    probe.listener.reset();
    app->settings.rigctld_enabled = true;
    app->settings.rigctld_port = port;
    EXPECT_EQ(app->session.rigctld_status(), nullptr);
    connect_alive();
    const auto status = app->session.rigctld_status();
    ASSERT_TRUE(status);
    ASSERT_TRUE(frames_until([&] { return status->listening.load(); }));
    EXPECT_EQ(status->port.load(), port);

    auto client = platform::connect_to_loopback(port);
    ASSERT_TRUE(client);
    // The state push went through the mirror: the client reads the program's frequency.
    EXPECT_TRUE(frames_until(
        [&] { return ask(*client, "f\n") == std::to_string(app->radio.vfo().frequency) + "\n"; }, 50));
    EXPECT_TRUE(frames_until([&] { return status->clients.load() == 1; }));
    const auto from = sim->next_sequence();
    EXPECT_EQ(ask(*client, "F 7074000\n"), "RPRT 0\n");
    ASSERT_TRUE(sim->wait_for_frame(
        [](const comm::Bytes& f) {
            return sim::frame_starts_with(f, {0x05, 0x00, 0x40, 0x07, 0x07});
        },
        3s, from));

    app->disconnect();
    EXPECT_EQ(app->session.rigctld_status(), nullptr);
    EXPECT_TRUE(frames_until([&] { return !status->listening.load(); }));
    EXPECT_FALSE(platform::connect_to_loopback(port));

    // Switched off: the next connection opens no endpoint.
    app->settings.rigctld_enabled = false;
    connect_alive();
    EXPECT_EQ(app->session.rigctld_status(), nullptr);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(platform::connect_to_loopback(port));
}

// The App over the network: the simulator's network front as an IC-705 on the
// network, the password typed for this run only.
struct AppNetworkTest : AppFixture {
    AppNetworkTest() { sim_model = comm::RadioModel::Ic705; }
    void TearDown() override {
        if (app) app->shutdown();
        app.reset();
        if (server) server->stop();
        AppFixture::TearDown();
    }
    std::unique_ptr<sim::NetworkServer> server;
};

// Everything the program writes (the settings, the memories, the CSV backups) and
// its output hold the password neither in clear nor in its login encoding.
void expect_password_in_no_file(const std::filesystem::path& dir, const std::string& out, const std::string& err,
                                const std::string& password) {
    const auto encoded = comm::net::encode_credential(password);
    const std::string encoded_text(reinterpret_cast<const char*>(encoded.data()));
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find(password), std::string::npos) << entry.path();
        EXPECT_EQ(content.find(encoded_text), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 2);
    EXPECT_EQ(out.find(password), std::string::npos);
    EXPECT_EQ(err.find(password), std::string::npos);
}

TEST_F(AppNetworkTest, ConnectsOverTheNetworkAndThePasswordIsInNoFileItWrites) {
    auto started = sim::NetworkServer::start(*sim);
    ASSERT_TRUE(started.server) << started.error;
    server = std::move(started.server);
    app->select_model(comm::RadioModel::Ic705);
    app->settings.link_type = "network";
    app->settings.network_host = "127.0.0.1";
    app->settings.network_port = server->control_port();
    app->settings.network_user = "alice";
    app->network_password = "s3cret-pw";
    ASSERT_TRUE(app->uses_network());
    EXPECT_EQ(app->network_address(), "127.0.0.1:" + std::to_string(server->control_port()));
    connect_alive();
    EXPECT_EQ(server->counts().logins, 1);
    app->set_frequency(7'074'000);
    ASSERT_TRUE(frames_until([&] { return sim->state().active().frequency == 7'074'000u; }));

    // A model without a network port uses its serial port whatever the choice.
    app->disconnect();
    app->select_model(comm::RadioModel::Ic7300);
    EXPECT_FALSE(app->uses_network());
    EXPECT_EQ(app->settings.link_type, "network") << "kept for when a network model is chosen again";

    // Everything the program writes: the settings, the memories, the CSV backups, its logs.
    app->save_all();
    app->csv_export(app::App::CsvTable::Settings);
    app->csv_export(app::App::CsvTable::Memories);
    app->shutdown();
    app.reset();
    expect_password_in_no_file(dir, out.str(), err.str(), "s3cret-pw");
}

// The IC-705 on the network: its two modulation inputs are read as it holds them,
// set to WLAN with the bytes of its own menu items (what the network block's
// buttons send), and read back.
TEST_F(AppNetworkTest, TheModulationInputsAreReadSetToWlanAndReadBack) {
    auto started = sim::NetworkServer::start(*sim);
    ASSERT_TRUE(started.server) << started.error;
    server = std::move(started.server);
    app->select_model(comm::RadioModel::Ic705);
    app->settings.link_type = "network";
    app->settings.network_host = "127.0.0.1";
    app->settings.network_port = server->control_port();
    app->settings.network_user = "alice";
    app->network_password = "s3cret-pw";
    connect_alive();
    using comm::ValueId;
    const auto reported = [&](ValueId id) { return app->radio.reported[static_cast<std::size_t>(id)]; };
    // MIC with DATA off, USB for DATA1: the simulator's start.
    ASSERT_TRUE(frames_until([&] { return reported(ValueId::ModInputPhone) && reported(ValueId::ModInputData); }));
    EXPECT_EQ(app->radio.meters[ValueId::ModInputPhone], 0u);
    EXPECT_EQ(app->radio.meters[ValueId::ModInputData], 1u);
    const auto from = sim->next_sequence();
    const std::uint8_t wlan = app->model().lan_mod_input;
    ASSERT_EQ(app->model().mod_input_names[wlan], "WLAN");
    ASSERT_TRUE(app->send(comm::cmd::SetValue{ValueId::ModInputData, wlan}));
    ASSERT_TRUE(frames_until([&] { return sim->state().mod_input_data == 3; }));
    EXPECT_EQ(sim->state().mod_input_off, 0u) << "DATA off left as it was";
    EXPECT_EQ(received_since(from, {0x1A, 0x05, 0x01, 0x19, 0x03}).size(), 1u);
    ASSERT_TRUE(app->send(comm::cmd::SetValue{ValueId::ModInputPhone, wlan}));
    ASSERT_TRUE(frames_until([&] { return sim->state().mod_input_off == 3; }));
    EXPECT_EQ(received_since(from, {0x1A, 0x05, 0x01, 0x18, 0x03}).size(), 1u);
    EXPECT_TRUE(frames_until([&] {
        return app->radio.meters[ValueId::ModInputPhone] == 3 && app->radio.meters[ValueId::ModInputData] == 3;
    }));
    // A reconnection forgets the readings until the radio reports them again.
    app->disconnect();
    ASSERT_FALSE(app->connect().has_value());
    EXPECT_FALSE(reported(ValueId::ModInputData));
}


// Three UDP ports free on 127.0.0.1 at the time of asking.
std::array<std::uint16_t, 3> free_udp_ports() {
    std::array<std::unique_ptr<platform::UdpSocket>, 3> probes;
    std::array<std::uint16_t, 3> ports{};
    for (std::size_t i = 0; i < 3; ++i) {
        probes[i] = platform::open_udp_socket(platform::kLoopbackAddress, 0).socket;
        ports[i] = probes[i] ? probes[i]->local_port() : 0;
    }
    return ports;
}

TEST_F(AppConnectionTest, TheRadioServerFollowsItsSettingsAndUsersWhileConnected) {
    const auto ports = free_udp_ports();
    app->settings.server_control_port = ports[0];
    app->settings.server_civ_port = ports[1];
    app->settings.server_audio_port = ports[2];
    ASSERT_FALSE(app->add_server_user("alice", "s3cret-pw"));
    EXPECT_TRUE(app->add_server_user("bad name é", "x"));
    connect_alive();
    const auto shown = [&] {
        std::lock_guard lock(app->server_control->mutex);
        return std::make_tuple(app->server_control->listening, app->server_control->control_port,
                               app->server_control->civ_port, app->server_control->users.size());
    };
    EXPECT_FALSE(std::get<0>(shown())) << "off until asked";
    app->settings.server_enabled = true;
    ASSERT_TRUE(frames_until([&] { return std::get<0>(shown()); }));
    EXPECT_EQ(std::get<1>(shown()), ports[0]);
    EXPECT_EQ(std::get<2>(shown()), ports[1]);
    EXPECT_EQ(std::get<3>(shown()), 1u);
    // The users are kept in memories.db, read again by the next run.
    EXPECT_EQ(new_app()->server_users.size(), 1u);
    app->remove_server_user("alice");
    EXPECT_TRUE(frames_until([&] { return std::get<3>(shown()) == 0u; }));
    EXPECT_TRUE(new_app()->server_users.empty());

    app->settings.server_bind_address = "not an address";
    std::string error;
    EXPECT_FALSE(app->server_settings(&error));
    EXPECT_EQ(error, "Serveur réseau : adresse d'écoute invalide « not an address »");
    EXPECT_TRUE(frames_until([&] { return !std::get<0>(shown()); })) << "stopped";
}

TEST(AddServerUserCommand, ReadsThePasswordFromStandardInputAndStoresItsHash) {
    const auto dir = make_temp_dir();
    const auto db = dir / "memories.db";
    std::ostringstream err;
    std::istringstream in("s3cret-pw\r\n");
    EXPECT_EQ(app::add_server_user_command("alice", in, err, db), 0) << err.str();
    std::istringstream empty("");
    EXPECT_EQ(app::add_server_user_command("bob", empty, err, db), 2);
    EXPECT_NE(err.str().find("Mot de passe refusé"), std::string::npos);
    const auto users = database::load_server_users(db);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_TRUE(comm::net::password_matches(users[0], comm::net::encode_credential("s3cret-pw")));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
#ifndef _WIN32

struct AppSecretStoreTest : AppNetworkTest {
    void SetUp() override {
        AppNetworkTest::SetUp();
        auto started = sim::NetworkServer::start(*sim);
        ASSERT_TRUE(started.server) << started.error;
        server = std::move(started.server);
        env.set(app::kNetworkPasswordVariable, std::nullopt);
        aim(*app);
    }
    void aim(app::App& a) {
        a.select_model(comm::RadioModel::Ic705);
        a.settings.link_type = "network";
        a.settings.network_host = "127.0.0.1";
        a.settings.network_port = server->control_port();
        a.settings.network_user = "alice";
    }
    // A new run of the program on the same folder, its settings saved by the last.
    void restart() {
        app->save_all();
        app->shutdown();
        app = new_app();
        aim(*app);
    }
    void write_everything() {
        app->save_all();
        app->csv_export(app::App::CsvTable::Settings);
        app->csv_export(app::App::CsvTable::Memories);
        app->shutdown();
        app.reset();
    }
    test::ScopedEnvironment env;
};

TEST_F(AppSecretStoreTest, APasswordRememberedInTheSystemStoreServesTheNextRunAndIsInNoFile) {
    test::PrivateSecretService service;
    if (!service.skipped.empty()) GTEST_SKIP() << service.skipped;
    EXPECT_EQ(app->secret_store_unavailable(), std::nullopt);
    app->network_password = "s3cret-pw";
    app->remember_network_password = true;
    connect_alive();
    EXPECT_EQ(app->secret_notice, "🔒 Mot de passe mémorisé dans le trousseau du système");
    const auto stored = platform::system_secret_store()->load({"127.0.0.1", "alice"});
    ASSERT_EQ(stored.status, platform::SecretLoad::Status::Found) << stored.reason;
    EXPECT_EQ(stored.secret, "s3cret-pw");

    // The next run types nothing: the store's password logs in.
    restart();
    ASSERT_TRUE(app->network_password.empty());
    connect_alive();
    EXPECT_EQ(app->secret_notice, "🔒 Mot de passe lu dans le trousseau du système");
    EXPECT_EQ(server->counts().logins, 2);
    // The automatic reconnection uses it too.
    EXPECT_EQ(app->network_target()->password, "s3cret-pw");
    app->disconnect();

    // Forgotten: gone from the store, and the next connection asks for it.
    app->forget_network_password();
    EXPECT_EQ(app->secret_notice, "🗑 Mot de passe de alice@127.0.0.1 effacé du trousseau");
    EXPECT_EQ(platform::system_secret_store()->load({"127.0.0.1", "alice"}).status,
              platform::SecretLoad::Status::Missing);
    app->window(app::WindowId::Config).visible = false;
    const auto asked = app->connect();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(*asked, "🔑 Mot de passe réseau demandé (Paramètres de Communication)");
    EXPECT_TRUE(app->network_password_wanted);
    EXPECT_TRUE(app->window(app::WindowId::Config).visible);
    EXPECT_EQ(app->secret_notice, "Aucun mot de passe mémorisé pour alice@127.0.0.1");
    EXPECT_FALSE(app->radio.connected);
    EXPECT_EQ(server->counts().logins, 2);

    write_everything();
    expect_password_in_no_file(dir, out.str(), err.str(), "s3cret-pw");
}

TEST_F(AppSecretStoreTest, AStoredPasswordTheRadioRefusesIsNotSentAgain) {
    test::PrivateSecretService service;
    if (!service.skipped.empty()) GTEST_SKIP() << service.skipped;
    ASSERT_EQ(platform::system_secret_store()->save({"127.0.0.1", "alice"}, "old-pw"), std::nullopt);
    ASSERT_FALSE(app->connect().has_value());
    ASSERT_TRUE(frames_until([&] { return !app->radio.connected; })) << "the refusal never came";
    EXPECT_NE(app->session.status_text.find(comm::kNetworkRefusedText), std::string::npos) << app->session.status_text;
    EXPECT_EQ(app->secret_notice, "⚠️ Mot de passe du trousseau refusé par la radio : tapez le bon");
    EXPECT_EQ(app->effective_network_password(), "");
    // The next connection asks; the right one typed and remembered replaces the old one.
    EXPECT_TRUE(app->connect().has_value());
    EXPECT_TRUE(app->network_password_wanted);
    app->network_password = "s3cret-pw";
    app->remember_network_password = true;
    connect_alive();
    EXPECT_EQ(platform::system_secret_store()->load({"127.0.0.1", "alice"}).secret, "s3cret-pw");
}

TEST_F(AppSecretStoreTest, WithoutAStoreThePasswordIsAskedForAndKeptForTheRunOnly) {
    // A session bus named but not there.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    ASSERT_TRUE(app->secret_store_unavailable().has_value());
    const auto asked = app->connect();
    ASSERT_TRUE(asked.has_value());
    EXPECT_TRUE(app->network_password_wanted);
    EXPECT_TRUE(app->secret_notice.starts_with("Trousseau du système indisponible (")) << app->secret_notice;
    EXPECT_EQ(app->session.status_text, *asked);

    // Typed in the prompt, with "remember" ticked: it connects, and says it could not remember.
    app->network_password = "s3cret-pw";
    app->remember_network_password = true;
    connect_alive();
    EXPECT_FALSE(app->network_password_wanted);
    EXPECT_TRUE(app->secret_notice.starts_with("⚠️ Mot de passe non mémorisé (")) << app->secret_notice;
    EXPECT_EQ(server->counts().logins, 1);

    // The next run knows nothing of it.
    restart();
    EXPECT_TRUE(app->connect().has_value());
    EXPECT_TRUE(app->network_password_wanted);
    write_everything();
    expect_password_in_no_file(dir, out.str(), err.str(), "s3cret-pw");
}

// The environment's password wins, and the store is not even asked.
TEST_F(AppSecretStoreTest, TheEnvironmentsPasswordNeedsNoStore) {
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    env.set(app::kNetworkPasswordVariable, "s3cret-pw");
    app->remember_network_password = true;
    connect_alive();
    EXPECT_TRUE(app->secret_notice.empty());
    EXPECT_FALSE(app->network_password_wanted);
}

// Connected to an address outside the local networks: the main bar says the protocol
// is not encrypted. The name stands for the simulator's front on 127.0.0.1.
TEST_F(AppSecretStoreTest, AnAddressOutsideTheLocalNetworksIsWarnedOf) {
    env.set(app::kNetworkPasswordVariable, "s3cret-pw");
    EXPECT_FALSE(app->network_address_outside());
    app->shutdown();
    app::AppEnvironment e;
    e.data_dir = dir;
    e.clock = &clock;
    e.list_ports = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); };
    e.out = &out;
    e.err = &err;
    e.start_link = [](comm::LinkConfig c) {
        c.network->host = "127.0.0.1";
        return comm::start_link(std::move(c));
    };
    app = std::make_unique<app::App>(e);
    aim(*app);
    app->settings.network_host = "radio.example.org";
    EXPECT_TRUE(app->network_address_outside());
    connect_alive();
    EXPECT_EQ(app->session.status_text, comm::kOutsideAddressWarning);
    app->disconnect();

    app->settings.link_type = "serial";
    EXPECT_FALSE(app->network_address_outside()) << "only over the network";
    app->settings.link_type = "network";
    app->settings.network_host = "192.168.1.20";
    EXPECT_FALSE(app->network_address_outside());
}

#endif

}  // namespace
}  // namespace veltrana::testing
