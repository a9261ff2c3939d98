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

double percentile99(std::vector<float> values) {
    if (values.empty()) return 0;
    size_t k = size_t(std::ceil(0.99 * double(values.size()))) - 1;
    k = std::min(k, values.size() - 1);
    std::nth_element(values.begin(), values.begin() + long(k), values.end());
    return values[k];
}

double mean(const std::vector<float>& values) {
    if (values.empty()) return 0;
    double sum = 0;
    for (float v : values) sum += v;
    return sum / double(values.size());
}

}  // namespace

// ---- frames ----

void Server::Impl::update_local_clock() {
    if (!server.options_.local_clock) return;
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
        next_realtime_frame = std::max(now, next_realtime_frame) + std::chrono::milliseconds(100);
    }
    Clock::time_point start = Clock::now();
    import_time = Clock::duration::zero();
    module_time = Clock::duration::zero();

    // The one-frame event of every entity has been sent; clear it.
    for (int n = 0; n < ex->num_edicts; ++n) s.edict(n)->event = 0;

    bool ok = true;
    for (int n = 1; n <= s.maxclients_ && ok; ++n) {
        HumanClient& h = humans[n];
        if (!h.begun) continue;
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
    ++s.frames_run_;
    sync_world();
    deliver_frame();

    Clock::time_point end = Clock::now();
    auto in_module = module_time - import_time;
    if (in_module < Clock::duration::zero()) in_module = Clock::duration::zero();
    auto host_part = (end - start) - in_module;
    using us = std::chrono::duration<float, std::micro>;
    module_us.push_back(us(in_module).count());
    host_us.push_back(us(host_part).count());
    frame_seconds += std::chrono::duration<double>(end - start).count();
    if (module_us.size() == 1) first_frame_start = start;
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
    while (ran < n && level_running_ && exports_) {
        if (options_.max_frames > 0 && frames_run_ >= options_.max_frames) break;
        impl.run_one_frame();
        ++ran;
        impl.run_queued();
    }
    return ran;
}

FrameTiming Server::timing() const {
    FrameTiming t;
    t.frames = long(impl_->module_us.size());
    // A paced run lasts until its next frame would have started.
    Clock::time_point end = impl_->last_frame_end;
    if (options_.realtime) end = std::max(end, impl_->next_realtime_frame);
    t.seconds = t.frames ? std::chrono::duration<double>(end - impl_->first_frame_start).count() : 0;
    t.busy_seconds = impl_->frame_seconds;
    t.module_mean_us = mean(impl_->module_us);
    t.module_p99_us = percentile99(impl_->module_us);
    t.host_mean_us = mean(impl_->host_us);
    t.host_p99_us = percentile99(impl_->host_us);
    return t;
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
