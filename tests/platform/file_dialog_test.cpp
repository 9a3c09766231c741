// The file-open dialog: the desktop portal on a private session bus (a
// dbus-daemon of the test's own, with a stand-in portal that answers as the
// real one does), and zenity when no portal answers.
#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <thread>

#include "database/temp_folder.hpp"
#include "platform/file_dialog.hpp"

namespace veltrana {
namespace {

// Answers OpenFile with a request path, then that request's Response signal.
class StandInPortal {
public:
    // Opens a private connection to the test's bus and takes the portal's well-known name before
    // the thread starts; the name request waits for its answer, so calls made once the constructor
    // returns reach this object. If the connection fails, c_ stays null and the thread ends at
    // once.
    StandInPortal(const std::string& address, dbus_uint32_t response, std::string uri)
        : response_(response), uri_(std::move(uri)) {
        DBusError e;
        dbus_error_init(&e);
        c_ = dbus_connection_open_private(address.c_str(), &e);
        if (c_ && dbus_bus_register(c_, &e))
            dbus_bus_request_name(c_, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &e);
        dbus_error_free(&e);
        thread_ = std::thread([this] { run(); });
    }
    // stop_ is raised and the thread joined before the connection is closed, because the thread
    // uses c_ until it leaves run().
    ~StandInPortal() {
        stop_ = true;
        thread_.join();
        if (c_) {
            dbus_connection_close(c_);
            dbus_connection_unref(c_);
        }
    }
    // Both fields are written by the portal thread while it answers a call.
    std::string filter_seen;  // "name|pattern" of the call's filter
    std::string title_seen;

private:
    void run() {
        // The 20 ms wait lets the loop notice stop_ quickly; the loop also ends when the
        // connection closes.
        while (!stop_ && c_ && dbus_connection_read_write(c_, 20)) {
            while (DBusMessage* m = dbus_connection_pop_message(c_)) {
                // Only OpenFile gets an answer; every other message is dropped.
                if (dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile")) answer(m);
                dbus_message_unref(m);
            }
        }
    }
    // Reads the call's title and options, answers with a request path built from the caller's name
    // and handle_token, and then sends that request's Response signal.
    void answer(DBusMessage* call) {
        std::string token;
        DBusMessageIter it, dict;
        dbus_message_iter_init(call, &it);
        // Skips the first argument; the second is the title.
        dbus_message_iter_next(&it);
        const char* title = nullptr;
        dbus_message_iter_get_basic(&it, &title);
        if (title) title_seen = title;
        dbus_message_iter_next(&it);
        dbus_message_iter_recurse(&it, &dict);
        // Walks the a{sv} options; only handle_token and filters are read.
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            DBusMessageIter entry, v;
            dbus_message_iter_recurse(&dict, &entry);
            const char* key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            dbus_message_iter_recurse(&entry, &v);
            if (std::string(key) == "handle_token") {
                const char* t = nullptr;
                dbus_message_iter_get_basic(&v, &t);
                token = t;
            } else if (std::string(key) == "filters") {
                DBusMessageIter filters, one, patterns, pattern;
                dbus_message_iter_recurse(&v, &filters);
                dbus_message_iter_recurse(&filters, &one);
                const char* name = nullptr;
                dbus_message_iter_get_basic(&one, &name);
                dbus_message_iter_next(&one);
                dbus_message_iter_recurse(&one, &patterns);
                dbus_message_iter_recurse(&patterns, &pattern);
                // Within the first pattern of the first filter, skips the leading number and reads
                // the glob, so filter_seen records just that one name and pattern.
                dbus_message_iter_next(&pattern);
                const char* glob = nullptr;
                dbus_message_iter_get_basic(&pattern, &glob);
                filter_seen = std::string(name) + "|" + glob;
            }
        }
        // Drops the leading ':' of the sender's unique name; the dots then become '_' to fit an
        // object path.
        std::string sender = dbus_message_get_sender(call) + 1;
        for (char& ch : sender)
            if (ch == '.') ch = '_';
        const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        DBusMessage* reply = dbus_message_new_method_return(call);
        const char* p = path.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
        dbus_connection_send(c_, reply, nullptr);
        dbus_message_unref(reply);

        // The signal is sent from the request path that was just returned. It carries the response
        // code and a results dict whose "uris" entry always holds one string, even when the code
        // means cancelled and the string is empty.
        DBusMessage* signal = dbus_message_new_signal(p, "org.freedesktop.portal.Request", "Response");
        DBusMessageIter out, results, entry, variant, uris;
        dbus_message_iter_init_append(signal, &out);
        dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &response_);
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &results);
        dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* key = "uris";
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &uris);
        const char* u = uri_.c_str();
        dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &u);
        dbus_message_iter_close_container(&variant, &uris);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&results, &entry);
        dbus_message_iter_close_container(&out, &results);
        dbus_connection_send(c_, signal, nullptr);
        // Flushes so that the reply and the signal are both on the bus before the loop waits
        // again.
        dbus_connection_flush(c_);
        dbus_message_unref(signal);
    }

    DBusConnection* c_ = nullptr;
    dbus_uint32_t response_;
    std::string uri_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no dbus-daemon";
        // dbus-daemon forks and prints its address and then its pid, one per line, so the two
        // fgets calls must run in that order.
        FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        ASSERT_NE(p, nullptr);
        char line[512];
        if (std::fgets(line, sizeof line, p)) address_ = line;
        if (std::fgets(line, sizeof line, p)) daemon_ = std::atoi(line);
        ::pclose(p);
        while (!address_.empty() && address_.back() == '\n') address_.pop_back();
        ASSERT_FALSE(address_.empty());
        // Keeps the old bus address so TearDown can put it back, or unset it when there was none.
        old_bus_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        // zenity as a stand-in that notes it was asked and cancels.
        std::ofstream(folder_.path() / "zenity")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (folder_.path() / "zenity_asked").string() << "'\nexit 1\n";
        // The script must be executable to be found on PATH; because its folder is put first on
        // PATH, it is found before any real zenity.
        std::filesystem::permissions(folder_.path() / "zenity", std::filesystem::perms::owner_all);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (folder_.path().string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        // Ends the private daemon; the portal name disappears with it.
        if (daemon_ > 0) ::kill(daemon_, SIGTERM);
        // PATH is restored only when it had a value before.
        if (!old_path_.empty()) ::setenv("PATH", old_path_.c_str(), 1);
        if (old_bus_.empty()) {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", old_bus_.c_str(), 1);
        }
    }
    bool zenity_asked() const { return std::filesystem::exists(folder_.path() / "zenity_asked"); }
    std::string zenity_arguments() const {
        std::ifstream in(folder_.path() / "zenity_asked");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test::TempFolder folder_;
    std::string address_, old_bus_, old_path_;
    pid_t daemon_ = -1;
};

// Decoding turns %20 and the UTF-8 escapes into "cq été". The filter given as a name and an
// extension reaches the portal as "Audio MP3|*.mp3". Response 1 (cancel) gives nullopt without any
// fallback.
TEST_F(FileDialogTest, ThePortalsAnswerIsTakenAndItsCancelToo) {
    {
        StandInPortal portal(address_, 0, "file:///tmp/appels/cq%20%C3%A9t%C3%A9.mp3");
        EXPECT_EQ(platform::open_file_dialog({"Audio MP3", "mp3"}, "Choisir un fichier MP3"), "/tmp/appels/cq été.mp3");
        EXPECT_EQ(portal.filter_seen, "Audio MP3|*.mp3");
        EXPECT_EQ(portal.title_seen, "Choisir un fichier MP3");
    }
    {
        StandInPortal portal(address_, 1, "");
        EXPECT_EQ(platform::open_file_dialog({"Audio MP3", "mp3"}), std::nullopt);
    }
    {
        // An address whose decoded path would end at the NUL names another file: nothing is opened.
        StandInPortal portal(address_, 0, "file:///tmp/appels/cq.mp3%00.csv");
        EXPECT_EQ(platform::open_file_dialog({"Audio MP3", "mp3"}), std::nullopt);
    }
    EXPECT_FALSE(zenity_asked());  // a portal that answered, even "cancelled", is the only dialog
    // A bus without a portal: zenity is asked.
    EXPECT_EQ(platform::open_file_dialog({"Audio MP3", "mp3"}, "Choisir un fichier MP3"), std::nullopt);
    EXPECT_TRUE(zenity_asked());
    // Because the arguments are written one per line, the newline shows that the title is the
    // argument's whole value.
    EXPECT_NE(zenity_arguments().find("--title=Choisir un fichier MP3\n"), std::string::npos) << zenity_arguments();
}

}  // namespace
}  // namespace veltrana
