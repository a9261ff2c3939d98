// The frame loop: every human's movement command, the module's frame, and
// the module and host times behind the frame summary.
#include "server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "server_internal.h"

namespace host {

namespace {

// Growth of one logarithmic step. step_of() and middle_of() must share it, or a step would not map
// back to the times counted in it.
const double log_ratio = std::log(1.005);

}  // namespace

// Maps a time to its histogram step: 12.34 us goes to step 123, and 2000 us to 10000 + int(138.98)
// = 10138. Zero, negative and NaN go to step 0. The min() on the linear part keeps a time just
// under the limit from rounding up into the first logarithmic step.
int FrameTimes::step_of(double us) {
    if (!(us > 0)) return 0;  // also NaN
    if (us < linear_limit) return std::min(linear_steps - 1, int(us * 10));
    int step = linear_steps + int(std::log(us / linear_limit) / log_ratio);
    return std::min(step, linear_steps + log_steps - 1);
}

// The inverse of step_of(), up to the width of a step: 123 gives 12.35 us, and 10138 gives about
// 1995 us.
double FrameTimes::middle_of(int step) {
    if (step < linear_steps) return (step + 0.5) / 10;
    int k = step - linear_steps;
    return linear_limit * std::exp((k + 0.5) * log_ratio);
}

void FrameTimes::add(float us) {
    double v = us;
    ++counts_[size_t(step_of(v))];
    // count_ still holds the number of earlier samples here, so the first one sets both extremes.
    // It must be raised only after these two lines.
    min_ = count_ ? std::min(min_, v) : v;
    max_ = count_ ? std::max(max_, v) : v;
    ++count_;
    sum_ += v;
}

void FrameTimes::clear() {
    std::fill(counts_.begin(), counts_.end(), 0);
    count_ = 0;
    sum_ = min_ = max_ = 0;
}

double FrameTimes::percentile99() const {
    if (!count_) return 0;
    // The value of rank ceil(0.99 n) in ascending order, 1-based.
    long rank = long(std::ceil(0.99 * double(count_)));
    // Adds up the steps from the shortest time until the rank is reached; 150 samples give rank
    // 149. The clamp keeps a step's middle from lying outside the measured times, so a single
    // sample returns its own value.
    long seen = 0;
    for (size_t step = 0; step < counts_.size(); ++step) {
        seen += counts_[step];
        if (seen >= rank) return std::clamp(middle_of(int(step)), min_, max_);
    }
    return max_;
}

// ---- frames ----

void Server::Impl::update_local_clock() {
    if (!server.options_.local_clock) return;
    // Game time runs at ten frames a second, so the second advances once every ten frames however
    // fast they run. A local_clock of 0 turns this off.
    long long now = server.options_.local_clock + server.frames_run_ / 10;
    if (now == clock_shown) return;
    clock_shown = now;
    cvar_set("localclock", std::to_string(now).c_str(), true, false);
}

void Server::Impl::run_one_frame() {
    Server& s = server;
    GameExports* ex = s.exports_;
    update_local_clock();
    if (s.options_.realtime) {
        // Ten frames a second; a late frame does not make the next ones hurry.
        Clock::time_point now = Clock::now();
        if (next_realtime_frame > now) std::this_thread::sleep_until(next_realtime_frame);
        // A frame that had to wait is followed 100 ms after its scheduled start, so sleeping adds
        // no drift. One that is 30 ms late moves the schedule, and the next starts 100 ms after
        // now.
        next_realtime_frame = std::max(now, next_realtime_frame) + std::chrono::milliseconds(100);
    }
    // Taken after the sleep, so waiting counts neither as module nor as host time.
    Clock::time_point start = Clock::now();
    console_texts_this_frame.clear();
    import_time = Clock::duration::zero();
    module_time = Clock::duration::zero();
    frame_sight_lines.clear();

    // The one-frame event of every entity has been sent; clear it.
    for (int n = 0; n < ex->num_edicts; ++n) s.edict(n)->event = 0;

    bool ok = true;
    // Players move before the module's own frame. The first failed call ends the loop and also
    // skips RunFrame.
    for (int n = 1; n <= s.maxclients_ && ok; ++n) {
        HumanClient& h = humans[n];
        if (!h.begun) continue;
        // A copy, so nothing the module writes through the pointer changes the stored command.
        UserCmd cmd = h.cmd;
        cmd.msec = 100;
        Edict* ent = s.edict_pointer(n);
        Clock::time_point t = Clock::now();
        ok = HOST_GUARDED_CALL(*this, ex->ClientThink(ent, &cmd));
        module_time += Clock::now() - t;
    }
    if (ok && s.level_running_) {
        Clock::time_point t = Clock::now();
        sync_world();
        ok = HOST_GUARDED_CALL(*this, ex->RunFrame());
        module_time += Clock::now() - t;
    }
    // Counted even when a module call failed. Events recorded from here on carry the new number.
    ++s.frames_run_;
    sync_world();
    track_slots();
    deliver_frame();

    Clock::time_point end = Clock::now();
    // Time the module spent in calls back to the host belongs to the host: a 900 us frame with 700
    // us module time and 200 us import time counts as 500 module and 400 host.
    auto in_module = module_time - import_time;
    if (in_module < Clock::duration::zero()) in_module = Clock::duration::zero();
    auto host_part = (end - start) - in_module;
    using us = std::chrono::duration<float, std::micro>;
    module_us.add(us(in_module).count());
    host_us.add(us(host_part).count());
    frame_seconds += std::chrono::duration<double>(end - start).count();
    // A count of 1 marks the first frame since the start or since reset_timing(), which therefore
    // need not touch first_frame_start.
    if (module_us.count() == 1) first_frame_start = start;
    last_frame_end = end;
}

// After the frame: the players' states are what a client would be sent; the
// host keeps them in place in the module's records, and only the ping it
// owns is written.
void Server::Impl::deliver_frame() {
    for (int n = 1; n <= server.maxclients_; ++n) {
        if (!humans[n].begun) continue;
        if (PlayerState* ps = server.player_state(n)) ps->ping = 0;
    }
}

long Server::run_frames(long n) {
    Impl& impl = *impl_;
    current_server = this;
    long ran = 0;
    // Checked before every frame, since queued commands run between frames and may change the
    // server's state.
    while (ran < n && level_running_ && exports_) {
        // max_frames limits the server's total, not this call: with 95 frames run and a limit of
        // 100, asking for 10 runs 5.
        if (options_.max_frames > 0 && frames_run_ >= options_.max_frames) break;
        impl.run_one_frame();
        ++ran;
        impl.run_queued();
        if (options_.after_frame) options_.after_frame(*this);
        if (options_.between_frames && !options_.between_frames()) break;
    }
    return ran;
}

FrameTiming Server::timing() const {
    FrameTiming t;
    t.frames = impl_->module_us.count();
    // A paced run lasts until its next frame would have started.
    Clock::time_point end = impl_->last_frame_end;
    // Ten paced frames span little more than 0.9 s from first start to last end; counting up to
    // the next due start gives 1.0 s and so 10 fps, not 11.
    if (options_.realtime) end = std::max(end, impl_->next_realtime_frame);
    t.seconds = t.frames ? std::chrono::duration<double>(end - impl_->first_frame_start).count() : 0;
    t.busy_seconds = impl_->frame_seconds;
    t.module_mean_us = impl_->module_us.mean();
    t.module_p99_us = impl_->module_us.percentile99();
    t.host_mean_us = impl_->host_us.mean();
    t.host_p99_us = impl_->host_us.percentile99();
    return t;
}

// Only the measurements restart. frames_run_ goes on, and with it the max_frames limit and the
// local clock.
void Server::reset_timing() {
    impl_->module_us.clear();
    impl_->host_us.clear();
    impl_->frame_seconds = 0;
}

std::string Server::timing_summary() const {
    FrameTiming t = timing();
    double fps = t.seconds > 0 ? double(t.frames) / t.seconds : 0;
    char line[256];
    snprintf(line, sizeof line, "frames %ld, fps %.1f, module mean %.1f us p99 %.1f us, host mean %.1f us p99 %.1f us",
             t.frames, fps, t.module_mean_us, t.module_p99_us, t.host_mean_us, t.host_p99_us);
    return line;
}

}  // namespace host
