/*
 * Runs the simulated radio on its own thread: run() reads the pseudo-terminal's master side,
 * splits the bytes into CI-V frames and hands each one to handle(), then on every pass lets
 * maybe_power_on, maybe_sweep and maybe_key act on the time. handle() logs each frame, echoes it
 * and gets the replies from answer_frame. Two locks split the work: port_mutex_ guards only the
 * master port, and mutex_ guards the state, the log and the timers. Frames are built under mutex_
 * but written only after it is released, through write() under port_mutex_, so a caller reading
 * the state or waiting on the log is never held up by a write.
 */
#include "sim/radio_simulator.hpp"

#include <algorithm>

#include "platform/pty.hpp"
#include "sim/radio_logic.hpp"

namespace veltrana::sim {
namespace {

// Counts the preamble bytes and reduces them to the usual two, so the frame
// reads like any other (the wake-up request arrives behind a long FE run).
std::size_t normalise_preamble(comm::Bytes& frame) {
    std::size_t run = 0;
    while (run < frame.size() && frame[run] == comm::kPreamble) ++run;
    // Example: seven FE bytes give run 7, and the first five are erased so two remain. With a run
    // of 0, 1 or 2 nothing changes. The returned count is always the original run, which handle()
    // compares against wake_preamble.
    if (run > 2) frame.erase(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(run - 2));
    return run;
}

}  // namespace

// On failure the simulator is null and the error comes from the pseudo-terminal layer. On success
// the thread is already running when the caller gets the object.
RadioSimulator::Started RadioSimulator::start(SimOptions options) {
    auto pty = platform::open_pty_pair(std::chrono::milliseconds(50));
    if (!pty.pair) return {nullptr, pty.error};
    std::unique_ptr<RadioSimulator> sim(
        new RadioSimulator(std::move(options), std::move(pty.pair->master), pty.pair->slave_path));
    // The thread is started only after the object is fully built. It holds a raw pointer, which
    // stays valid because the destructor calls stop() and joins the thread before the object goes
    // away.
    sim->thread_ = std::thread([raw = sim.get()] { raw->run(); });
    return {std::move(sim), {}};
}

// address_ can read options_ because options_ is declared first and is therefore initialised
// first; changing the member order would break this.
RadioSimulator::RadioSimulator(SimOptions options, std::unique_ptr<platform::SerialPort> master, std::string path)
    : options_(std::move(options)),
      address_(options_.address.value_or(sim_radio(options_.model).address)),
      port_path_(std::move(path)),
      master_(std::move(master)),
      state_(options_.initial_state) {
    if (options_.band_seed) band_.emplace(options_.model, *options_.band_seed);
    // A radio of the VHF bands alone does not start on 20 m.
    const auto& radio = sim_radio(options_.model);
    // Moves any VFO outside the model's ranges to the lowest edge of its first range. This
    // requires every model's range list to be non-empty.
    for (auto* vfo : {&state_.vfo_a, &state_.vfo_b})
        if (!radio.tunes(vfo->frequency)) vfo->frequency = radio.ranges.front().first;
}

RadioSimulator::~RadioSimulator() { stop(); }

// The flag ends run()'s loop after its current pass, and the join waits for that pass. The port is
// closed only after the thread is gone. A second call finds nothing to join and resets a null
// pointer.
void RadioSimulator::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(port_mutex_);
    master_.reset();
}

SimState RadioSimulator::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void RadioSimulator::set_state(const SimState& state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

// `change` runs while mutex_ is held, so it must not call any other method of this simulator that
// takes mutex_; std::mutex is not recursive.
void RadioSimulator::update_state(const std::function<void(SimState&)>& change) {
    std::lock_guard lock(mutex_);
    change(state_);
}

void RadioSimulator::set_silent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

// After this, run() idles in 10 ms steps, inject reports "port dropped", and write() silently
// sends nothing.
void RadioSimulator::drop_port() {
    std::lock_guard lock(port_mutex_);
    master_.reset();
}

std::optional<std::string> RadioSimulator::inject(const comm::Bytes& bytes) {
    std::lock_guard lock(port_mutex_);
    if (!master_) return std::string("port dropped");
    return master_->write_all(bytes);
}

std::vector<ReceivedFrame> RadioSimulator::received_frames() const {
    std::lock_guard lock(mutex_);
    return {log_.begin(), log_.end()};
}

std::uint64_t RadioSimulator::next_sequence() const {
    std::lock_guard lock(mutex_);
    return next_sequence_;
}

void RadioSimulator::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Neither `match` nor anything it calls may use this simulator, because both run while mutex_ is
// held. Frames already dropped by the log capacity or by clear_log are never found.
std::optional<ReceivedFrame> RadioSimulator::wait_for_frame(const std::function<bool(const comm::Bytes&)>& match,
                                                            Duration timeout, std::uint64_t from) const {
    const auto deadline = SteadyClock::now() + timeout;
    std::unique_lock lock(mutex_);
    std::uint64_t checked = from;  // frames below this were already looked at
    for (;;) {
        for (const auto& frame : log_) {
            if (frame.sequence < checked) continue;
            if (match(frame.bytes)) return frame;
        }
        // Raises `checked` so the next scan skips frames already tested. Example: with from 5 and
        // no match among 5 to 9, checked becomes 10, and after a wake-up only frame 10 onwards is
        // tested. A timeout returns empty only if nothing new arrived in the meantime; otherwise
        // the new frames are scanned once more.
        checked = std::max(checked, next_sequence_);
        if (logged_.wait_until(lock, deadline) == std::cv_status::timeout && next_sequence_ == checked) {
            return std::nullopt;
        }
    }
}

std::size_t RadioSimulator::sweeps_sent() const {
    std::lock_guard lock(mutex_);
    return sweeps_sent_;
}

void RadioSimulator::run() {
    comm::FrameSplitter splitter;
    std::vector<std::uint8_t> buffer(1024);
    while (!stop_) {
        platform::ReadResult result;
        {
            std::unique_lock lock(port_mutex_);
            if (!master_) {
                lock.unlock();
                std::this_thread::sleep_for(10ms);
                continue;
            }
            result = master_->read(buffer);
        }
        const auto now = SteadyClock::now();
        bool heard = true;
        // With a rate set, bytes read while the program's side reports a different line rate are
        // dropped before framing, as noise. If the port reports no rate, the bytes count as heard.
        if (result.status == platform::ReadStatus::Data && options_.baud) {
            std::lock_guard lock(port_mutex_);
            const auto rate = master_ ? master_->line_rate() : std::nullopt;
            heard = !rate || *rate == *options_.baud;
        }
        if (result.status == platform::ReadStatus::Data && heard) {
            splitter.append(std::span(buffer).first(result.count));
            while (auto frame = splitter.next_frame()) {
                // Frames shorter than the minimum are discarded without being logged.
                if (frame->size() >= comm::kMinFrameLength) handle(std::move(*frame), now);
            }
        } else if (result.status == platform::ReadStatus::Error) {
            std::this_thread::sleep_for(10ms);  // keeps a broken master from spinning
        }
        // The timers run on every pass, including passes that read nothing, so power-on, sweeps
        // and keying move on without input.
        maybe_power_on(now);
        maybe_sweep(now);
        maybe_key(now);
    }
}

void RadioSimulator::maybe_key(SteadyTime now) {
    std::lock_guard lock(mutex_);
    // A change in the 17 FF stop count aborts keying at once. The transmitter is released only if
    // the keyer itself keyed it.
    if (state_.cw_stops != stops_seen_) {
        // 17 FF: off the air at once, the character under way cut short.
        stops_seen_ = state_.cw_stops;
        key_until_.reset();
        if (keyer_keyed_) state_.transmitting = false;
        keyer_keyed_ = false;
    }
    if (key_until_ && now < *key_until_) return;
    key_until_.reset();
    // With an empty queue or the power off, the keyer lets go of a transmit it started. A transmit
    // set by other means is left alone.
    if (state_.cw_pending.empty() || !state_.powered) {
        if (keyer_keyed_) state_.transmitting = false;
        keyer_keyed_ = false;
        return;
    }
    const char c = state_.cw_pending.front();
    state_.cw_pending.erase(state_.cw_pending.begin());
    // Each character takes one character off the front of the queue and holds the keyer until now
    // plus that character's length.
    key_until_ = now + morse_duration(c, state_.key_speed);
    // Without break-in the radio sounds the side tone only.
    if (state_.break_in != 0 && !state_.transmitting) {
        state_.transmitting = true;
        keyer_keyed_ = true;
    }
}

void RadioSimulator::handle(comm::Bytes frame, SteadyTime now) {
    // The echo sends the raw bytes with their full preamble. The log and answer_frame use the
    // normalised copy.
    const comm::Bytes raw = frame;
    const std::size_t preamble = normalise_preamble(frame);

    std::vector<comm::Bytes> out;
    {
        std::lock_guard lock(mutex_);
        ReceivedFrame logged{next_sequence_++, now, frame};
        log_.push_back(logged);
        while (log_.size() > std::max<std::size_t>(options_.log_capacity, 1)) log_.pop_front();
        logged_.notify_all();
        // The callback runs under mutex_ on the simulator thread, so it must not call methods of
        // this simulator that lock mutex_.
        if (options_.on_frame) options_.on_frame(logged);

        if (silent_) return;
        // After normalisation the frame is FE FE to from ..., so byte 2 is the destination
        // address.
        const bool for_us = frame[2] == address_;
        if (!state_.powered) {
            // Off, the radio only listens for a wake-up behind a long enough preamble.
            const bool wake = for_us && frame.size() == 7 && frame[4] == 0x18 && frame[5] == 0x01;
            // A wake-up already pending is not postponed by repeated requests.
            if (wake && preamble >= options_.wake_preamble && !power_on_at_) {
                power_on_at_ = now + options_.power_on_delay;
            }
            return;
        }
        out.push_back(raw);  // the bus echo
        if (for_us) {
            const bool was_scoping = state_.scope_output;
            // A meter read (15 xx) gets a fresh reading of a moving band.
            if (band_ && frame.size() == 7 && frame[4] == 0x15) {
                if (frame[5] == 0x02) state_.s_meter = band_->next_s_meter(state_);
                if (frame[5] >= 0x11 && frame[5] <= 0x14) band_->next_transmit_meters(state_);
            }
            auto replies = answer_frame(state_, frame, address_, options_.model);
            out.insert(out.end(), replies.begin(), replies.end());
            // Turning the scope output on schedules the first sweep for this moment instead of a
            // period later.
            if (!was_scoping && state_.scope_output) next_sweep_ = now;  // first sweep at once
        }
    }
    for (const auto& bytes : out) write(bytes);
}

void RadioSimulator::maybe_power_on(SteadyTime now) {
    comm::Bytes greeting;
    {
        std::lock_guard lock(mutex_);
        // When silent, the radio still powers on but sends no greeting.
        if (!power_on_at_ || now < *power_on_at_) return;
        power_on_at_.reset();
        state_.powered = true;
        if (silent_) return;
        // The acknowledgement of the wake-up request is the first sign of life.
        const std::uint8_t ok[] = {comm::kReplyOk};
        greeting = radio_frame(comm::kControllerAddress, address_, ok);
    }
    write(greeting);
}

void RadioSimulator::maybe_sweep(SteadyTime now) {
    std::vector<comm::Bytes> frames;
    {
        std::lock_guard lock(mutex_);
        // Resetting the schedule while sweeps are stopped makes the first sweep go out at once
        // when they resume.
        if (!state_.powered || silent_ || !state_.scope_output || options_.sweeps_per_second <= 0) {
            next_sweep_.reset();
            return;
        }
        if (!next_sweep_) next_sweep_ = now;
        if (now < *next_sweep_) return;
        const auto period = std::chrono::duration_cast<Duration>(
            std::chrono::duration<double>(1.0 / options_.sweeps_per_second));
        // Behind schedule (a slow machine): skip, do not burst.
        *next_sweep_ = std::max(*next_sweep_ + period, now);
        // Transmitting without the scope during TX, the radio sends no sweep.
        if (state_.transmitting && !state_.scope_during_tx) return;
        // Held, the radio repeats the same sweep.
        const std::uint32_t number = state_.scope_hold ? sweep_number_ : sweep_number_++;
        // The wide layout is used when the option asks for it or when the model's scope has 15
        // divisions.
        frames = sweep_frames(state_, address_, options_.wide_sweep || sim_radio(options_.model).scope_divisions == 15,
                              number, band_ ? band_->next_sweep() : SweepMotion{}, options_.model);
        ++sweeps_sent_;
    }
    comm::Bytes all;
    // All divisions of one sweep go out in a single write.
    for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
    write(all);
}

void RadioSimulator::write(const comm::Bytes& bytes) {
    std::lock_guard lock(port_mutex_);
    // Write errors are ignored. After the port is dropped, this does nothing.
    if (master_) (void)master_->write_all(bytes);
}

bool frame_starts_with(const comm::Bytes& frame, std::initializer_list<std::uint8_t> prefix) {
    // Bytes 0 to 3 are FE FE to from. Example: {0x27, 0x00} matches FE FE E0 94 27 00 .... The
    // size check keeps the comparison inside the frame.
    if (frame.size() < 4 + prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), frame.begin() + 4);
}

}  // namespace veltrana::sim
