#pragma once
// The rigctld text protocol (Hamlib's "NET rigctl"), without I/O: the requests a
// client sends one per line, answered from a mirror of the radio's state, with
// the sets turned into commands for the link worker. Plain replies as rigctld
// gives them, and its extended form for lines that start with + ; | or ,.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comm/cat_bridge.hpp"
#include "comm/civ.hpp"
#include "comm/radio_messages.hpp"

namespace veltrana::comm::rigctl {

// Hamlib's error numbers, as a client reads them after "RPRT -".
enum class Error : int { InvalidArgument = 1, NotImplemented = 4, Protocol = 8, NotAvailable = 11 };

// A request line may be at most this long, its end of line excluded.
inline constexpr std::size_t kMaxLineLength = 1024;

// What the endpoint knows of the radio: the bridge's two VFOs and the values the
// protocol reads besides.
struct RigMirror {
    BridgeMirror vfos;
    bool split = false;
    bool tx_vfo_b = true;  // the transmitting VFO while split, as a client last named it
    bool transmitting = false;
    std::optional<std::uint8_t> s_meter;  // CI-V 0..255, once read
    // The table's values (radio_values.hpp) as last read or set, CI-V 0..255.
    std::array<std::optional<std::uint8_t>, kValueCount> values{};
    // What the radio has: the levels and functions it lacks are not offered.
    RadioModel model = RadioModel::Ic7300;
    bool keyer = true;  // the radio has the CW keyer (send_morse)
};

// Events and the worker's copies of commands move the mirror; the rest is dropped.
void apply_update(RigMirror& mirror, const BridgeUpdate& update);

struct Answer {
    std::string reply;                   // the whole reply, ending with a line feed; empty: none
    std::vector<RadioCommand> commands;  // for the link worker, in order
    bool close = false;                  // the client asked to end the connection
};

// The answer to one request line (its end of line removed). Frequencies outside
// `window` are refused; the mirror takes what a set asks for at once, so that the
// client reads back what it set.
Answer answer_line(std::string_view line, RigMirror& mirror, FrequencyRange window);

// The reply to a line longer than kMaxLineLength (its bytes are thrown away).
std::string overlong_reply();

// Cuts a client's bytes into lines (LF, CR LF or CR ends one). A line longer than
// kMaxLineLength comes out once, as `too_long`, and the rest of it up to its end
// of line is skipped, so a flood never grows the buffer.
class LineSplitter {
public:
    struct Line {
        std::string text;
        bool too_long = false;
    };
    void append(std::span<const std::uint8_t> bytes);
    std::optional<Line> next();
    // Whether next() has a line to give.
    bool has_line() const { return taken_ < ready_.size(); }
    // Bytes of a line still waiting for its end.
    std::size_t pending() const { return current_.size(); }

private:
    std::vector<Line> ready_;
    std::size_t taken_ = 0;
    std::string current_;
    bool skipping_ = false;
};

// The Hamlib strength level (dB relative to S9) for a CI-V S-meter reading.
int strength_db(std::uint8_t s_meter);

}  // namespace veltrana::comm::rigctl
