/*
 * A test run makes its certificates once in a folder named after the process. Each HttpsTestServer
 * then runs the script at HTTPS_SERVER_SCRIPT with python3, and waits up to 10 s for the port file
 * the script writes. It passes the mode word, paths for that port file and a request log, a
 * certificate and key unless hanging or plain, and the body file. Tests then build addresses with
 * url() and read the request log with log(). The destructor kills and reaps the process.
 */
#pragma once
// Certificates made at test time with openssl (a CA of the test's own, a localhost
// certificate it signs, and one signed by a CA nobody trusts), and a real HTTPS
// server on 127.0.0.1 (python3) in one of a few modes.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// posix_spawnp is handed environ, so the server process inherits the test's environment.
extern char** environ;

namespace veltrana::testing {

namespace fs = std::filesystem;

// std::system returns the command's wait status, which is 0 only when the shell command succeeded.
inline bool run_shell(const std::string& command) { return std::system(command.c_str()) == 0; }

struct TestCertificates {
    fs::path dir, ca, cert, key, rogue_cert, rogue_key;

    // Made once per test program: a key pair takes a moment.
    static const TestCertificates& get() {
        // A function-local static is built on the first call only, and every later server reuses
        // it.
        static TestCertificates made = make();
        return made;
    }

private:
    static TestCertificates make() {
        TestCertificates c;
        // The pid in the folder name keeps concurrent test programs apart. The folder is emptied
        // first so no file from an earlier process with the same pid remains.
        c.dir = fs::temp_directory_path() / ("veltrana-tls-" + std::to_string(::getpid()));
        fs::remove_all(c.dir);
        fs::create_directories(c.dir);
        const std::string d = c.dir.string();
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string quiet = " >/dev/null 2>&1";
        std::ofstream(c.dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";
        bool ok = true;
        // Each pass makes a self-signed P-256 CA valid two days; ok && ... skips every later
        // command once one fails.
        for (const char* name : {"ca", "rogue-ca"}) {
            ok = ok && run_shell("openssl req -x509" + ec + " -keyout " + d + "/" + name + ".key -out " + d + "/" +
                                 name + ".pem -days 2 -subj /CN=" + name + quiet);
        }
        // "server" is signed by ca and "rogue" by rogue-ca, both for CN=localhost with the same
        // extensions. A client that trusts only ca.pem can thus tell them apart only by their
        // issuer.
        for (const auto& [name, ca] : {std::pair{"server", "ca"}, std::pair{"rogue", "rogue-ca"}}) {
            ok = ok && run_shell("openssl req" + ec + " -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
                                 ".csr -subj /CN=localhost" + quiet) &&
                 run_shell("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/" + ca + ".pem -CAkey " + d +
                           "/" + ca + ".key -CAcreateserial -out " + d + "/" + name + ".pem -days 2 -extfile " + d +
                           "/ext.cnf" + quiet);
        }
        // EXPECT rather than ASSERT, since make() must return a value; the paths are filled in
        // even when openssl failed.
        EXPECT_TRUE(ok) << "openssl could not make the test certificates";
        c.ca = c.dir / "ca.pem";
        c.cert = c.dir / "server.pem";
        c.key = c.dir / "server.key";
        c.rogue_cert = c.dir / "rogue.pem";
        c.rogue_key = c.dir / "rogue.key";
        return c;
    }
};

class HttpsTestServer {
public:
    // Rogue serves the same listing as Listing but with the rogue certificate. Hang and Plain pass
    // no certificate or key, so the body file's position among the script's arguments shifts.
    enum class Mode { Listing, NotFound, ServerError, Hang, Plain, Rogue, Endless };

    HttpsTestServer(Mode mode, const std::string& body = {}) {
        const auto& certs = TestCertificates::get();
        // The counter gives each server in the process its own folder, so port and log files never
        // collide.
        dir_ = certs.dir / ("server-" + std::to_string(counter()++));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "body.html") << body;
        std::vector<std::string> args = {"python3", HTTPS_SERVER_SCRIPT};
        switch (mode) {
            case Mode::Listing: args.push_back("listing"); break;
            case Mode::NotFound: args.push_back("404"); break;
            case Mode::ServerError: args.push_back("500"); break;
            case Mode::Hang: args.push_back("hang"); break;
            case Mode::Plain: args.push_back("plain"); break;
            case Mode::Rogue: args.push_back("listing"); break;
            case Mode::Endless: args.push_back("endless"); break;
        }
        args.push_back((dir_ / "port").string());
        args.push_back((dir_ / "log").string());
        if (mode != Mode::Hang && mode != Mode::Plain) {
            args.push_back((mode == Mode::Rogue ? certs.rogue_cert : certs.cert).string());
            args.push_back((mode == Mode::Rogue ? certs.rogue_key : certs.key).string());
        }
        args.push_back((dir_ / "body.html").string());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // On a failed spawn pid_ stays -1 and the destructor kills nothing. The wait still runs
        // its 10 s, and port_ stays 0, so the EXPECT below fails.
        if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end && !fs::exists(dir_ / "port"))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream(dir_ / "port") >> port_;
        EXPECT_GT(port_, 0) << "the test server did not start";
    }
    // waitpid after SIGKILL reaps the child so it does not linger as a zombie.
    ~HttpsTestServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int port() const { return port_; }
    // https = false gives an http address on the same port, as a plain-mode server needs.
    std::string url(const std::string& path = "/dl/", bool https = true) const {
        return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Request lines (or "connection" for the silent server) seen so far.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    fs::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace veltrana::testing
