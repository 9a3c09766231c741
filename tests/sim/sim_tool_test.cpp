// The veltrana-sim tool: prints its port, serves it, ends cleanly on SIGTERM.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "comm/command_catalogue.hpp"
#include "sim/sim_client.hpp"

using namespace veltrana;
using veltrana::sim::testing::SimClient;

TEST(SimTool, ServesTheChosenModelOnThePrintedPortUntilSigterm) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child sends its stdout into the pipe and closes both ends before exec; _exit(127) is
    // reached only if execl fails.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(VELTRANA_SIM_TOOL, VELTRANA_SIM_TOOL, "--model", "IC-705", "--sweeps-per-second", "5",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The first stdout line is the port path; the loop stops at a newline, at end of file or on a
    // read error.
    std::string path;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') path += c;
    ::close(out[0]);

    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    {
        // The client lives in this block so its port is closed before the tool is signalled.
        SimClient client(path);
        ASSERT_TRUE(client.ok());
        client.send(comm::poll_frame(comm::PollRequest::Frequency, 0xA4));
        const auto frames = client.until([](const comm::Bytes& f) { return comm::is_from_radio(f, 0xA4); });
        ASSERT_TRUE(frames);
        EXPECT_EQ(frames->back()[4], 0x03);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WIFEXITED is false if SIGTERM killed the tool outright, so the tool must handle the signal
    // and exit with status 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
