/*
 * Shows a file-open dialog on POSIX desktops and returns the chosen path. The desktop portal is
 * asked first when it is built in; otherwise zenity is run, and kdialog only when zenity is not
 * installed. `run` starts each program without a shell, captures its standard output through a
 * pipe and waits for it to end. `chosen` turns an exit code of 0 and a non-empty output into a
 * path.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_dialog.hpp"
#ifdef VELTRANA_HAVE_DBUS
#include "platform/file_dialog_portal.hpp"
#endif

extern char** environ;

namespace veltrana::platform {

namespace {

// The exit code reported when posix_spawnp fails with ENOENT, which is the signal to try the next
// dialog program.
constexpr int kNotFound = 127;

struct Run {
    int status = -1;  // the exit code; kNotFound when the program is not there
    std::string out;
};

// The program's standard output, without a shell: the filter text goes as one argument.
Run run(const std::vector<std::string>& argv) {
    Run r;
    int fds[2];
    // With no pipe the status stays -1, which counts as a failed dialog rather than a missing
    // program.
    if (pipe(fds) != 0) return r;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end and both original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so read() sees end of file once the child exits.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        r.status = spawned == ENOENT ? kNotFound : -1;
        return r;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            r.out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal reports -1, never 0, so it is never taken for a choice.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::optional<std::string> chosen(const Run& r) {
    if (r.status != 0) return std::nullopt;  // cancelled, or the dialog failed
    std::string path = r.out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::string> open_file_dialog(const FileFilter& filter, std::string_view title) {
#ifdef VELTRANA_HAVE_DBUS
    // An outer none means no portal answered. A cancel inside the portal is still an answer and is
    // returned.
    if (auto answered = portal_open_file(filter, title)) return *answered;
#endif
    const std::string pattern = "*." + filter.extension;
    const Run zenity = run({"zenity", "--file-selection", "--title=" + std::string(title),
                            "--file-filter=" + filter.name + " | " + pattern});
    // Once zenity exists, its result stands, cancel included. For example, filter "CSV"/"csv"
    // gives "--file-filter=CSV | *.csv" here and "*.csv|CSV" for kdialog.
    if (zenity.status != kNotFound) return chosen(zenity);
    return chosen(
        run({"kdialog", "--title", std::string(title), "--getopenfilename", ".", pattern + "|" + filter.name}));
}

}  // namespace veltrana::platform
