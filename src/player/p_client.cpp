// A player slot's life: admission and userinfo, the start inventory, spawn
// points, placing the player in the world, respawning with the corpse queue,
// and leaving.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "log/log.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"

namespace {

// This exceeds range_start, so with nobody alive no spot passes the "closer than" test in
// SelectRandomDeathmatchSpawnPoint and none is skipped. In SelectFarthestDeathmatchSpawnPoint
// every spot then ties at this value, and the first one found wins.
constexpr float range_when_nobody_alive = 9999999;
constexpr float range_start = 99999;
constexpr int fov_default = 90;
constexpr int fov_max = 160;
constexpr int player_viewheight = 22;
constexpr int player_mass = 200;
constexpr float air_seconds = 12;
constexpr int body_gib_health = -50;
constexpr int respawn_pause_time = 14;
// Stands in for a userinfo that fails Info_Validate, so the name and skin lookups that follow
// still find something to work with.
constexpr const char* bad_userinfo = "\\name\\badinfo\\skin\\male/grunt";
constexpr vec3 player_mins{-16, -16, -24};
constexpr vec3 player_maxs{16, 16, 32};

// A variable that is still null counts as off, so the mode tests below need no null checks of
// their own.
bool setting_on(const ConsoleVar* var) { return var && var->value != 0; }
bool in_deathmatch() { return setting_on(deathmatch); }
bool in_coop() { return setting_on(coop); }
bool in_ctf() { return setting_on(ctf); }

bool is_bot_player(const Edict* ent) { return ent->classname && std::strcmp(ent->classname, "bot") == 0; }

// Edict 0 is the world and the client slots follow it, so the entity at index 3 is player 2. The
// same number indexes game.clients and the skin configstrings.
int player_number(const Edict* ent) { return edict_index(ent) - 1; }

// The field of view a userinfo asks for, within what the server allows.
int userinfo_fov(const char* userinfo) {
    // The fixed view flag counts only in deathmatch; in other modes the player's own value is
    // still honoured.
    if (in_deathmatch() && (dmflags_value() & DF_FIXED_FOV)) return fov_default;
    // Read wide and compared before narrowing: a huge number is still "above
    // the maximum", not whatever its low bits happen to say.
    long long fov = std::strtoll(Info_ValueForKey(userinfo, "fov"), nullptr, 10);
    // Missing or non-numeric text parses as 0 and lands here, so it gives 90 rather than the
    // minimum of 1. A value of 120 passes unchanged and 200 becomes 160.
    if (fov < 1) return fov_default;
    if (fov > fov_max) return fov_max;
    return int(fov);
}

// Names reach the console, every client and the tab-separated match log:
// control characters would forge lines there.
void sanitize_name(char* name) {
    // Edits the name in place. The cast matters where char is signed: bytes above 127 would
    // otherwise be negative, pass the "below 32" test and be replaced too.
    for (char* c = name; *c; ++c)
        if (static_cast<unsigned char>(*c) < 32 || *c == 127) *c = '_';
}

// Maps a full turn onto 65536 steps: 90 degrees gives 16384. Going through int first lets larger
// angles wrap: 270 gives 49152, which is stored as -16384, the same direction.
int16_t angle_to_short(float degrees) { return int16_t(int(degrees * 65536.0f / 360.0f)); }

// The three writes build one message, so their order and widths are the wire format. The multicast
// then sends it from the entity's origin, which must still be the right place when this is called.
void send_flash(Edict* ent, int flash) {
    gi.write_byte(msg_muzzle_flash);
    gi.write_short(edict_index(ent));
    gi.write_byte(flash);
    gi.multicast(&ent->origin, dest_visible);
}

// ---- start inventory ----

const ItemDef* start_laser_turret;

// One start setting: the items it grants, found through resolved catalogue
// references or by classname, each with count 1 or with the setting's value.
struct StartGrant {
    // Name of the console setting; a value of 0 or below grants nothing.
    const char* setting;
    // Addresses of the catalogue references, not their values: the references may be filled in
    // after this table is built, so they are read only when the grant is applied. Unused places
    // are null.
    const ItemDef* const* rows[3];
    // When set, the item is looked up by this classname and rows is ignored.
    const char* classname;
    // True gives the setting's value as the count, false gives exactly one whatever the value.
    bool counted;
};

// One setting may grant several items, as start_crossbow does with its three variants; each of
// them gets the same count. A setting needs only a row here to take effect.
const StartGrant start_grants[] = {
    {"start_sword", {&it_sword}, nullptr, false},
    {"start_chainsaw", {&it_chainsaw}, nullptr, false},
    {"start_supershotgun", {&it_supershotgun, &it_esupershotgun}, nullptr, false},
    {"start_crossbow", {&it_crossbow, &it_poisoncrossbow, &it_explosivecrossbow}, nullptr, false},
    {"start_airgun", {&it_airfist}, nullptr, false},
    {"start_grenadelauncher", {&it_grenadelauncher, &it_flashgrenadelauncher, &it_poisongrenadelauncher}, nullptr,
     false},
    {"start_proxylauncher", {&it_proxyminelauncher}, nullptr, false},
    {"start_rocketlauncher", {&it_rocketlauncher, &it_hominglauncher}, nullptr, false},
    {"start_hyperblaster", {&it_hyperblaster}, nullptr, false},
    {"start_railgun", {&it_railgun}, nullptr, false},
    {"start_buzzsaw", {&it_buzzsaw}, nullptr, false},
    {"start_bfg", {&it_bfg}, nullptr, false},
    {"start_grapple", {&it_grapple}, nullptr, false},
    {"start_gravityvortex", {&it_vortex}, nullptr, false},
    {"start_defenceturret", {&start_laser_turret}, nullptr, true},
    {"start_rocketturret", {&it_rturret}, nullptr, true},
    {"start_bodyarmor", {}, "item_armor_body", false},
    {"start_combatarmor", {}, "item_armor_combat", false},
    {"start_jacketarmor", {}, "item_armor_jacket", false},
    {"start_armorshard", {}, "item_armor_shard", false},
    {"start_powerscreen", {}, "item_power_screen", false},
    {"start_powershield", {}, "item_power_shield", false},
    {"start_ammo_grenades", {&it_grenades}, nullptr, true},
    {"start_ammo_flashgrenades", {&it_flashgrenades}, nullptr, true},
    {"start_ammo_lasergrenades", {&it_lasermines}, nullptr, true},
    {"start_ammo_poisongrenades", {&it_poisongrenades}, nullptr, true},
    {"start_ammo_proximitymines", {&it_proxymines}, nullptr, true},
    {"start_ammo_shells", {&it_shells}, nullptr, true},
    {"start_ammo_explosiveshells", {&it_eshells}, nullptr, true},
    {"start_ammo_arrows", {&it_arrows}, nullptr, true},
    {"start_ammo_poisonarrows", {&it_poisonarrows}, nullptr, true},
    {"start_ammo_explosivearrows", {&it_explosivearrows}, nullptr, true},
    {"start_ammo_cells", {&it_cells}, nullptr, true},
    {"start_ammo_rockets", {&it_rockets}, nullptr, true},
    {"start_ammo_homingmissiles", {&it_homings}, nullptr, true},
    {"start_ammo_buzzes", {&it_buzzes}, nullptr, true},
    {"start_ammo_slugs", {&it_slugs}, nullptr, true},
    {"start_quaddamage", {}, "item_quad", true},
    {"start_jetpack", {}, "item_jet", true},
    {"start_invulnerability", {}, "item_invulnerability", true},
    {"start_silencer", {}, "item_silencer", true},
    {"start_rebreather", {}, "item_breather", true},
    {"start_environmentsuit", {}, "item_enviro", true},
};

struct CarryLimit {
    AmmoKind kind;
    int32_t limit;
};
// Rows are applied by their kind, so their order is free, but there must be one for each ammo
// kind. A missing row would be zero-filled at the end and write a limit of 0 over the kind whose
// value is 0.
constexpr CarryLimit carry_limits[num_ammo_kinds] = {
    {ammo_bullets, 200},         {ammo_shells, 100},
    {ammo_rockets, 50},          {ammo_grenades, 50},
    {ammo_cells, 200},           {ammo_slugs, 50},
    {ammo_explosive_shells, 100}, {ammo_arrows, 50},
    {ammo_poison_arrows, 50},    {ammo_explosive_arrows, 50},
    {ammo_flash_grenades, 50},   {ammo_laser_mines, 50},
    {ammo_poison_grenades, 50},  {ammo_proximity_mines, 50},
    {ammo_homing_missiles, 50},  {ammo_buzzes, 50},
    {ammo_vortex, 1},            {ammo_laser_turret, 1},
    {ammo_rocket_turret, 1},
};

// Writes counts instead of adding to them, so a grant replaces what the inventory already held for
// that item. With start_ammo_shells at 25 the shells entry becomes 25; with start_railgun at 25
// the railgun entry becomes 1, since that row is not counted.
void apply_start_settings(ClientPersistent& pers) {
    for (const StartGrant& grant : start_grants) {
        float value = setting_value(FindSetting(grant.setting));
        // Written as a negated comparison so that a value that is not a number is skipped as well
        // as zero and negatives.
        if (!(value > 0)) continue;
        int count = grant.counted ? int(value) : 1;
        if (grant.classname) {
            if (const ItemDef* row = FindItemByClassname(grant.classname)) pers.inventory[item_index(row)] = count;
            continue;
        }
        // Two different nulls are skipped here: an unused place in the row, and a catalogue
        // reference that has not been resolved to an item.
        for (const ItemDef* const* ref : grant.rows)
            if (ref && *ref) pers.inventory[item_index(*ref)] = count;
    }
}

// ---- spawn spots ----

Edict* next_spot(Edict* from, const char* classname) { return G_Find(from, FOFS(classname), classname); }

// Client n takes the nth coop spot whose targetname equals game.spawnpoint, ignoring case. Returns
// null for the first client, and when there are fewer matching spots than needed; SelectSpawnPoint
// then falls back to the start spot.
Edict* SelectCoopSpawnPoint(Edict* ent) {
    int index = int(ent->client - game.clients);
    if (index == 0) return nullptr;  // the first player uses the start spot
    for (Edict* spot = nullptr; (spot = next_spot(spot, "info_player_coop"));) {
        const char* target = spot->targetname ? spot->targetname : "";
        // The order of the two tests matters: index drops only on a matching spot. For client 2
        // the first match lowers it to 1 and the second to 0, which returns that second spot.
        if (Q_stricmp(game.spawnpoint, target) == 0 && --index == 0) return spot;
    }
    return nullptr;
}

// With no spawn point named, prefers a start without a targetname. With a name, only a start
// carrying that name will do.
Edict* SelectStartSpawnPoint() {
    Edict* spot = nullptr;
    while ((spot = next_spot(spot, "info_player_start"))) {
        if (!game.spawnpoint[0]) {
            if (!spot->targetname) return spot;
        } else if (spot->targetname && Q_stricmp(game.spawnpoint, spot->targetname) == 0) {
            return spot;
        }
    }
    // Only the unnamed case falls back to any start at all. A named spawn point that matches
    // nothing goes on to the error below instead of silently placing the player elsewhere.
    if (!game.spawnpoint[0]) spot = next_spot(nullptr, "info_player_start");
    if (!spot) game_error("Couldn't find spawn point %s\n", game.spawnpoint);
    return spot;
}

// ---- corpse queue ----

void body_die(Edict* self, Edict* /*inflictor*/, Edict* /*attacker*/, int damage, vec3 /*point*/) {
    // The body stays whole down to and including -50. CopyToBodyQue gives it 100 health, so it has
    // to lose more than 150 before it bursts.
    if (self->health >= body_gib_health) return;
    static const char* const gibs[] = {
        "models/objects/gibs/sm_gib1/tris.md2", "models/objects/gibs/sm_gib2/tris.md2",
        "models/objects/gibs/sm_gib2/tris.md2", "models/objects/gibs/sm_gib3/tris.md2",
        "models/objects/gibs/sm_gib4/tris.md2", "models/objects/gibs/sm_gib5/tris.md2",
        "models/objects/gibs/bone2/tris.md2",
    };
    gi.sound(self, channel_body, gi.soundindex("misc/udeath.wav"), 1, falloff_normal, 0);
    for (const char* gib : gibs) ThrowGib(self, gib, damage, 0);
    self->origin.z -= 48;
    ThrowClientHead(self, damage);
    // Ends the body's part as a target once it has burst, so it does not go through the gib
    // effects again. CopyToBodyQue turns damage back on when the slot is reused.
    self->takedamage = DAMAGE_NO;
}

// ---- coop spot fix-ups of the original single-player maps ----

void SP_CreateCoopSpots(Edict* /*self*/) {
    // Matches what SelectCoopSpawnPoint looks for: three spots sharing one targetname serve
    // clients 1 to 3 when game.spawnpoint is "jail3", while client 0 uses the start spot.
    static const vec3 jail_spots[] = {{124, -164, 80}, {252, -164, 80}, {316, -164, 80}};
    for (const vec3& origin : jail_spots) {
        Edict* spot = G_Spawn();
        // The entity keeps the pointer itself, which is fine for a literal because it lives as
        // long as the program. It must not be freed or written through.
        spot->classname = const_cast<char*>("info_player_coop");
        spot->targetname = const_cast<char*>("jail3");
        spot->origin = origin;
        spot->angles = {0, 90, 0};
    }
}

// Runs as the think function of a coop spot and gives it the targetname of a named start nearby,
// so that SelectCoopSpawnPoint can match it. It takes the first start found within range, not the
// closest, and changes nothing if there is none.
void SP_FixCoopSpots(Edict* self) {
    for (Edict* spot = nullptr; (spot = next_spot(spot, "info_player_start"));) {
        if (!spot->targetname) continue;
        vec3 d = self->origin - spot->origin;
        // Distance in all three axes: an offset of (300, 200, 0) is about 361 units and qualifies,
        // (300, 300, 0) is about 424 and does not.
        if (std::sqrt(DotProduct(d, d)) < 384) {
            self->targetname = spot->targetname;
            return;
        }
    }
}

// Maps on which SP_info_player_coop schedules SP_FixCoopSpots; the names are compared without
// regard to case.
constexpr const char* coop_fix_maps[] = {"jail2", "jail4", "mine1", "mine2", "mine3", "mine4", "lab",
                                         "boss1", "fact3", "biggun", "space", "command", "power2", "strike"};

}  // namespace

// ==== the players list ====

Edict* players[max_player_list];
// Only the first numplayers entries of the list mean anything; AddToPlayerList can leave old
// pointers beyond them.
int numplayers;

// Puts the entity at the end of the list exactly once, however often it is called. Returns false,
// with the entity not listed, when the list is still full after the clean-up.
bool AddToPlayerList(Edict* ent) {
    if (numplayers < 0) numplayers = 0;
    if (numplayers > max_player_list) numplayers = max_player_list;
    // Entries of slots no longer in use (a level changed without an
    // intermission) and an earlier entry of this entity are dropped.
    int kept = 0;
    // Compacts in place: kept never runs ahead of i, so no entry is overwritten before it has been
    // read, and the order of the others is preserved.
    for (int i = 0; i < numplayers; ++i)
        if (players[i] && players[i] != ent && players[i]->inuse) players[kept++] = players[i];
    numplayers = kept;
    if (numplayers >= max_player_list) {
        gi.debug_printf("the player list is full\n");
        return false;
    }
    players[numplayers++] = ent;
    return true;
}

// Closes the gap by moving later entries down one, which keeps the join order. An entity that is
// not listed leaves the list unchanged.
void RemoveFromPlayerList(Edict* ent) {
    for (int i = 0; i < numplayers; ++i) {
        if (players[i] != ent) continue;
        for (int j = i + 1; j < numplayers; ++j) players[j - 1] = players[j];
        players[--numplayers] = nullptr;
        return;
    }
}

// ==== admission and userinfo ====

bool ClientConnect(Edict* ent, char* userinfo) {
    // The exact, case-sensitive comparison comes before ClientAdmit, so a refused player changes
    // nothing in the slot.
    const char* given = Info_ValueForKey(userinfo, "password");
    const char* wanted = password && password->string ? password->string : "";
    if (std::strcmp(given, wanted) != 0) return false;
    return ClientAdmit(ent, userinfo);
}

bool ClientAdmit(Edict* ent, const char* userinfo) {
    // A copy: the caller may hand in the record's own userinfo, which the
    // start inventory clears.
    char info[MAX_INFO_STRING];
    Q_strncpyz(info, userinfo ? userinfo : "", sizeof info);

    ent->client = game.clients + player_number(ent);
    Client* client = ent->client;
    // An entity already in use keeps its persistent and respawn data; only a fresh slot starts
    // from nothing.
    if (!ent->inuse) {
        // InitClientResp carries the team across its reset, so the previous occupant's side has to
        // be wiped first. In CTF the -1 also makes it ask for a new team.
        client->resp.ctf_team = -1;
        InitClientResp(client);
        InitClientPersistant(client);
    }
    ClientUserinfoChanged(ent, info);
    if (game.maxclients > 1) gi.debug_printf("%s connected\n", client->pers.netname);
    client->pers.connected = 1;
    return true;
}

// Parses the userinfo into name, skin, view and hand, then stores the validated text. It works on
// a copy, so a caller may pass the record's own pers.userinfo even though that field is rewritten
// at the end. An entity without a client is ignored.
void ClientUserinfoChanged(Edict* ent, char* userinfo) {
    Client* client = ent->client;
    if (!client) return;
    char info[MAX_INFO_STRING];
    Q_strncpyz(info, userinfo ? userinfo : "", sizeof info);
    if (!Info_Validate(info)) Q_strncpyz(info, bad_userinfo, sizeof info);

    Q_strncpyz(client->pers.netname, Info_ValueForKey(info, "name"), sizeof client->pers.netname);
    // Must come before the name is used in the skin configstring or in any announcement or log
    // entry.
    sanitize_name(client->pers.netname);

    const char* skin = Info_ValueForKey(info, "skin");
    if (in_ctf()) {
        CTFAssignSkin(ent, skin);
    } else {
        // Sized for the longest name, the separator and the longest skin, so the pair is never cut
        // short.
        char text[sizeof client->pers.netname + 1 + MAX_INFO_STRING];
        Com_sprintf(text, sizeof text, "%s\\%s", client->pers.netname, skin);
        gi.configstring(slot_player_skins + player_number(ent), text);
    }

    client->fov = float(userinfo_fov(info));

    const char* hand = Info_ValueForKey(info, "hand");
    // Without a "hand" key the earlier choice stays, unlike the view angle, which falls back to
    // its default.
    if (hand[0]) client->pers.hand = std::atoi(hand);

    // PutClientInServer reads this copy back at each spawn to rebuild the name, the skin and the
    // rest after the persistent part has been reset.
    Q_strncpyz(client->pers.userinfo, info, sizeof client->pers.userinfo);
    ShowGun(ent);
}

// ==== persistent and respawn data ====

void InitClientPersistant(Client* client) {
    // Must be resolved before apply_start_settings runs, because the start_defenceturret row reads
    // this variable through its address.
    start_laser_turret = FindItem("automatic defence turret");
    // This also wipes the name and the stored userinfo. A caller that wants to keep them has to
    // copy the userinfo out first and hand it to ClientUserinfoChanged afterwards, as
    // PutClientInServer does in deathmatch.
    client->pers = ClientPersistent{};
    ClientPersistent& pers = client->pers;

    if (const ItemDef* ak42 = FindItem("AK42 Assault Pistol")) {
        int index = item_index(ak42);
        pers.inventory[index] = 1;
        pers.selected_item = index;
        pers.weapon = ak42;
        pers.lastweapon = ak42;
    }
    if (it_sword && it_chainsaw) apply_start_settings(pers);

    // FetchClientEntData later copies these to the entity. They must be above 0, since
    // PutClientInServer takes anything else as a reason to start afresh.
    pers.saved_health = 100;
    pers.saved_max_health = 100;
    pers.connected = 1;
    for (const CarryLimit& row : carry_limits) pers.max_ammo[row.kind] = row.limit;
}

// Resets everything for the respawn record except the team. Call it when client->pers is already
// right, because that is copied as the state a coop player returns to after dying.
void InitClientResp(Client* client) {
    int team = client->resp.ctf_team;
    client->resp = ClientRespawnData{};
    client->resp.ctf_team = team;
    client->resp.enterframe = level.framenum;
    client->resp.coop_respawn = client->pers;
    // A team of 0 or below means no side has been chosen yet; a player who already has one keeps
    // it.
    if (in_ctf() && client->resp.ctf_team <= 0) CTFAssignTeam(client);
}

// Copies what has to outlive the entity into the client record: health, its maximum, the power
// armor flag and, in coop, the score. FetchClientEntData is the way back, so a value added to one
// belongs in the other.
void SaveClientData() {
    for (int i = 0; i < game.maxclients; ++i) {
        Edict* ent = g_edicts + 1 + i;
        if (!ent->inuse) continue;
        Client& client = game.clients[i];
        client.pers.saved_health = ent->health;
        client.pers.saved_max_health = ent->max_health;
        client.pers.saved_flags = ent->flags & FL_POWER_ARMOR;
        if (in_coop()) client.pers.coop_score = client.resp.score;
    }
}

void FetchClientEntData(Edict* ent) {
    Client* client = ent->client;
    ent->health = client->pers.saved_health;
    ent->max_health = client->pers.saved_max_health;
    // Only power armor was saved, so any nonzero value means that flag. It is switched on here but
    // not cleared.
    if (client->pers.saved_flags) ent->flags |= FL_POWER_ARMOR;
    if (in_coop()) client->resp.score = client->pers.coop_score;
}

// ==== spawn points ====

float PlayersRangeFromSpot(Edict* spot) {
    float best = range_when_nobody_alive;
    for (int n = 1; n <= game.maxclients; ++n) {
        Edict* player = g_edicts + n;
        // Dead players are left out, so someone waiting to respawn does not push others away from
        // a spot.
        if (!player->inuse || player->health <= 0) continue;
        vec3 d = spot->origin - player->origin;
        float distance = std::sqrt(DotProduct(d, d));
        if (distance < best) best = distance;
    }
    return best;
}

// Picks at random among the deathmatch spots that were not set aside for being close to a living
// player. Returns null when the map has no such spots.
Edict* SelectRandomDeathmatchSpawnPoint() {
    float range1 = range_start, range2 = range_start;
    Edict* nearest = nullptr;
    Edict* second = nullptr;
    int count = 0;
    for (Edict* spot = nullptr; (spot = next_spot(spot, "info_player_deathmatch"));) {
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
    if (count == 0) return nullptr;
    // With one or two spots, setting any aside could leave nothing to choose from, so all stay
    // eligible.
    if (count <= 2) {
        nearest = second = nullptr;
    } else {
        count -= 2;
    }

    // count is at least 1 here, which keeps the modulo valid, and at least count spots survive the
    // skips below, so the walk finds one. With five spots and two skipped, count is 3 and
    // selection runs from 0 to 2.
    int selection = std::rand() % count;
    for (Edict* spot = nullptr; (spot = next_spot(spot, "info_player_deathmatch"));) {
        if (spot == nearest || spot == second) continue;
        if (selection-- == 0) return spot;
    }
    return nullptr;
}

// Finds the spot whose closest living player is furthest away: spots with nearest players at 200,
// 700 and 450 units give the second one.
Edict* SelectFarthestDeathmatchSpawnPoint() {
    Edict* best = nullptr;
    float best_range = 0;
    for (Edict* spot = nullptr; (spot = next_spot(spot, "info_player_deathmatch"));) {
        float range = PlayersRangeFromSpot(spot);
        if (range > best_range) {
            best_range = range;
            best = spot;
        }
    }
    // Reached without a best when a player stands exactly on every spot, or when there are no
    // spots; the latter returns null.
    return best ? best : next_spot(nullptr, "info_player_deathmatch");
}

// Chooses by game mode and returns a raised position with the spot's angles. CTF is considered
// only inside deathmatch. The entity's client must already be set, as the coop choice reads it.
void SelectSpawnPoint(Edict* ent, vec3& origin, vec3& angles) {
    Edict* spot = nullptr;
    if (in_deathmatch()) {
        if (in_ctf())
            spot = SelectCTFSpawnPoint(ent);
        else if (dmflags_value() & DF_SPAWN_FARTHEST)
            spot = SelectFarthestDeathmatchSpawnPoint();
        else
            spot = SelectRandomDeathmatchSpawnPoint();
    } else if (in_coop()) {
        spot = SelectCoopSpawnPoint(ent);
    }
    // Covers single player, the first coop client and any mode whose own search came back empty.
    if (!spot) spot = SelectStartSpawnPoint();
    origin = spot->origin;
    // SetUpSpawnedBody lifts the entity by 1 more, so a spot at height 24 gives 33 here and an
    // entity at 34.
    origin.z += 9;
    angles = spot->angles;
}

// ==== placing the player ====

// The entity of a player or bot that starts a life: its body, box and
// movement, the spot's position and facing. What differs between people and
// bots comes in `kind`.
void SetUpSpawnedBody(Edict* ent, Client* client, int index, const vec3& spawn_origin, const vec3& spawn_angles,
                      const SpawnedBodyKind& kind) {
    ent->client = client;
    // Needs client->pers in its final state, and in coop overwrites resp.score, so the respawn
    // record has to be restored before this point.
    FetchClientEntData(ent);

    ent->groundentity = nullptr;
    ent->takedamage = DAMAGE_AIM;
    ent->movetype = kind.movetype;
    ent->viewheight = player_viewheight;
    ent->inuse = 1;
    ent->classname = const_cast<char*>(kind.classname);
    ent->mass = player_mass;
    ent->solid = SOLID_BBOX;
    ent->deadflag = DEAD_NO;
    ent->air_finished = level.time + air_seconds;
    ent->clipmask = mask_player_solid;
    ent->model = const_cast<char*>("players/male/tris.md2");
    ent->pain = kind.pain;
    ent->die = kind.die;
    ent->waterlevel = 0;
    ent->watertype = 0;
    ent->flags &= ~FL_NO_KNOCKBACK;
    ent->svflags &= ~SVF_DEADMONSTER;
    ent->mins = player_mins;
    ent->maxs = player_maxs;
    ent->velocity = {};
    ent->avelocity = {};

    for (int i = 0; i < 3; ++i) client->pm_origin[i] = to_eighths(spawn_origin[i]);
    client->fov = kind.fov;
    if (client->pers.weapon && client->pers.weapon->view_model)
        client->gunindex = gi.modelindex(client->pers.weapon->view_model);

    ent->effects = 0;
    ent->modelindex = 255;  // the player model of the skin
    // Together with model index 255 this tells clients whose skin to draw, so it has to be the
    // player number that the skin configstring was set under.
    ent->skinnum = index;
    ent->frame = 0;
    ent->origin = spawn_origin;
    ent->origin.z += 1;  // the spot is already raised by 9
    // Equal positions keep the jump from the old place to the new one from being drawn as
    // movement.
    ent->old_origin = ent->origin;
    // The client adds this offset to its own view angles, so it is the difference between the
    // wanted and the last sent angles. Facing 90 while the client sends 30 needs 60 degrees, which
    // is stored as 10922.
    for (int i = 0; i < 3; ++i) client->delta_angles[i] = angle_to_short(spawn_angles[i] - client->resp.cmd_angles[i]);
    // Only the yaw of the spot is used, so the player starts looking level.
    ent->angles = {0, spawn_angles.y, 0};
    client->viewangles = ent->angles;
    client->v_angle = ent->angles;
}

// Starts a life: chooses a spot, rebuilds the persistent part by game mode, clears per-life state,
// then sets up the body and weapon. The order matters, since each step reads what the earlier ones
// left. Outside deathmatch and coop the respawn record starts empty.
void PutClientInServer(Edict* ent) {
    vec3 spawn_origin, spawn_angles;
    SelectSpawnPoint(ent, spawn_origin, spawn_angles);

    int index = player_number(ent);
    Client* client = game.clients + index;

    // What survives this spawn: the respawn data, and the userinfo that
    // shapes the fresh persistent part.
    ClientRespawnData resp{};
    char userinfo[sizeof client->pers.userinfo];
    if (in_deathmatch()) {
        resp = client->resp;
        // Taken out first because InitClientPersistant wipes the stored userinfo.
        std::memcpy(userinfo, client->pers.userinfo, sizeof userinfo);
        InitClientPersistant(client);
        ClientUserinfoChanged(ent, userinfo);
    } else if (in_coop()) {
        resp = client->resp;
        std::memcpy(userinfo, client->pers.userinfo, sizeof userinfo);
        // Keys picked up since the snapshot are carried into it, so a death in coop cannot cost
        // the team a key. Everything else in the inventory returns to the snapshot.
        for (int n = 0; n < num_catalogue_rows; ++n)
            if (itemlist[n].flags & IT_KEY) resp.coop_respawn.inventory[n] = client->pers.inventory[n];
        resp.coop_respawn.coop_score = client->pers.coop_score;
        client->pers = resp.coop_respawn;
        // The snapshot also brought back an older name and userinfo, so the current ones are
        // applied again.
        ClientUserinfoChanged(ent, userinfo);
        if (resp.score > client->pers.coop_score) client->pers.coop_score = resp.score;
    }

    // The menu record hangs on the per-life part about to be cleared.
    if (client->menu) PMenu_Close(ent);
    // Assigns through the base type, so only the part sent to the client is reset and pers
    // survives.
    static_cast<PlayerState&>(*client) = PlayerState{};
    clear_client_per_life(client);
    // Catches a player whose health was saved while dead, who would otherwise begin the new life
    // with no health.
    if (client->pers.saved_health <= 0) InitClientPersistant(client);
    // Has to precede SetUpSpawnedBody, which reads resp.cmd_angles for the view offset.
    client->resp = resp;

    SetUpSpawnedBody(ent, client, index, spawn_origin, spawn_angles,
                     {MOVETYPE_WALK, "player", player_pain, player_die, float(userinfo_fov(client->pers.userinfo))});

    client->grenades_on = 1;
    client->idle_sound_time = level.time + 60 + 60 * random_unit();
    client->route_pos = -1;
    for (int32_t& node : client->route) node = -1;
    float protection = setting_value(start_invulnerable_time);
    // The game runs ten frames a second, so 3 seconds of protection ends 30 frames from now.
    client->invincible_framenum = protection > 0 ? level.framenum + 10 * protection : 0;

    // When this returns true the spawn ends here: no telefrag, no linking into the world and no
    // weapon raised by this function.
    if (CTFStartClient(ent)) return;

    // Once the level has ended nobody may die or score: a player brought
    // back for the intermission must not telefrag whoever stands there.
    if (level.intermissiontime == 0) KillBox(ent);
    gi.linkentity(ent);
    // ChangeWeapon brings up whatever newweapon holds, so the persistent weapon is queued first.
    client->newweapon = client->pers.weapon;
    ChangeWeapon(ent);
}

// ==== beginning ====

void ClientBegin(Edict* ent) {
    ent->client = game.clients + player_number(ent);
    AddToPlayerList(ent);
    if (in_deathmatch()) {
        ClientBeginDeathmatch(ent);
        return;
    }

    Client* client = ent->client;
    // An entity already in use, as after loading a saved game, keeps its state. The connecting
    // client starts with cleared view angles, so the saved ones become the offset and the player
    // faces the same way.
    if (ent->inuse) {
        for (int i = 0; i < 3; ++i) client->delta_angles[i] = angle_to_short(client->viewangles[i]);
    } else {
        G_InitEdict(ent);
        ent->classname = const_cast<char*>("player");
        // Runs after ClientAdmit has built the persistent part, so the coop snapshot taken here
        // holds the fresh inventory.
        InitClientResp(client);
        PutClientInServer(ent);
    }

    if (level.intermissiontime != 0) {
        MoveClientToIntermission(ent);
    } else if (game.maxclients > 1) {
        send_flash(ent, flash_login);
        bprintf2(print_high, "%s entered the game\n", client->pers.netname);
    }
    ClientEndServerFrame(ent);
}

// Always starts over, even for an entity already in use, unlike the other modes; only the team
// survives through InitClientResp.
void ClientBeginDeathmatch(Edict* ent) {
    G_InitEdict(ent);
    InitClientResp(ent->client);
    PutClientInServer(ent);

    // A player who joins while the scores are up watches them with the others.
    bool intermission = level.intermissiontime != 0;
    if (intermission)
        MoveClientToIntermission(ent);
    else
        send_flash(ent, flash_login);
    bprintf2(print_high, "%s entered the game\n", ent->client->pers.netname);
    if (!intermission && !is_bot_player(ent) && !in_ctf()) gi.center_printf(ent, "%s", motd);
    // The name is valid again here because PutClientInServer reapplied the userinfo after its
    // reset.
    sl_LogPlayerConnect(&gi, ent->client->pers.netname, CTFTeamName(ent->client->resp.ctf_team), level.time);
    ClientEndServerFrame(ent);
}

// ==== respawning and the corpse queue ====

void respawn(Edict* ent) {
    if (is_bot_player(ent)) {
        Bot_Respawn(ent);
        return;
    }
    // Single player has no respawn: the player is offered the load menu and the dead entity is
    // left as it is.
    if (!in_deathmatch() && !in_coop()) {
        gi.add_command_string("menu_loadgame\n");
        return;
    }
    // The corpse must be copied before PutClientInServer turns the same entity back into a living
    // player.
    CopyToBodyQue(ent);
    PutClientInServer(ent);
    ent->event = event_teleport;
    // Set after the spawn, since PutClientInServer clears the player state that holds these
    // fields.
    ent->client->pm_flags = moveflag_teleport_pause;
    ent->client->pm_time = respawn_pause_time;
    ent->client->respawn_time = level.time;
}

// Must run while the slots right after the clients are the next free ones, because CopyToBodyQue
// finds bodies by position. With 8 clients the first body has to be edict 9.
void InitBodyQue() {
    level.body_que = 0;
    for (int i = 0; i < body_queue_size; i++) {
        Edict* body = G_Spawn();
        body->classname = const_cast<char*>("bodyque");
    }
}

void CopyToBodyQue(Edict* ent) {
    Edict* body = g_edicts + game.maxclients + 1 + level.body_que;
    // The slots are used in a ring, so once all are taken the oldest corpse is replaced.
    level.body_que = (level.body_que + 1) % body_queue_size;

    gi.unlinkentity(ent);
    // The body may still be linked where an earlier corpse lay, so it is taken out before its
    // position and bounds change; it is linked again once they are final.
    gi.unlinkentity(body);

    // The entity state the clients see, under the body's own number.
    body->origin = ent->origin;
    body->angles = ent->angles;
    body->old_origin = ent->old_origin;
    body->modelindex = ent->modelindex;
    body->modelindex2 = ent->modelindex2;
    body->modelindex3 = ent->modelindex3;
    body->modelindex4 = ent->modelindex4;
    body->frame = ent->frame;
    body->skinnum = ent->skinnum;
    body->effects = ent->effects;
    body->renderfx = ent->renderfx;
    body->solid_encoded = ent->solid_encoded;
    body->sound = ent->sound;
    body->event = ent->event;

    body->svflags = ent->svflags;
    body->mins = ent->mins;
    body->maxs = ent->maxs;
    body->absmin = ent->absmin;
    body->absmax = ent->absmax;
    body->size = ent->size;
    body->solid = ent->solid;
    body->clipmask = ent->clipmask;
    body->owner = ent->owner;
    body->movetype = ent->movetype;

    // A corpse does not inherit the player's death handler or health; it gets its own, so shooting
    // it cannot count as killing the player again.
    body->die = body_die;
    body->health = 100;
    body->takedamage = DAMAGE_YES;
    gi.linkentity(body);
}

// ==== leaving ====

void ClientDisconnect(Edict* ent) {
    // Teardown runs while the entity is still whole: log, drops and logout flash need its name,
    // team or position. Only then is it unlinked and marked unused.
    Client* client = ent->client;
    if (!client) return;

    sl_LogPlayerDisconnect(&gi, level, ent);
    RemoveFromPlayerList(ent);

    if (client->flashlight_on || client->flashlight) {
        client->flashlight_on = 0;
        // The flashlight is a separate entity held by this client, so it has to be freed here or
        // it would stay in the world without its player.
        if (client->flashlight) G_FreeEdict(client->flashlight);
        client->flashlight = nullptr;
    }
    if (client->menu) PMenu_Close(ent);

    if (in_ctf()) {
        // The counts restart at an intermission while players keep their side.
        if (client->resp.ctf_team == CTF_TEAM1 && numred > 0) --numred;
        if (client->resp.ctf_team == CTF_TEAM2 && numblue > 0) --numblue;
    }

    bprintf2(print_high, "%s disconnected\n", client->pers.netname);
    CTFDeadDropFlag(ent);
    CTFDeadDropTech(ent);

    send_flash(ent, flash_logout);
    gi.unlinkentity(ent);
    ent->modelindex = 0;
    ent->solid = SOLID_NOT;
    // From here the slot is skipped by the spawn distance check and dropped from the player list,
    // and the next ClientAdmit treats it as fresh.
    ent->inuse = 0;
    ent->classname = const_cast<char*>("disconnected");
    client->pers.connected = 0;
    gi.configstring(slot_player_skins + player_number(ent), "");
}

// Decides by the first letter of the skin alone: "female/athena" counts, "male/grunt" does not,
// and so does any other skin folder starting with f. A missing skin or client gives false.
bool IsFemale(Edict* ent) {
    if (!ent->client) return false;
    const char* skin = Info_ValueForKey(ent->client->pers.userinfo, "skin");
    return skin[0] == 'F' || skin[0] == 'f';
}

// ==== spawn point classes ====

void SP_info_player_start(Edict* ent) {
    if (!in_coop()) return;
    if (Q_stricmp(level.mapname, "security") == 0) {
        ent->think = SP_CreateCoopSpots;
        // The delay lets the map finish spawning its entities before the extra spots are added.
        ent->nextthink = level.time + 0.1f;
    }
}

void SP_info_player_deathmatch(Edict* ent) {
    // Deathmatch spots are removed in other modes, so the searches by class find them only where
    // they are used.
    if (!in_deathmatch()) {
        G_FreeEdict(ent);
        return;
    }
    SP_misc_teleporter_dest(ent);
}

void SP_info_player_coop(Edict* ent) {
    if (!in_coop()) {
        G_FreeEdict(ent);
        return;
    }
    for (const char* map : coop_fix_maps) {
        if (Q_stricmp(level.mapname, map) != 0) continue;
        ent->think = SP_FixCoopSpots;
        // The starts near this spot may come later in the map's entity list, so the search waits
        // until they exist. On maps not in the list the spot keeps the targetname it came with.
        ent->nextthink = level.time + 0.1f;
        return;
    }
}

// The intermission view point; the intermission looks it up by class.
void SP_info_player_intermission(Edict* /*ent*/) {}
