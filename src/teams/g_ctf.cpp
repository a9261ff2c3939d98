// Capture the flag: the two sides, side choice and spawn spots, the flags'
// life (at base, carried, dropped, returned), captures and bonuses, the
// capture limit, and the map entities that come with the mode (banners and
// the trigger teleporter).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "log/log.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "world/world.h"

// Runs capture the flag, from choosing a side to flag play, scoring and the mode's map entities.
// CTFInit looks up the two flag items and clears the match state. CTFPickup_Flag decides whether a
// touch returns, captures or takes a flag; a dead carrier's flag becomes a dropped copy, which a
// side mate or its timer sends home through CTFResetFlag. The base flag is hidden while away, not
// freed. Time stamps in each client's resp link events: hurting or killing a carrier, or returning
// a flag, is noted there and later turned into bonus points.
ConsoleVar* ctf;
ConsoleVar* ctf_forcejoin;
const ItemDef* flag1_item;
const ItemDef* flag2_item;
int numred;
int numblue;
CtfGame ctfgame;

namespace {

// These names serve both to find flag entities on the map and to look up the item rows in CTFInit.
constexpr const char* flag_class_red = "item_flag_team1";
constexpr const char* flag_class_blue = "item_flag_team2";
constexpr const char* flag_model_red = "players/male/flag1.md2";
constexpr const char* flag_model_blue = "players/male/flag2.md2";
// Flag sounds reach every client at full volume, whatever the distance.
constexpr int channel_flag_announce = channel_voice | channel_everywhere | channel_reliable;

constexpr int capture_points = 15;
constexpr int team_capture_points = 10;
constexpr int return_points = 1;
constexpr int return_assist_points = 1;
constexpr int frag_assist_points = 2;
constexpr int carrier_frag_points = 2;
constexpr int carrier_danger_points = 2;
constexpr int flag_defence_points = 1;
constexpr int carrier_defence_points = 1;

constexpr float assist_window = 10;       // s before a capture
constexpr float carrier_danger_window = 8;  // s since the carrier was hurt
constexpr float defence_radius = 400;
constexpr float dropped_flag_lifetime = 30;
constexpr float dropper_grace = 2;  // s in which the dropper cannot take it back
constexpr float after_capture_hurt_time = -5;

// 14 units come to 112 ms and the 20 below to 160 ms; pause_movement stores the time in a uint8_t,
// so a value there has to stay under 256.
constexpr int join_pause_time = 14;      // 8 ms units
constexpr int teleport_pause_time = 20;  // 8 ms units
constexpr float teleport_exit_speed = 200;
constexpr float degrees_to_short = 65536.0f / 360.0f;

constexpr int banner_frames = 16;

bool ctf_enabled() { return ctf && ctf->value != 0; }

// Slots run from 1 to maxclients, since entity 0 is not a player. The result is null for a free
// slot, which the loops over clients rely on to skip it.
Client* client_in_slot(int slot) {
    Edict* ent = g_edicts + slot;
    return ent->inuse && ent->client ? ent->client : nullptr;
}

int client_slots() { return game.maxclients; }

// Null for anything but the two sides, including the -1 from CTFOtherTeam; carries accepts that
// null and answers false, so callers need no side check of their own.
const ItemDef* flag_row(int side) {
    if (side == CTF_TEAM1) return flag1_item;
    if (side == CTF_TEAM2) return flag2_item;
    return nullptr;
}

const char* flag_class(int side) { return side == CTF_TEAM1 ? flag_class_red : flag_class_blue; }

int side_of_flag_class(const char* classname) {
    if (!classname) return CTF_NOTEAM;
    if (std::strcmp(classname, flag_class_red) == 0) return CTF_TEAM1;
    if (std::strcmp(classname, flag_class_blue) == 0) return CTF_TEAM2;
    return CTF_NOTEAM;
}

bool carries(const Edict* player, const ItemDef* row) {
    return row && player && player->client && player->client->pers.inventory[item_index(row)] > 0;
}

// Gives a reference to the inventory count so that callers can assign to it. Unlike carries it
// checks nothing: the player must have a client and row must not be null.
int& held(Edict* player, const ItemDef* row) { return player->client->pers.inventory[item_index(row)]; }

// This spawnflag is what tells a dropped copy from the base flag, as both have the same classname.
bool is_dropped_flag(const Edict* ent) { return (ent->spawnflags & DROPPED_ITEM) != 0; }

// Writes the log entry only; the caller adds the points to resp.score itself.
void log_score(Edict* player, const char* event, int points) {
    sl_LogScore(&gi, player->client->pers.netname, nullptr, event, nullptr, points, level.time);
}

float distance(const vec3& a, const vec3& b) { return VectorLength(a - b); }

// A turn in 65536ths, kept to 16 bits the way the host wraps angles; any
// value from map text (huge or not a number) converts without overflow.
int16_t angle_to_short(float degrees) {
    // An infinite angle makes fmod return NaN, so the test below catches it too. 270 degrees comes
    // to about 49152 units, which the 16-bit cast wraps to about -16384, the same direction as
    // -90.
    double units = std::fmod(double(degrees) * degrees_to_short, 65536.0);
    if (units != units) return 0;
    return int16_t(int32_t(units));
}

void pause_movement(Client* client, int time) {
    // A plain assignment, so other movement flags are cleared; old_teleporter_touch adds the same
    // flag and keeps the rest.
    client->pm_flags = moveflag_teleport_pause;
    client->pm_time = uint8_t(time);
}

void count_joiner(int side) {
    if (side == CTF_TEAM1) ++numred;
    if (side == CTF_TEAM2) ++numblue;
}

// The side's part shared by the join menu and bots.
void enter_side(Edict* ent, int side) {
    Client* client = ent->client;
    ent->svflags &= ~SVF_NOCLIENT;
    // The side has to be set before CTFAssignSkin, which reads it to choose the skin. Clearing
    // team_spawned makes the next spawn use one of the side's own spots.
    client->resp.ctf_team = side;
    client->resp.team_spawned = 0;
    CTFAssignSkin(ent, Info_ValueForKey(client->pers.userinfo, "skin"));
    sl_LogPlayerName(&gi, client->pers.netname, CTFTeamName(side), level.time);
}

void announce_join(Edict* ent, int side) {
    ent->event = event_teleport;
    pause_movement(ent->client, join_pause_time);
    bprintf2(print_high, "%s joined the %s team.\n", ent->client->pers.netname, CTFTeamName(side));
    count_joiner(side);
}

// Pays the capturing side after CTFPickup_Flag has given the capturer the main points. A side mate
// who returned the flag 4 s earlier gets 10 + 1 = 11. The capturer is left out of the team points
// only, and can still earn both assists.
void capture_bonuses(Edict* capturer, int side) {
    for (int slot = 1; slot <= client_slots(); ++slot) {
        Client* client = client_in_slot(slot);
        if (!client) continue;
        Edict* player = g_edicts + slot;
        if (client->resp.ctf_team != side) {
            // The carrier these players may have hurt has just scored, so the old stamp gives way
            // to one that is 8 s old or more once level.time reaches 3.
            client->resp.last_hurt_carrier = after_capture_hurt_time;
            continue;
        }
        if (player != capturer) {
            client->resp.score += team_capture_points;
            log_score(player, "Team Score", team_capture_points);
        }
        // A time of 0 means never: a capture in the first seconds of a
        // level gives no assists for things that did not happen.
        if (client->resp.last_returned_flag > 0 && level.time < client->resp.last_returned_flag + assist_window) {
            bprintf2(print_high, "%s gets an assist for returning the flag!\n", client->pers.netname);
            client->resp.score += return_assist_points;
            log_score(player, "F Return Assist", return_assist_points);
        }
        if (client->resp.last_fragged_carrier > 0 &&
            level.time < client->resp.last_fragged_carrier + assist_window) {
            bprintf2(print_high, "%s gets an assist for fragging the flag carrier!\n", client->pers.netname);
            client->resp.score += frag_assist_points;
            log_score(player, "FC Frag Assist", frag_assist_points);
        }
    }
}

// A taken base flag is hidden but still in use, so it is found here too and its origin marks the
// base even while the flag is away.
Edict* base_flag_of(int side) {
    for (Edict* e = G_Find(nullptr, FOFS(classname), flag_class(side)); e;
         e = G_Find(e, FOFS(classname), flag_class(side)))
        if (!is_dropped_flag(e)) return e;
    return nullptr;
}

Edict* carrier_of(const ItemDef* row) {
    for (int slot = 1; slot <= client_slots(); ++slot)
        if (client_in_slot(slot) && carries(g_edicts + slot, row)) return g_edicts + slot;
    return nullptr;
}

// True if the victim or the killer was within 400 units of spot or has a clear line to it. The
// distances come first because each loc_CanSee call may cost up to eight traces.
bool near_or_seen(Edict* spot, Edict* targ, Edict* attacker) {
    return distance(targ->origin, spot->origin) < defence_radius ||
           distance(attacker->origin, spot->origin) < defence_radius || loc_CanSee(spot, targ) ||
           loc_CanSee(spot, attacker);
}

void setup_banner(Edict* ent, const char* model) {
    ent->solid = SOLID_NOT;
    ent->movetype = MOVETYPE_NONE;
    gi.setmodel(ent, model);
    ent->skinnum = (ent->spawnflags & 1) ? 1 : 0;  // spawnflag 1: the blue banner
    // A random first frame keeps neighbouring banners from waving in step.
    ent->frame = std::rand() % banner_frames;
    gi.linkentity(ent);
    ent->think = misc_ctf_banner_think;
    ent->nextthink = level.time + 0.1f;
}

}  // namespace

// ---- settings and names ----

// ---- the first entity of each flag class ----
// The status bar shows the state of the first entity of each flag class for
// every player every frame. The answer is kept and mended where flag
// entities come and go (spawned, dropped, freed) instead of searching every
// entity by name each time; a new level searches once.

namespace {

struct FirstFlag {
    Edict* entity = nullptr;
    // When true with a null entity, the search was made and the map has no such flag, so it is not
    // repeated.
    bool known = false;  // false: search on the next question
};
// Indexed by side - 1, which needs the two side constants to be 1 and 2.
FirstFlag first_flags[2];

int flag_side_of(const Edict* ent) {
    if (!ent->inuse || !ent->classname) return CTF_NOTEAM;
    if (Q_stricmp(ent->classname, flag_class_red) == 0) return CTF_TEAM1;
    if (Q_stricmp(ent->classname, flag_class_blue) == 0) return CTF_TEAM2;
    return CTF_NOTEAM;
}

}  // namespace

// The entries hold raw entity pointers, so they must be dropped before a new level reuses the
// entity array.
void CTFForgetFlagEntities() {
    for (FirstFlag& f : first_flags) f = FirstFlag{};
}

void CTFNoteFlagEntity(Edict* ent) {
    if (!ent) return;
    int side = flag_side_of(ent);
    if (side == CTF_NOTEAM) return;
    FirstFlag& f = first_flags[side - 1];
    // The search yields the lowest matching entity, so a new flag replaces the kept one only if it
    // lies earlier in the array. An unknown entry is left alone, as the next question searches
    // anyway.
    if (f.known && (!f.entity || ent < f.entity)) f.entity = ent;
}

void CTFFlagEntityFreed(Edict* ent) {
    // The entry goes back to unknown rather than to null, because another flag of the same class
    // may stand later in the array.
    for (FirstFlag& f : first_flags)
        if (f.known && f.entity == ent) f = FirstFlag{};
}

// The answer may be a dropped copy, if that lies before the base flag in the array; base_flag_of
// is the one that leaves copies out.
Edict* CTFFirstFlagEntity(int side) {
    if (side != CTF_TEAM1 && side != CTF_TEAM2) return nullptr;
    FirstFlag& f = first_flags[side - 1];
    if (!f.known) {
        f.entity = G_Find(nullptr, FOFS(classname), flag_class(side));
        f.known = true;
    }
    return f.entity;
}

// Has to run before ctf_enabled can be true. CTFPickup_Flag and CTFDeadDropFlag also call it when
// an item row is missing, and each run clears the capture counts along with the item lookup.
void CTFInit() {
    ctf = gi.cvar("ctf", "0", setting_server_info);
    ctf_forcejoin = gi.cvar("ctf_forcejoin", "", 0);
    if (!flag1_item) flag1_item = FindItemByClassname(flag_class_red);
    if (!flag2_item) flag2_item = FindItemByClassname(flag_class_blue);
    ctfgame = CtfGame{};
    techspawn = 0;
}

const char* CTFTeamName(int team) {
    switch (team) {
        case CTF_TEAM1: return "RED";
        case CTF_TEAM2: return "BLUE";
        default: return "UKNOWN";
    }
}

const char* CTFOtherTeamName(int team) {
    switch (team) {
        case CTF_TEAM1: return "BLUE";
        case CTF_TEAM2: return "RED";
        default: return "UKNOWN";
    }
}

// The -1 for a player without a side is tested directly in CTFFragBonuses and turned into a null
// row by flag_row elsewhere.
int CTFOtherTeam(int team) {
    switch (team) {
        case CTF_TEAM1: return CTF_TEAM2;
        case CTF_TEAM2: return CTF_TEAM1;
        default: return -1;
    }
}

// ---- sides ----

void CTFAssignTeam(Client* who) {
    who->resp.team_spawned = 0;
    // Without forced joining the player stays sideless, which is the state in which CTFStartClient
    // opens the join menu.
    if (!(dmflags_value() & DF_CTF_FORCEJOIN)) {
        who->resp.ctf_team = CTF_NOTEAM;
        return;
    }
    int red = 0, blue = 0;
    for (int slot = 1; slot <= client_slots(); ++slot) {
        Client* client = client_in_slot(slot);
        // The player being placed is not counted, so a side left over from before cannot tilt the
        // balance.
        if (!client || client == who) continue;
        if (client->resp.ctf_team == CTF_TEAM1) ++red;
        if (client->resp.ctf_team == CTF_TEAM2) ++blue;
    }
    // The smaller side gets the player: with 3 red and 4 blue the answer is red. Equal sides are
    // settled by a coin toss.
    if (red < blue)
        who->resp.ctf_team = CTF_TEAM1;
    else if (red > blue)
        who->resp.ctf_team = CTF_TEAM2;
    else
        who->resp.ctf_team = (std::rand() & 1) == 0 ? CTF_TEAM2 : CTF_TEAM1;
}

void CTFAssignSkin(Edict* ent, const char* skin) {
    if (!ent || !ent->client) return;
    // Skin slots count from 0 while player entities start at 1. The range check keeps a non-player
    // entity from writing over some other config string.
    int player = edict_index(ent) - 1;
    if (player < 0 || player >= max_client_slots) return;
    const char* name = ent->client->pers.netname;
    int side = ent->client->resp.ctf_team;
    if (side != CTF_TEAM1 && side != CTF_TEAM2) {
        gi.configstring(slot_player_skins + player, va("%s\\%s", name, skin ? skin : ""));
        return;
    }
    char model[64];
    // Only the model folder is kept and the side's skin put behind it: "female/athena" on red
    // becomes "female/ctf_r". A skin without a slash falls back to "male/". Since the slash found
    // is before the terminator, slash[1] is inside the buffer.
    Q_strncpyz(model, skin ? skin : "", sizeof(model));
    if (char* slash = std::strrchr(model, '/'))
        slash[1] = '\0';
    else
        Q_strncpyz(model, "male/", sizeof(model));
    gi.configstring(slot_player_skins + player,
                    va("%s\\%s%s", name, model, side == CTF_TEAM1 ? "ctf_r" : "ctf_b"));
}

// Returns true when the client has been turned into an unseen, non-solid spectator facing the join
// menu. False means there is nothing to choose: the mode is off, a side is already set, or sides
// are forced.
bool CTFStartClient(Edict* ent) {
    if (!ctf_enabled()) return false;
    Client* client = ent->client;
    if (client->resp.ctf_team != CTF_NOTEAM || (dmflags_value() & DF_CTF_FORCEJOIN)) return false;
    client->resp.ctf_team = CTF_NOTEAM;
    ent->movetype = MOVETYPE_NOCLIP;
    ent->solid = SOLID_NOT;
    ent->svflags |= SVF_NOCLIENT;
    client->gunindex = 0;
    gi.linkentity(ent);
    CTFOpenJoinMenu(ent);
    return true;
}

void CTFJoinTeam(Edict* ent, int desired_team) {
    if (!ent || !ent->client) return;
    PMenu_Close(ent);
    // Comes before PutClientInServer because SelectCTFSpawnPoint goes by the side and the cleared
    // team_spawned.
    enter_side(ent, desired_team);
    PutClientInServer(ent);
    announce_join(ent, desired_team);
    gi.center_printf(ent, "%s", motd);
}

// Does the bookkeeping and the announcement only; unlike CTFJoinTeam it does not place the player,
// so that is up to the caller.
void CTFBotJoinTeam(Edict* ent, int desired_team) {
    if (!ent || !ent->client) return;
    enter_side(ent, desired_team);
    announce_join(ent, desired_team);
}

void CTFTeam_f(Edict* ent) {
    if (!ent || !ent->client) return;
    Client* client = ent->client;
    const char* arg = gi.args();
    if (!arg || !*arg) {
        cprintf2(ent, print_high, "You are on the %s team.\n", CTFTeamName(client->resp.ctf_team));
        return;
    }
    int side;
    if (Q_stricmp(arg, "red") == 0)
        side = CTF_TEAM1;
    else if (Q_stricmp(arg, "blue") == 0)
        side = CTF_TEAM2;
    else {
        cprintf2(ent, print_high, "Unknown team %s.\n", arg);
        return;
    }
    if (client->resp.ctf_team == side) {
        cprintf2(ent, print_high, "You are already on the %s team.\n", CTFTeamName(side));
        return;
    }

    // Clears every server flag, not just the one that hides a spectator.
    ent->svflags = 0;
    ent->flags &= ~FL_GODMODE;
    // The new side is already in place when player_die runs below. CTFDeadDropFlag is not misled
    // by that, because it goes by the flag in the inventory and not by the side.
    client->resp.ctf_team = side;
    client->resp.team_spawned = 0;
    CTFAssignSkin(ent, Info_ValueForKey(client->pers.userinfo, "skin"));
    sl_LogPlayerTeamChange(&gi, client->pers.netname, CTFTeamName(side), level.time);
    // A spectator choosing a side by command leaves the join menu behind.
    if (client->menu) PMenu_Close(ent);

    // A camera flies about outside the game (with a trigger box for its
    // touches): it has no life to lose, and comes in as a spectator does.
    if (ent->solid != SOLID_NOT && !client->is_camera) {
        ent->health = 0;
        // The switch is a suicide, not whatever hurt someone last.
        meansOfDeath = MOD_SUICIDE;
        player_die(ent, ent, ent, 100000, ent->origin);
        ent->deadflag = DEAD_DEAD;
        respawn(ent);
        // Only a player who was in the game loses the score; a spectator or camera takes the path
        // below, which leaves it alone.
        client->resp.score = 0;
        bprintf2(print_high, "%s changed to the %s team.\n", client->pers.netname, CTFTeamName(side));
        return;
    }
    PutClientInServer(ent);
    ent->event = event_teleport;
    pause_movement(client, join_pause_time);
    bprintf2(print_high, "%s joined the %s team.\n", client->pers.netname, CTFTeamName(side));
}

// The first spawn after joining a side uses that side's spots; later ones use the general
// deathmatch spots, farthest or random by dmflags. Clearing team_spawned brings the side's spots
// back for one spawn.
Edict* SelectCTFSpawnPoint(Edict* ent) {
    Client* client = ent->client;
    if (client->resp.team_spawned) {
        if (dmflags_value() & DF_SPAWN_FARTHEST) return SelectFarthestDeathmatchSpawnPoint();
        return SelectRandomDeathmatchSpawnPoint();
    }
    // Set before the side is checked, so it counts as used even if the map has no spots for the
    // side and a random one is given.
    client->resp.team_spawned = 1;
    int side = client->resp.ctf_team;
    if (side != CTF_TEAM1 && side != CTF_TEAM2) return SelectRandomDeathmatchSpawnPoint();
    const char* spot_class = side == CTF_TEAM1 ? "info_player_team1" : "info_player_team2";

    Edict* nearest = nullptr;
    Edict* second = nullptr;
    float range1 = 99999, range2 = 99999;
    int count = 0;
    for (Edict* spot = G_Find(nullptr, FOFS(classname), spot_class); spot;
         spot = G_Find(spot, FOFS(classname), spot_class)) {
        ++count;
        float range = PlayersRangeFromSpot(spot);
        if (range < range1) {
            range1 = range;
            nearest = spot;
        } else if (range < range2) {
            range2 = range;
            second = spot;
        }
    }
    if (count == 0) return SelectRandomDeathmatchSpawnPoint();
    // With one or two spots nothing is ruled out, as that would leave no choice and make the
    // modulus below zero.
    if (count <= 2) {
        nearest = second = nullptr;
    } else {
        count -= 2;
    }

    // Both passes must see the same spots in the same order. With five spots count is now 3, so
    // selection is 0 to 2; a selection of 1 passes over one eligible spot and returns the next.
    int selection = std::rand() % count;
    for (Edict* spot = G_Find(nullptr, FOFS(classname), spot_class); spot;
         spot = G_Find(spot, FOFS(classname), spot_class)) {
        if (spot == nearest || spot == second) continue;
        if (selection-- == 0) return spot;
    }
    return SelectRandomDeathmatchSpawnPoint();
}

// ---- the flags ----

void CTFFlagSetup(Edict* ent) {
    ent->mins = {-15, -15, -15};
    ent->maxs = {15, 15, 15};
    // A model set on the entity wins over the item's own; with neither, the flag keeps whatever
    // model it had.
    const char* model = ent->model ? ent->model : (ent->item ? ent->item->world_model : nullptr);
    if (model) gi.setmodel(ent, model);
    ent->solid = SOLID_TRIGGER;
    ent->movetype = MOVETYPE_TOSS;
    ent->touch = Touch_Item;

    // Lets the flag down by up to 128 units onto the floor. If nothing is hit, it is placed at the
    // end of that distance.
    vec3 below = ent->origin;
    below.z -= 128;
    TraceResult tr = gi.trace(&ent->origin, &ent->mins, &ent->maxs, &below, ent, mask_solid);
    // A flag that starts inside solid matter is freed, so the map then has no base flag at this
    // place.
    if (tr.startsolid) {
        gi.debug_printf("CTFFlagSetup: %s startsolid at %s\n", ent->classname, vtos(ent->origin));
        G_FreeEdict(ent);
        return;
    }
    ent->origin = tr.endpos;
    gi.linkentity(ent);
    ent->think = CTFFlagThink;
    ent->nextthink = level.time + 0.1f;
}

void CTFFlagThink(Edict* ent) {
    // Steps through frames 173 to 188: 187 gives 188, and 188 gives 16 % 16 = 0 and so 173 again.
    // A hidden flag holds its frame but goes on thinking, so it moves again once it is back.
    if (ent->solid != SOLID_NOT) ent->frame = 173 + ((ent->frame - 172) % 16);
    ent->nextthink = level.time + 0.1f;
}

// Returns true only when an enemy flag was taken. Returning or capturing gives false, since the
// flag has then already been dealt with through CTFResetFlag. other must have a client.
bool CTFPickup_Flag(Edict* ent, Edict* other) {
    int side = side_of_flag_class(ent->classname);
    if (side == CTF_NOTEAM) {
        gi.debug_printf("Don't know what team the flag is on.\n");
        return false;
    }
    if (!flag1_item || !flag2_item) CTFInit();
    Client* client = other->client;
    const char* name = client->pers.netname;

    if (client->resp.ctf_team == side) {
        if (is_dropped_flag(ent)) {
            bprintf2(print_high, "%s returned the %s flag!\n", name, CTFTeamName(side));
            log_score(other, "F Return", return_points);
            client->resp.score += return_points;
            client->resp.last_returned_flag = level.time;
            // The sound has to start before CTFResetFlag, which frees ent because it is the
            // dropped copy.
            gi.sound(ent, channel_flag_announce, gi.soundindex("ctf/flagret.wav"), 1, falloff_none, 0);
            CTFResetFlag(side);
            return false;
        }
        const ItemDef* enemy_flag = flag_row(CTFOtherTeam(side));
        // Touching the own flag at its base scores only with the enemy flag in hand; otherwise
        // nothing happens and the flag stays.
        if (!carries(other, enemy_flag)) return false;

        bprintf2(print_high, "%s captured the %s flag!\n", name, CTFOtherTeamName(side));
        log_score(other, "F Capture", capture_points);
        held(other, enemy_flag) = 0;
        ctfgame.last_capture_time = level.time;
        ctfgame.last_capture_team = side;
        if (side == CTF_TEAM1)
            ++ctfgame.team1_captures;
        else
            ++ctfgame.team2_captures;
        gi.sound(ent, channel_flag_announce, gi.soundindex("ctf/flagcap.wav"), 1, falloff_none, 0);
        client->resp.score += capture_points;
        capture_bonuses(other, side);
        // Brings the captured flag back to its base; the scoring side's own flag is reset as well.
        CTFResetFlags();
        return false;
    }

    bprintf2(print_high, "%s got the %s flag!\n", name, CTFTeamName(side));
    log_score(other, "F Pickup", 0);
    held(other, flag_row(side)) = 1;
    // The base flag is hidden and made untouchable instead of freed, so that CTFResetFlag can show
    // it again and base_flag_of still finds it. A dropped copy is left to the caller.
    if (!is_dropped_flag(ent)) {
        ent->svflags |= SVF_NOCLIENT;
        ent->solid = SOLID_NOT;
        ent->flags |= FL_RESPAWN;
        gi.linkentity(ent);
    }
    return true;
}

// Refuses the drop command with a taunt and leaves the inventory as it is; the flag is lost
// through CTFDeadDropFlag instead.
void CTFDrop_Flag(Edict* ent, const ItemDef*) {
    if (std::rand() & 1)
        cprintf2(ent, print_high, "Only lusers drop flags.\n");
    else
        cprintf2(ent, print_high, "Winners don't drop flags.\n");
}

void CTFDeadDropFlag(Edict* self) {
    if (!self || !self->client) return;
    if (!flag1_item || !flag2_item) CTFInit();
    int side;
    // Red is tested first and one flag is dropped per call.
    if (carries(self, flag1_item))
        side = CTF_TEAM1;
    else if (carries(self, flag2_item))
        side = CTF_TEAM2;
    else
        return;
    const ItemDef* row = flag_row(side);
    Edict* dropped = Drop_Item(self, row);
    held(self, row) = 0;
    bprintf2(print_high, "%s lost the %s flag!\n", self->client->pers.netname, CTFTeamName(side));
    if (!dropped) return;
    // Replaces what Drop_Item set up: the copy now goes home after 30 s, and its touch first
    // passes through the dropper's grace period.
    dropped->think = CTFDropFlagThink;
    dropped->nextthink = level.time + dropped_flag_lifetime;
    dropped->touch = CTFDropFlagTouch;
}

void CTFDropFlagTouch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {
    // nextthink is fixed at the drop, so the time left tells the flag's age. At once 30 > 28 turns
    // the dropper away; after 2 s, 28 > 28 is false and the touch counts. Other players are not
    // held back.
    if (other == ent->owner && ent->nextthink - level.time > dropped_flag_lifetime - dropper_grace) return;
    Touch_Item(ent, other, plane, surf);
}

void CTFDropFlagThink(Edict* ent) {
    int side = side_of_flag_class(ent->classname);
    if (side == CTF_NOTEAM) return;
    // Frees ent along with any other dropped copy, so the side was read beforehand and ent must
    // not be used after this.
    CTFResetFlag(side);
    bprintf2(print_high, "The %s flag has returned!\n", CTFTeamName(side));
}

// Brings a side's flag to its resting state: dropped copies are freed and base flags are shown and
// made touchable again. It is harmless when the flag is already home, though the respawn event is
// still set.
void CTFResetFlag(int team) {
    if (team != CTF_TEAM1 && team != CTF_TEAM2) return;
    const char* cls = flag_class(team);
    for (Edict* e = G_Find(nullptr, FOFS(classname), cls); e; e = G_Find(e, FOFS(classname), cls)) {
        if (is_dropped_flag(e)) {
            // The freed entity still serves as the place from which G_Find goes on.
            G_FreeEdict(e);
            continue;
        }
        e->svflags &= ~SVF_NOCLIENT;
        e->solid = SOLID_TRIGGER;
        gi.linkentity(e);
        e->event = event_item_respawn;
    }
}

void CTFResetFlags() {
    CTFResetFlag(CTF_TEAM1);
    CTFResetFlag(CTF_TEAM2);
}

void CTFEffects(Edict* player) {
    bool red = carries(player, flag1_item);
    bool blue = carries(player, flag2_item);
    // The effect bits are only ever added here, so the caller has to clear effects beforehand or
    // they would outlast the flag.
    if (red) player->effects |= effect_red_flag;
    if (blue) player->effects |= effect_blue_flag;
    // There is one slot for the carried model, so red is shown if both flags are held.
    if (red)
        player->modelindex3 = gi.modelindex(flag_model_red);
    else if (blue)
        player->modelindex3 = gi.modelindex(flag_model_blue);
    else
        player->modelindex3 = 0;
}

// ---- bonuses ----

void CTFCheckHurtCarrier(Edict* targ, Edict* attacker) {
    if (!targ || !attacker || !targ->client || !attacker->client) return;
    int side = targ->client->resp.ctf_team;
    if (!carries(targ, flag_row(CTFOtherTeam(side)))) return;
    // The stamp goes on the attacker, not on the carrier: CTFFragBonuses reads it when that
    // attacker is killed in turn.
    if (attacker->client->resp.ctf_team != side) attacker->client->resp.last_hurt_carrier = level.time;
}

// Pays at most one bonus per kill, tried in the order carrier killed, carrier's attacker killed,
// flag or base defended, carrier defended.
void CTFFragBonuses(Edict* targ, Edict*, Edict* attacker) {
    if (!targ || !attacker || !targ->client || !attacker->client || targ == attacker) return;
    int side = targ->client->resp.ctf_team;
    int other_side = CTFOtherTeam(side);
    if (other_side < 0) return;
    // Killing a side mate (a telefrag on the side's own spot) earns nothing.
    if (attacker->client->resp.ctf_team == side) return;
    // own_flag is the flag of the victim's side, so it is the one a carrier on the killer's side
    // would hold.
    const ItemDef* own_flag = flag_row(side);
    const ItemDef* enemy_flag = flag_row(other_side);
    Client* killer = attacker->client;
    const char* killer_name = killer->pers.netname;
    int killer_side = killer->resp.ctf_team;

    if (carries(targ, enemy_flag)) {
        killer->resp.score += carrier_frag_points;
        killer->resp.last_fragged_carrier = level.time;
        cprintf2(attacker, print_medium, "BONUS: %d points for fragging enemy flag carrier.\n", carrier_frag_points);
        log_score(attacker, "FC Frag", carrier_frag_points);
        // The carrier is dead, so the killer's side loses its stamps for hurting him; otherwise
        // killing one of them would still count as saving a carrier.
        for (int slot = 1; slot <= client_slots(); ++slot) {
            Client* client = client_in_slot(slot);
            if (client && client->resp.ctf_team == other_side) client->resp.last_hurt_carrier = 0;
        }
        return;
    }

    float hurt = targ->client->resp.last_hurt_carrier;
    // 0 means no recent hit. A victim who hurt the carrier at 100 s and dies at 107 s is worth 2
    // points, as 7 < 8. A killer who carries the flag himself gets nothing for this.
    if (hurt != 0 && level.time - hurt < carrier_danger_window && !carries(attacker, own_flag)) {
        killer->resp.score += carrier_danger_points;
        bprintf2(print_medium, "%s defends %s's flag carrier against an agressive enemy\n", killer_name,
                 CTFTeamName(killer_side));
        log_score(attacker, "FC Def", carrier_danger_points);
        return;
    }

    // A killer without a side gets this far, since only victims' side mates were ruled out above;
    // he has no base to defend.
    if (killer_side != CTF_TEAM1 && killer_side != CTF_TEAM2) return;
    Edict* flag = base_flag_of(killer_side);
    if (!flag) return;
    Edict* carrier = carrier_of(own_flag);

    if (near_or_seen(flag, targ, attacker)) {
        killer->resp.score += flag_defence_points;
        // CTFPickup_Flag makes a taken flag SOLID_NOT, so this tells whether the flag or just its
        // empty base was defended.
        if (flag->solid != SOLID_NOT)
            bprintf2(print_medium, "%s defends the %s flag.\n", killer_name, CTFTeamName(killer_side));
        else
            bprintf2(print_medium, "%s defends the %s base.\n", killer_name, CTFTeamName(killer_side));
        log_score(attacker, "F Def", flag_defence_points);
        return;
    }

    // The carrier gets nothing for defending himself.
    if (carrier && carrier != attacker && near_or_seen(carrier, targ, attacker)) {
        killer->resp.score += carrier_defence_points;
        bprintf2(print_medium, "%s defends the %s's flag carrier.\n", killer_name, CTFTeamName(killer_side));
        log_score(attacker, "FC Def", carrier_defence_points);
    }
}

// True if one straight line from the inflictor's eye to a test point about targ is free of solid
// matter. The parts are not symmetric: targ gives the points, inflictor the eye height.
bool loc_CanSee(Edict* targ, Edict* inflictor) {
    if (!targ || !inflictor) return false;
    if (targ->movetype == MOVETYPE_PUSH) return false;
    const vec3& o = targ->origin;
    const vec3& m = targ->mins;
    const vec3& M = targ->maxs;
    const vec3 points[8] = {
        {o.x + m.x, o.y + m.y, o.z + m.z},
        {o.x, o.y + m.y, o.z + m.z},
        {o.x + m.x, o.y, o.z + m.z},
        {o.x, o.y, o.z + m.z},
        {o.x + M.x, o.y + M.y, o.z + M.z},
        {o.x, o.y + M.y, o.z + M.z},
        {o.x + m.x, o.y + m.y - M.y, o.z + m.z},
        {o.x + m.x - M.x, o.y + m.y - M.y, o.z + m.z},
    };
    vec3 eye = inflictor->origin;
    eye.z += float(inflictor->viewheight);
    for (const vec3& point : points) {
        TraceResult tr = gi.trace(&eye, &vec3_origin, &vec3_origin, &point, inflictor, mask_solid);
        // A fraction of 1 means the trace reached its end; the first free line settles the answer
        // and saves the rest.
        if (tr.fraction == 1.0f) return true;
    }
    return false;
}

// Adds the totals afresh on each call, so the scores of players who are no longer in a slot drop
// out.
void CTFCalcScores() {
    ctfgame.team1_total = 0;
    ctfgame.team2_total = 0;
    for (int slot = 1; slot <= client_slots(); ++slot) {
        Client* client = client_in_slot(slot);
        if (!client) continue;
        if (client->resp.ctf_team == CTF_TEAM1) ctfgame.team1_total += client->resp.score;
        if (client->resp.ctf_team == CTF_TEAM2) ctfgame.team2_total += client->resp.score;
    }
}

bool CTFCheckRules() {
    float limit = setting_value(capturelimit);
    if (limit == 0) return false;
    // Reaching the limit is enough: with a limit of 8, seven captures play on and the eighth ends
    // it. A limit of 0 means none.
    if (float(ctfgame.team1_captures) < limit && float(ctfgame.team2_captures) < limit) return false;
    bprintf2(print_high, "Capturelimit hit.\n");
    return true;
}

// ---- map entities ----

void SP_info_player_team1(Edict*) {}
// Both are empty because SelectCTFSpawnPoint finds these spots by classname and needs nothing set
// up.
void SP_info_player_team2(Edict*) {}

void SP_misc_ctf_banner(Edict* ent) { setup_banner(ent, "models/ctf/banner/tris.md2"); }
void SP_misc_ctf_small_banner(Edict* ent) { setup_banner(ent, "models/ctf/banner/small.md2"); }

void misc_ctf_banner_think(Edict* ent) {
    ent->frame = (ent->frame + 1) % banner_frames;
    ent->nextthink = level.time + 0.1f;
}

void SP_trigger_teleport(Edict* ent) {
    // Without a target the touch function would have no name to search for, so the trigger is
    // removed here.
    if (!ent->target) {
        gi.debug_printf("teleporter without a target.\n");
        G_FreeEdict(ent);
        return;
    }
    ent->svflags |= SVF_NOCLIENT;
    ent->solid = SOLID_TRIGGER;
    ent->touch = old_teleporter_touch;
    if (ent->model) gi.setmodel(ent, ent->model);
    gi.linkentity(ent);

    // The hum comes from a separate entity in the middle of the trigger: mins (0, 0, 0) and maxs
    // (64, 128, 96) put it at (32, 64, 48). The enemy link lets the touch function show its effect
    // there.
    Edict* hum = G_Spawn();
    ent->enemy = hum;
    hum->origin = ent->mins + (ent->maxs - ent->mins) * 0.5f;
    hum->sound = gi.soundindex("world/hum1.wav");
    gi.linkentity(hum);
}

// The lift is built into the stored origin, as the touch function copies it to the player
// unchanged.
void SP_info_teleport_destination(Edict* ent) { ent->origin.z += 16; }

void old_teleporter_touch(Edict* self, Edict* other, Plane*, Surface*) {
    if (!other || !other->client) return;
    Edict* dest = G_Find(nullptr, FOFS(targetname), self->target);
    if (!dest) {
        gi.debug_printf("Couldn't find destination\n");
        return;
    }
    Client* client = other->client;
    // The player is unlinked while the position changes and linked again only after KillBox has
    // dealt with whoever stands at the destination.
    gi.unlinkentity(other);
    other->origin = dest->origin;
    // Setting the old position as well keeps the jump from looking like movement between the two
    // places.
    other->old_origin = dest->origin;
    other->velocity = {};
    client->pm_time = teleport_pause_time;
    client->pm_flags |= moveflag_teleport_pause;
    if (self->enemy) self->enemy->event = event_teleport;
    other->event = event_teleport;
    // Stores the gap between the destination's view and the angles the client last sent, so that
    // their sum faces the right way. With the destination at 90 and the client at 30 the gap is 60
    // degrees, about 10922 units.
    for (int i = 0; i < 3; ++i) client->delta_angles[i] = angle_to_short(dest->angles[i] - client->resp.cmd_angles[i]);
    // The body takes only the yaw and stays upright, while the view takes all three angles.
    other->angles = {0, dest->angles.y, 0};
    client->viewangles = dest->angles;
    client->v_angle = dest->angles;
    vec3 forward;
    AngleVectors(client->v_angle, &forward, nullptr, nullptr);
    // Replaces the stopped velocity with 200 units per second along the new view, so the player
    // leaves the spot whatever the speed on entry.
    other->velocity = forward * teleport_exit_speed;
    KillBox(other);
    gi.linkentity(other);
}
