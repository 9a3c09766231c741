#pragma once
// The CW keyer window's rules: the line sent through the radio's keyer as it is
// typed or on Return, the eight memories with their fields, the key speed and
// break-in, and the stop. GUI thread only; it sends through the session, and
// only to a radio that answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/stored_settings.hpp"
#include "gui/app/radio_session.hpp"

namespace veltrana::app {

// The fields a memory may hold: the other station's call sign, the operator's own
// and the serial number (three digits at least), which then moves on by one.
inline constexpr std::string_view kCallField = "{CALL}";
inline constexpr std::string_view kMyCallField = "{MYCALL}";
inline constexpr std::string_view kSerialField = "{NR}";

inline constexpr std::string_view kKeyerUnavailableText = "Le {} n'a pas de manipulateur CW commandable (CI-V 17).";
inline constexpr std::string_view kKeyerOfflineText = "Radio non connectée : rien n'est envoyé.";

// A memory with its fields filled in; `serial_used` says whether {NR} was in it.
struct ExpandedMemory {
    std::string text;
    bool serial_used = false;
};
ExpandedMemory expand_memory(std::string_view memory, std::string_view call, std::string_view my_call,
                             std::uint32_t serial);

class CwKeyer {
public:
    CwKeyer(database::ProgramSettings& settings, RadioSession& session) : settings_(settings), session_(session) {}

    // Whether the chosen model's keyer can be commanded.
    bool available() const;

    // The line's new contents as typed. Sending as typed, what was added after what
    // already went out is sent at once; a character rubbed out has gone out already,
    // and what is typed in its place goes out too.
    void line_changed(const std::string& line);
    // Return: the line (or its rest, as typed) goes out; the line empties.
    void line_entered();
    // F1..F8 or a click: memory n (0..7) with its fields. False when nothing went out.
    bool send_memory(std::size_t n);
    // Escape or "Stop": the radio's keyer stops at once and the line empties.
    void stop();
    void set_speed(unsigned wpm);
    void set_break_in(std::uint8_t mode);
    // The speed and break-in are written once the radio answers while the window is
    // shown (again at each new connection, and when the window is shown again): the
    // radio's own keyer settings stay as they are while the window is not used.
    // Called each frame before drawing.
    void before_draw(bool shown);

    std::string line;    // the text field
    std::string call;    // the other station's call sign, for {CALL}; not stored
    std::string sent;    // the last characters that went out, for the window
    std::string notice;  // what the last action could not do, in French; empty when all went out

private:
    bool send_text(std::string_view text);
    // The speed as the value table's key speed level (14 0C), the one rigctld's level writes too.
    comm::RadioCommand speed_command() const;

    database::ProgramSettings& settings_;
    RadioSession& session_;
    std::size_t line_sent_ = 0;  // how much of `line` has gone out
    bool pushed_ = false;        // speed and break-in written to the radio answering now
};

}  // namespace veltrana::app
