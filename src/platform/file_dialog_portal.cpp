// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) over
// the session bus: the dialog of the user's desktop, sandboxed or not.
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/file_dialog_portal.hpp"
#include "platform/file_uri.hpp"

namespace veltrana::platform {

namespace {

// The portal's well-known bus name and the object path that carries its FileChooser interface.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// The interface of the per-request objects whose Response signal carries the user's choice.
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// Bounds only the OpenFile method call, which answers once the dialog is up. The user's choice
// itself is awaited below with no limit.
constexpr int kCallTimeoutMs = 10'000;

// Owns a private connection. libdbus requires a private connection to be closed before its last
// unref, which is the order the destructor keeps.
struct Bus {
    DBusConnection* c = nullptr;
    ~Bus() {
        if (c) {
            dbus_connection_close(c);
            dbus_connection_unref(c);
        }
    }
};

// Appends one {sv} entry whose variant holds a string. append_basic takes the address of a char
// pointer for strings, hence `&key` and `&v`.
void add_string_entry(DBusMessageIter* dict, const char* key, const std::string& value) {
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
    const char* v = value.c_str();
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &v);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}

// filters: a(sa(us)), one filter of one glob pattern (kind 0).
void add_filter_entry(DBusMessageIter* dict, const FileFilter& filter) {
    // Each container is opened from the outside in and closed in exactly the reverse order.
    // Closing them in any other order would leave the message malformed.
    DBusMessageIter entry, variant, filters, one, patterns, pattern;
    const char* key = "filters";
    // Example: extension "mp3" gives the pattern "*.mp3". `glob` and `name` stay alive until the
    // append calls below have copied them into the message.
    const std::string glob = "*." + filter.extension;
    const char* name = filter.name.c_str();
    const char* pat = glob.c_str();
    const dbus_uint32_t kind = 0;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a(sa(us))", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &filters);
    dbus_message_iter_open_container(&filters, DBUS_TYPE_STRUCT, nullptr, &one);
    dbus_message_iter_append_basic(&one, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&one, DBUS_TYPE_ARRAY, "(us)", &patterns);
    dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
    dbus_message_iter_append_basic(&pattern, DBUS_TYPE_UINT32, &kind);
    dbus_message_iter_append_basic(&pattern, DBUS_TYPE_STRING, &pat);
    dbus_message_iter_close_container(&patterns, &pattern);
    dbus_message_iter_close_container(&one, &patterns);
    dbus_message_iter_close_container(&filters, &one);
    dbus_message_iter_close_container(&variant, &filters);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}

// The first of the "uris" in a Response's results, as a local path.
std::optional<std::string> first_file(DBusMessageIter* results) {
    // `results` is expected to be the a{sv} vardict that follows the response code. Anything else
    // yields no file.
    if (dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY) return std::nullopt;
    DBusMessageIter dict;
    dbus_message_iter_recurse(results, &dict);
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant, uris;
        dbus_message_iter_recurse(&dict, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        // Entries other than "uris" are skipped, as is any entry with no value after its key.
        if (std::string(key) != "uris" || !dbus_message_iter_next(&entry)) continue;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) return std::nullopt;
        dbus_message_iter_recurse(&variant, &uris);
        // Only the first URI is read, because the request asks for a single file. An empty array
        // yields none.
        if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING) return std::nullopt;
        const char* uri = nullptr;
        dbus_message_iter_get_basic(&uris, &uri);
        // Not a local file, or an address that would name another file than the one chosen.
        return file_uri_path(uri);
    }
    // A successful Response without a "uris" entry is treated as no choice.
    return std::nullopt;
}

}  // namespace

// An empty outer optional means the portal could not be used, so the caller may try another
// dialog. An empty inner optional means the user cancelled or the portal failed.
std::optional<std::optional<std::string>> portal_open_file(const FileFilter& filter, std::string_view title) {
    // Only a running session bus: libdbus would otherwise start one for us on X.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Either an explicit bus address, or the standard socket in XDG_RUNTIME_DIR, counts as a
    // running bus.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr &&
        (runtime == nullptr || ::access((std::string(runtime) + "/bus").c_str(), F_OK) != 0))
        return std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    Bus bus;
    // A private connection, so that closing it in Bus cannot affect a shared session connection
    // elsewhere in the process.
    bus.c = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (bus.c == nullptr) {
        dbus_error_free(&error);
        return std::nullopt;
    }
    // Without this, libdbus would end the whole process if the bus disconnects.
    dbus_connection_set_exit_on_disconnect(bus.c, FALSE);
    // The request's path is known before the call, so its answer cannot be missed.
    std::string sender = dbus_bus_get_unique_name(bus.c) + 1;
    // Example: the unique name ":1.42" loses its colon above and becomes "1_42". The request path
    // is then /org/freedesktop/portal/desktop/request/1_42/veltrana<pid>_<n>, built the way the
    // portal builds it from the sender and handle_token.
    for (char& ch : sender)
        if (ch == '.') ch = '_';
    // Counts dialogs in this process, so a later request's path differs from an earlier one's.
    static int counter = 0;
    const std::string token = "veltrana" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    std::string request = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    // Subscribes to Response signals on one path. The error is freed after each try, so the same
    // DBusError can be reused.
    const auto match = [&](const std::string& path) {
        const std::string rule = "type='signal',interface='" + std::string(kRequest) + "',member='Response',path='" + path + "'";
        dbus_bus_add_match(bus.c, rule.c_str(), &error);
        const bool ok = !dbus_error_is_set(&error);
        dbus_error_free(&error);
        return ok;
    };
    // The match must be in place before OpenFile is sent. Otherwise a fast Response could arrive
    // before anyone listens for it.
    if (!match(request)) return std::nullopt;

    DBusMessage* call = dbus_message_new_method_call(kPortal, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile");
    if (call == nullptr) return std::nullopt;
    DBusMessageIter args, options;
    dbus_message_iter_init_append(call, &args);
    // An empty parent-window identifier: the dialog is not attached to any window.
    const char* parent = "";
    const std::string title_text(title);
    const char* title_c = title_text.c_str();
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title_c);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    add_string_entry(&options, "handle_token", token);
    add_filter_entry(&options, filter);
    dbus_message_iter_close_container(&args, &options);
    // Blocks for the request's handle, not for the user's choice.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus.c, call, kCallTimeoutMs, &error);
    dbus_message_unref(call);
    if (reply == nullptr) {  // no portal, or one without a file chooser
        dbus_error_free(&error);
        return std::nullopt;
    }
    const char* handle = nullptr;
    // If the reply holds no object path, the predicted path stays in use.
    if (dbus_message_get_args(reply, &error, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID) && handle &&
        request != handle) {
        request = handle;  // older portals choose the path themselves
        match(request);
    }
    dbus_error_free(&error);
    dbus_message_unref(reply);

    // The user chooses: as long as it takes, the dialog being modal.
    while (dbus_connection_read_write(bus.c, 200)) {
        while (DBusMessage* m = dbus_connection_pop_message(bus.c)) {
            // Signals for other paths, and any other messages, are dropped unread.
            const bool ours = dbus_message_is_signal(m, kRequest, "Response") && dbus_message_get_path(m) &&
                              request == dbus_message_get_path(m);
            if (!ours) {
                dbus_message_unref(m);
                continue;
            }
            DBusMessageIter it;
            // Starts at 2, so a Response whose code cannot be read counts as a failure.
            dbus_uint32_t response = 2;
            std::optional<std::string> path;
            if (dbus_message_iter_init(m, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
                dbus_message_iter_get_basic(&it, &response);
                if (response == 0 && dbus_message_iter_next(&it)) path = first_file(&it);
            }
            dbus_message_unref(m);
            return response == 0 ? path : std::nullopt;  // 1: cancelled, 2: failed
        }
    }
    return std::nullopt;  // the bus went away: let another dialog ask
}

}  // namespace veltrana::platform
