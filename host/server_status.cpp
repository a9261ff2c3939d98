// What "status" and the progress line show of each client: frags, health and
// team come from the module's own player and entity records (this host and
// the module are built from one tree, and the record layouts are pinned
// there); connection time is the host's count of frames since the slot came
// into use; captures are counted from the capture announcements.
#include "server.h"

#include "core/records.h"
#include "server_internal.h"

namespace host {

namespace {
constexpr int stat_health_slot = 1;
constexpr int stat_frags_slot = 14;
}  // namespace

std::vector<ClientStatus> Server::client_statuses() const {
    std::vector<ClientStatus> list;
    for (int n = 1; n <= maxclients_; ++n) {
        EdictShared* shared = edict(n);
        if (!shared || (!shared->inuse && !is_human(n))) continue;
        ClientStatus c;
        c.number = n;
        c.name = client_name(n);
        c.bot = !is_human(n);
        c.origin = shared->origin;
        if (n < int(impl_->slot_since.size()) && impl_->slot_since[n] >= 0)
            c.seconds = double(frames_run_ - impl_->slot_since[n]) * 0.1;
        const Edict* ent = reinterpret_cast<const Edict*>(shared);
        if (shared->client) {
            const Client* client = reinterpret_cast<const Client*>(shared->client);
            // A person's state carries the stats the module sends it; a bot's
            // are never filled, so its records are read instead.
            if (c.bot) {
                c.health = ent->health;
                c.frags = client->resp.score;
            } else {
                c.health = client->stats[stat_health_slot];
                c.frags = client->stats[stat_frags_slot];
            }
            if (client->resp.ctf_team == 1) c.team = "RED";
            else if (client->resp.ctf_team == 2) c.team = "BLUE";
            else if (client->resp.team_number > 0) c.team = "team " + std::to_string(client->resp.team_number);
        }
        list.push_back(std::move(c));
    }
    return list;
}

std::array<int, 2> Server::captures() const { return impl_->capture_counts; }

double Server::level_time() const { return level_running_ ? double(frames_run_ - impl_->level_start_frame) * 0.1 : 0; }

void Server::Impl::track_slots() {
    slot_since.resize(size_t(server.maxclients_) + 1, -1);
    for (int n = 1; n <= server.maxclients_; ++n) {
        EdictShared* e = server.edict(n);
        bool used = (e && e->inuse) || humans[n].connected;
        if (!used) slot_since[n] = -1;
        else if (slot_since[n] < 0) slot_since[n] = server.frames_run_;
    }
}

}  // namespace host
