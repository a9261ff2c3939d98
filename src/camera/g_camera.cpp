// The spectator camera: a client's own entity reshaped into a small flying
// camera that picks players to watch from the begun-player list and follows
// them by itself in one of four modes.
#include <cmath>
#include <cstdlib>

#include "bots/bots.h"
#include "camera/camera.h"
#include "core/core.h"
#include "gadgets/gadgets.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "world/world.h"

namespace {

constexpr const char* camera_model = "models/objects/camera/tris.md2";
constexpr float camera_lift = 24;        // raised on becoming a camera
constexpr float chase_back = 100;        // behind the player ...
constexpr float chase_up = 60;           // ... and above it
constexpr float birdview_up = 100;       // straight above in the bird view
constexpr float wall_gap = 8;            // kept from a wall between player and camera
constexpr float floor_normal_z = 0.8f;   // planes steeper than this count as floors
constexpr float floor_rise = 4;
constexpr float glide_step = 8;          // units per command
constexpr float glide_snap_xy = 12;
constexpr float glide_snap_z = 10;
constexpr float turn_limit = 12;         // degrees of yaw per command
constexpr float hold_seconds = 15;       // a DorevodUzi keeps a good spot this long
constexpr float tv_raise = 40;           // TV spots are eye height above a candidate
constexpr float tv_too_close = 160;
constexpr float no_distance = 9999;

// Things that mark interesting places for a TV-Cam besides players and items.
constexpr const char* tv_spot_classes[] = {
    "bolt",          "grenade",  "hgrenade", "flashgrenade", "lasermine",
    "poisongrenade", "proxymine", "rocket",  "homing",       "buzz",
    "bfg blast",     "item_flag_team1", "item_flag_team2", "info_player_deathmatch", "bodyque",
};

bool is_camera(const Edict* e) { return e->client->is_camera != 0; }

// A list entry the camera may watch: a player record that is not a camera.
bool listed_player(const Edict* e) { return e && e->client && !is_camera(e); }
bool listed_player_in_game(const Edict* e) { return listed_player(e) && e->inuse; }

// True when the watched entity can no longer be followed.
bool target_gone(const Edict* t) { return !t || !t->client || !t->inuse; }

int list_index(const Edict* player) {
    for (int i = 0; i < numplayers; i++)
        if (players[i] == player) return i;
    return numplayers;
}

// What the camera counts and watches: live players other than itself.
bool countable(const Edict* e, const Edict* self) {
    return e && e->client && e->health >= 0 && e != self && !is_camera(e);
}

// The end of a point trace from the player, pulled back towards the player
// when it stopped at a wall, and lifted a little off a floor.
vec3 clear_of_walls(const Edict* player, const TraceResult& tr) {
    vec3 end = tr.endpos;
    if (tr.fraction < 1) {
        vec3 dir = end - player->origin;
        VectorNormalize(dir);
        end = end - dir * wall_gap;
        if (tr.plane.normal.z > floor_normal_z) end.z += floor_rise;
    }
    return end;
}

TraceResult trace_from_player(Edict* player, const vec3& to) {
    vec3 from = player->origin;
    return gi.trace(&from, &vec3_origin, &vec3_origin, &to, player, contents_solid);
}

float glide(float from, float to, float snap) {
    if (std::fabs(to - from) > snap) return from + (to > from ? glide_step : -glide_step);
    return to;
}

// The model's frame that shows the camera tilted to a pitch.
int tilt_frame(int f, int frame) {
    if (f == 0 || f == 180) return 30;
    if (f >= 1 && f <= 90) return f / 3 + 30;
    if (f >= 91 && f <= 179) return f / 3;
    if (f >= 181 && f <= 269) return (f - 180) / 3;
    if (f == 270) return 0;
    if (f >= 271 && f <= 360) return (f - 270) / 3;
    return frame;
}

bool is_tv_candidate(const Edict* e) {
    if (e->client || e->item) return true;
    if (!e->classname) return false;
    for (const char* name : tv_spot_classes)
        if (Q_stricmp(e->classname, name) == 0) return true;
    return false;
}

void free_helper(KeptEdict& helper) {
    if (helper && helper->inuse) G_FreeEdict(helper);
    helper = nullptr;
}

void look_along(Edict* camera, const vec3& angles) {
    camera->angles = angles;
    camera->client->viewangles = angles;
    camera->client->v_angle = angles;
}

void chase_mode_think(Edict* camera) {
    Client* cl = camera->client;
    if (target_gone(cl->camera_target)) {
        cl->camera_target = GetFirstValidPlayer(camera);
        return;
    }
    RepositionAtPlayer(camera);
    PointCamAtPlayer(camera);
}

void tv_mode_think(Edict* camera) {
    Client* cl = camera->client;
    if (target_gone(cl->camera_target)) {
        cl->camera_target = GetFirstValidPlayer(camera);
        return;
    }
    if (visible(camera, cl->camera_target)) {
        PointCamAtPlayer(camera);
        return;
    }
    FindNewTVSpot(camera);
    if (visible(camera, cl->camera_target))
        PointCamAtPlayer(camera);
    else
        cl->camera_target = GetRandomValidPlayer(camera);
}

void follow(Edict* camera) {
    RepositionAtPlayer(camera);
    PointCamAtPlayer(camera);
}

void dorevoduzi_think(Edict* camera) {
    Client* cl = camera->client;
    // A target that left is dropped first, so that the hold time below never
    // keeps the camera pointed at it.
    KeptEdict& target = cl->camera_target;
    if (target_gone(target)) target = nullptr;

    bool time_up = camera->next_event_time < level.time;
    if (NumVisiblePlayers(camera) > 1) {
        if (target && time_up) {
            PointCamAtPlayer(camera);
            RepositionAtPlayer(camera);
            camera->next_event_time = level.time + hold_seconds;
        } else if (target) {
            PointCamAtPlayer(camera);
        } else {
            target = BestViewPlayer(camera);
        }
    } else if (time_up) {
        target = BestViewPlayer(camera);
        if (target) follow(camera);
    } else {
        target = BestViewPlayer(camera);
        if (target && NumVisiblePlayers(target) > 1) {
            follow(camera);
        } else if ((target = ClosestVisible(camera))) {
            follow(camera);
        } else if ((target = BestViewPlayer(camera))) {
            follow(camera);
            camera->next_event_time = 0;
        }
    }
    if (!target) target = BestViewPlayer(camera);
}

}  // namespace

void CreateCamera(Edict* ent) {
    Client* cl = ent->client;
    gi.unlinkentity(ent);
    ent->origin.z += camera_lift;

    ent->solid = SOLID_TRIGGER;
    ent->clipmask = -1;
    ent->movetype = MOVETYPE_FLY;
    ent->flags = FL_FLY;
    ent->model = const_cast<char*>(camera_model);
    ent->classname = const_cast<char*>("camera");
    ent->mass = 0;
    ent->deadflag = DEAD_NO;
    ent->viewheight = 0;
    ent->takedamage = DAMAGE_NO;
    ent->groundentity = nullptr;
    ent->watertype = 0;
    ent->waterlevel = 0;

    cl->fov = 90;
    cl->flashlight_on = 0;
    cl->is_camera = 1;
    cl->jet_framenum = 0;
    cl->quad_framenum = 0;
    cl->invisible_framenum = 0;
    cl->invincible_framenum = 0;
    cl->breather_framenum = 0;
    cl->enviro_framenum = 0;

    free_helper(cl->flashlight);
    free_helper(cl->teleporter_marker);
    free_helper(cl->path_debug_target);
    // A hook still out lets go, as on release: it resets itself at its next
    // think instead of pulling the camera along.
    cl->hook_state = HOOK_NONE;
    cl->hook_entity = nullptr;

    cl->resp.score = 0;
    ent->health = 0;
    cl->gunindex = 0;
    cl->weapon_sound = 0;
    ent->modelindex = 0;
    ent->modelindex2 = 0;
    ent->modelindex3 = 0;
    ent->frame = 0;
    ent->skinnum = 0;
    ent->effects = 0;
    ent->sound = 0;
    cl->pers.hand = 2;
    cl->pers.weapon = nullptr;
    // A camera carries nothing it could use, drop or hand to the players it
    // watches; leaving the camera reconnects the client, which refills it.
    for (int32_t& count : cl->pers.inventory) count = 0;
    cl->resp.ctf_team = 0;
    cl->showscores = 0;
    cl->showinventory = 0;
    cl->showhelp = 0;
    for (int16_t& stat : cl->stats) stat = 0;
    ent->mins = vec3_origin;
    ent->maxs = vec3_origin;

    gi.linkentity(ent);
    gi.setmodel(ent, ent->model);

    CTFDeadDropFlag(ent);
    CTFDeadDropTech(ent);
}

void CameraThink(Edict* ent) {
    Client* cl = ent->client;
    cl->pm_type = move_frozen;
    cl->pm_gravity = 0;
    switch (cl->camera_mode) {
    case CAM_DOREVODUZI: dorevoduzi_think(ent); break;
    case CAM_CHASE:
    case CAM_BIRDVIEW: chase_mode_think(ent); break;
    case CAM_TV: tv_mode_think(ent); break;
    default: break;
    }
}

static void switch_target(Edict* camera, Edict* (*step)(Edict*)) {
    Client* cl = camera->client;
    if (cl->camera_mode == CAM_DOREVODUZI) {
        cprintf2(camera, print_high, "%s", "Target switching does only work in cam modes 2,3 and 4!\n");
        return;
    }
    Edict* t = cl->camera_target;
    cl->camera_target = target_gone(t) ? GetFirstValidPlayer(camera) : step(t);
}

void CamNext(Edict* ent) { switch_target(ent, GetNextValidPlayer); }
void CamPrev(Edict* ent) { switch_target(ent, GetPrevValidPlayer); }

int NumVisiblePlayers(Edict* ent) {
    int count = 0;
    for (int i = 0; i < numplayers; i++) {
        Edict* p = players[i];
        if (countable(p, ent) && visible2(p->origin, ent->origin)) count++;
    }
    return count;
}

Edict* ClosestVisible(Edict* ent) {
    Edict* best = nullptr;
    float best_distance = no_distance;
    for (int i = 0; i < numplayers; i++) {
        Edict* p = players[i];
        if (!countable(p, ent) || !visible2(p->origin, ent->origin)) continue;
        float d = VectorLength(p->origin - ent->origin);
        if (d < best_distance) {
            best_distance = d;
            best = p;
        }
    }
    return best;
}

Edict* BestViewPlayer(Edict*) {
    Edict* best = nullptr;
    int best_count = -1;
    for (int i = 0; i < numplayers; i++) {
        Edict* p = players[i];
        if (!countable(p, nullptr)) continue;
        int seen = NumVisiblePlayers(p);
        if (seen > best_count) {
            best_count = seen;
            best = p;
        }
    }
    return best;
}

Edict* GetFirstValidPlayer(Edict*) {
    int i = FirstValidPlayer();
    return i < 0 ? nullptr : players[i];
}

Edict* GetRandomValidPlayer(Edict*) {
    for (int i = 0; i < numplayers; i++)
        if (listed_player(players[i]) && (std::rand() & 0x7fff) >= 16384) return players[i];
    return nullptr;
}

int FirstValidPlayer() {
    for (int i = 0; i < numplayers; i++)
        if (listed_player(players[i])) return i;
    return -1;
}

int LastValidPlayer() {
    for (int i = numplayers - 1; i >= 0; i--)
        if (listed_player(players[i])) return i;
    return -1;
}

Edict* GetNextValidPlayer(Edict* player) {
    int i = list_index(player);
    for (int j = i == LastValidPlayer() ? 0 : i + 1; j < numplayers; j++)
        if (listed_player_in_game(players[j])) return players[j];
    return player;
}

Edict* GetPrevValidPlayer(Edict* player) {
    int i = list_index(player);
    for (int j = i == FirstValidPlayer() ? numplayers - 1 : i - 1; j >= 0; j--)
        if (listed_player_in_game(players[j])) return players[j];
    return player;
}

void RepositionAtPlayer(Edict* camera) {
    Edict* t = camera->client->camera_target;
    vec3 forward;
    AngleVectors(t->client->v_angle, &forward, nullptr, nullptr);
    forward.z = 0;
    VectorNormalize(forward);

    vec3 goal;
    if (camera->client->camera_mode == CAM_BIRDVIEW)
        goal = {t->origin.x + forward.x, t->origin.y + forward.y, t->origin.z + birdview_up};
    else
        goal = {t->origin.x - chase_back * forward.x, t->origin.y - chase_back * forward.y,
                t->origin.z + chase_up};

    vec3 end = clear_of_walls(t, trace_from_player(t, goal));
    camera->origin.x = glide(camera->origin.x, end.x, glide_snap_xy);
    camera->origin.y = glide(camera->origin.y, end.y, glide_snap_xy);
    camera->origin.z = glide(camera->origin.z, end.z, glide_snap_z);

    // The glide may cut a corner into a wall; keep the camera on the player's side.
    TraceResult tr = trace_from_player(t, camera->origin);
    if (tr.fraction < 1) camera->origin = clear_of_walls(t, tr);
    gi.linkentity(camera);
}

void PointCamAtPlayer(Edict* camera) {
    Client* cl = camera->client;
    Edict* t = cl->camera_target;
    vec3 angles;
    vectoangles(t->origin - camera->origin, angles);
    float pitch = angles.x;
    float yaw = angles.y;

    camera->frame = tilt_frame(int(-pitch), camera->frame);

    float current = camera->angles.y;
    float turn = std::remainder(yaw - current, 360.0f);
    float new_yaw = yaw;
    if (std::fabs(turn) > turn_limit) new_yaw = current + (turn > 0 ? turn_limit : -turn_limit);

    camera->angles = {1, new_yaw, 0};
    cl->viewangles = {pitch, new_yaw, 0};
    cl->v_angle = {1, new_yaw, 0};
}

void FindNewTVSpot(Edict* camera) {
    Edict* target = camera->client->camera_target;
    Edict* best = nullptr;
    float best_distance = no_distance;
    for (int n = 0; n < globals.num_edicts; n++) {
        Edict* e = edict_at(n);
        if (!e->inuse || e == camera || e == target || !is_tv_candidate(e)) continue;
        // Seen from eye height above the candidate; its own origin is put back
        // exactly as it was.
        vec3 kept = e->origin;
        e->origin.z += tv_raise;
        bool sees = visible(e, target);
        float d = VectorLength(e->origin - target->origin);
        e->origin = kept;
        if (!sees) continue;
        if (d < best_distance || best_distance < tv_too_close) {
            best_distance = d;
            best = e;
        }
    }
    if (!best) return;
    camera->origin = best->origin;
    camera->origin.z += tv_raise;
    vec3 angles;
    vectoangles(target->origin - camera->origin, angles);
    look_along(camera, angles);
    gi.linkentity(camera);
}
