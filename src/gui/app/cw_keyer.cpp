/*
 * Carries out the CW keyer window's actions. Every path ends in send_text, which checks that the
 * model's keyer is commandable and that the radio answers, drops characters CW cannot carry, sends
 * the rest through the session and keeps a short history. line_changed and line_entered use
 * line_sent_ to send each typed character only once. Memories are expanded with their fields
 * before sending. Speed and break-in are written when changed, and again by before_draw for each
 * new connection or showing of the window.
 */
#include "gui/app/cw_keyer.hpp"

#include <algorithm>

#include "comm/cw_text.hpp"

namespace veltrana::app {
namespace {

// The window shows this many of the last characters sent.
constexpr std::size_t kSentShown = 120;

// Each search restarts after the inserted value, so a value that contains the field is not
// expanded again.
void replace_all(std::string& text, std::string_view field, std::string_view value) {
    for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
}

}  // namespace

ExpandedMemory expand_memory(std::string_view memory, std::string_view call, std::string_view my_call,
                             std::uint32_t serial) {
    // serial_used is taken from the unexpanded text, so a {NR} inside a call sign does not count.
    ExpandedMemory out{std::string(memory), memory.find(kSerialField) != std::string_view::npos};
    std::string number = std::to_string(serial);
    // Pads to three digits: 7 becomes "007" and 1234 stays "1234".
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    replace_all(out.text, kCallField, call);
    replace_all(out.text, kMyCallField, my_call);
    replace_all(out.text, kSerialField, number);
    return out;
}

bool CwKeyer::available() const { return comm::model_info(settings_.selected_radio).cw_keyer; }

bool CwKeyer::send_text(std::string_view text) {
    const comm::CwText cw = comm::cw_text(text);
    notice.clear();
    if (!available()) {
        notice = std::string(kKeyerUnavailableText);
        // The model's settings text replaces the first "{}" of the message.
        notice.replace(notice.find("{}"), 2, comm::model_info(settings_.selected_radio).settings_text);
        return false;
    }
    if (!session_.answering()) {
        notice = std::string(kKeyerOfflineText);
        return false;
    }
    // Characters that cannot be sent are reported, but the rest still goes out.
    if (!cw.dropped.empty()) notice = "Caractères non transmis : " + cw.dropped;
    if (cw.text.empty()) return false;
    session_.send(comm::cmd::SendCw{cw.text});
    sent += cw.text;
    // Keeps only the last kSentShown bytes for the window.
    if (sent.size() > kSentShown) sent.erase(0, sent.size() - kSentShown);
    return true;
}

void CwKeyer::line_changed(const std::string& new_line) {
    // Only characters typed past what already went out are new; a shorter line
    // (a character rubbed out) moves the mark back, with nothing unsent.
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(std::min(line.size(), new_line.size())),
                      new_line.begin())
            .first -
        line.begin());
    line = new_line;
    // Example: "CQ TEST" fully sent (7), then "CQ TES" gives a common prefix of 6, so the mark
    // moves to 6 and nothing goes out. Typing "X" next sends only "X".
    line_sent_ = std::min({line_sent_, common, line.size()});
    if (!settings_.cw_send_as_typed || line_sent_ >= line.size()) return;
    // Whole UTF-8 characters only: the rest of an accent comes with the next call.
    std::size_t end = line.size();
    while (end > line_sent_ && (static_cast<unsigned char>(line[end - 1]) & 0xC0) == 0x80) --end;
    // This also holds back a final multi-byte character that is already complete. It goes out with
    // the next call or on Return.
    if (end > line_sent_ && static_cast<unsigned char>(line[end - 1]) >= 0xC0) --end;
    if (end <= line_sent_) return;
    send_text(std::string_view(line).substr(line_sent_, end - line_sent_));
    line_sent_ = end;
}

void CwKeyer::line_entered() {
    // Whatever is still unsent goes out, including a held UTF-8 character.
    if (line_sent_ < line.size()) send_text(std::string_view(line).substr(line_sent_));
    // The next line begins after a word space.
    if (settings_.cw_send_as_typed && !line.empty() && line.back() != ' ' && session_.answering() && available())
        send_text(" ");
    line.clear();
    line_sent_ = 0;
}

bool CwKeyer::send_memory(std::size_t n) {
    if (n >= settings_.cw_memories.size()) return false;
    const auto expanded = expand_memory(settings_.cw_memories[n], call, settings_.cw_my_call, settings_.cw_serial);
    // The trailing space keeps a memory apart from whatever follows it.
    if (!send_text(expanded.text + " ")) return false;
    // The serial moves on only when the text was sent, and stops at 9999.
    if (expanded.serial_used) settings_.cw_serial = std::min<std::uint32_t>(settings_.cw_serial + 1, 9999);
    return true;
}

void CwKeyer::stop() {
    line.clear();
    line_sent_ = 0;
    notice.clear();
    if (available() && session_.answering()) session_.send(comm::cmd::StopCw{});
}

comm::RadioCommand CwKeyer::speed_command() const {
    return comm::cmd::SetValue{comm::ValueId::KeySpeed, comm::key_speed_level(settings_.cw_speed)};
}

void CwKeyer::set_speed(unsigned wpm) {
    // Clamped to the keyer's range before it is stored and sent.
    settings_.cw_speed = static_cast<std::uint8_t>(std::clamp<unsigned>(wpm, comm::kMinKeySpeed, comm::kMaxKeySpeed));
    if (available() && session_.answering()) session_.send(speed_command());
}

void CwKeyer::set_break_in(std::uint8_t mode) {
    // Values above 2 are stored as 2.
    settings_.cw_break_in = std::min<std::uint8_t>(mode, 2);
    if (available() && session_.answering()) session_.send(comm::cmd::SetBreakIn{settings_.cw_break_in});
}

void CwKeyer::before_draw(bool shown) {
    // Leaving the window hidden, or losing the radio, clears pushed_, so the next answering frame
    // writes the settings again.
    if (!session_.answering() || !shown) {
        pushed_ = false;
        return;
    }
    if (pushed_) return;
    pushed_ = true;
    if (!available()) return;
    session_.send(speed_command());
    session_.send(comm::cmd::SetBreakIn{settings_.cw_break_in});
}

}  // namespace veltrana::app
