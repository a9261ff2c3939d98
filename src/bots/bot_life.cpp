// A bot's life: added by the server operator into a free client slot, put
// into the world like a player, dying and respawning, and removed again.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "log/log.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"

int numbots;

namespace {

constexpr float bot_fov = 90;
constexpr float bot_respawn_delay = 1.5f;
constexpr int respawn_pause_time = 14;
constexpr int max_team_number = 99;
constexpr int default_skill = 3;
// The netname holds 15 characters; a longer name could never be matched by
// "killbot".
constexpr int bot_name_length = 15;

// Client slots (entity numbers) that a bot holds. The host does not know
// about bots, so a slot whose record reads "connected" but whose entity is not
// in use may be a person between connecting and beginning: only slots held
// here are a bot's to take again.
bool slot_held_by_bot[max_player_list + 1];

bool in_deathmatch() { return deathmatch && deathmatch->value != 0; }
bool in_ctf() { return ctf && ctf->value != 0; }

bool is_bot(const Edict* ent) { return ent->classname && std::strcmp(ent->classname, "bot") == 0; }

int client_slots() { return game.maxclients < max_player_list ? game.maxclients : max_player_list; }


// A command word as an integer; out-of-range numbers saturate.
int word_as_int(int n) {
    const char* text = gi.argv(n);
    if (!text) return 0;
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

// A slot no one else holds: its entity is not in use and its record belongs to
// no person still joining.
bool slot_is_free(int n) {
    Edict* ent = g_edicts + n;
    if (ent->inuse) return false;
    return !game.clients[n - 1].pers.connected || slot_held_by_bot[n];
}

void send_login_flash(Edict* ent) {
    gi.write_byte(msg_muzzle_flash);
    gi.write_short(edict_index(ent));
    gi.write_byte(flash_login);
    gi.multicast(&ent->origin, dest_visible);
}

void join_team(Edict* bot, int team) {
    Client* client = bot->client;
    if (in_ctf()) {
        int side = team;
        if (side != CTF_TEAM1 && side != CTF_TEAM2) side = numblue < numred ? CTF_TEAM2 : CTF_TEAM1;
        CTFBotJoinTeam(bot, side);
        return;
    }
    if (team == 0) {
        client->resp.team_number = 0;
    } else if (team >= 1 && team <= max_team_number) {
        client->resp.team_number = team;
        bprintf2(print_high, "%s has joined team %d!\n", client->pers.netname, team);
    } else {
        client->resp.team_number = 0;
        bprintf2(print_high, "Invalid team number! %s has joined NO team!\n", client->pers.netname);
    }
}

// Rotates the standing death animations of bots.
int death_animation_counter;

void free_marker(Edict*& marker) {
    if (marker && marker->inuse) G_FreeEdict(marker);
    marker = nullptr;
}

// Text a userinfo can hold and every console and client can show.
bool bot_text_is_plain(const char* text) {
    if (!text) return false;
    for (const char* c = text; *c; ++c) {
        unsigned char u = static_cast<unsigned char>(*c);
        if (u < 32 || u > 126 || *c == '\\' || *c == '"' || *c == ';') return false;
    }
    return true;
}

// The part of the skin after its "/", or the whole skin.
void bot_name_from_skin(const char* skin, char* name, int size) {
    const char* slash = std::strchr(skin, '/');
    Q_strncpyz(name, slash ? slash + 1 : skin, size);
}

// Connects and spawns one bot; false only when no slot is free.
bool bot_create(int skill, int team, const char* name, const char* skin);

}  // namespace

// ==== skins ====

const char* Get_RandomBotSkin() {
    static const char* const skins[] = {
        "male/cipher",    "male/claymore",  "male/flak",      "male/grunt",     "male/howitzer",  "male/major",
        "male/nightops",  "male/pointman",  "male/psycho",    "male/rampage",   "male/razor",     "male/recon",
        "male/scout",     "male/sniper",    "male/viper",     "female/athena",  "female/brianna", "female/cobalt",
        "female/ensign",  "female/jezebel", "female/jungle",  "female/lotus",   "female/stiletto", "female/venus",
        "female/voodoo",  "cyborg/oni911",  "cyborg/ps9000",  "cyborg/tyr574",
    };
    constexpr int count = int(sizeof skins / sizeof skins[0]);
    int index = int(random_unit() * float(count));
    if (index > count - 1) index = 5;
    return skins[index];
}

// ==== adding and removing ====

void Svcmd_addbots_f() {
    int count = word_as_int(2);
    int skill = word_as_int(3);
    if (skill == 0) skill = default_skill;
    int team = word_as_int(4);
    char given_name[64];
    Q_strncpyz(given_name, gi.argv(5) ? gi.argv(5) : "", sizeof given_name);
    const char* given_skin = gi.argv(6) ? gi.argv(6) : "";

    if (count <= 0) return;
    if (!bot_text_is_plain(given_name) || !bot_text_is_plain(given_skin)) {
        gi.debug_printf("%s", "Bot names and skins may hold only printable characters other than \\ \" and ;\n");
        return;
    }
    if (std::strlen(given_skin) >= MAX_INFO_KEY) {
        gi.debug_printf("%s", "Bot skins must be shorter than 64 characters\n");
        return;
    }

    for (int i = 0; i < count; ++i) {
        if (numbots >= max_bots) {
            gi.client_printf(nullptr, print_high, "%s", "You can't spawn more than 10 Tessik-Bots!\n");
            return;
        }
        const char* skin = given_skin[0] ? given_skin : Get_RandomBotSkin();
        char name[bot_name_length + 1];
        bool named = count == 1 && given_name[0] && std::strcmp(given_name, " ") != 0;
        if (named)
            Q_strncpyz(name, given_name, sizeof name);
        else
            bot_name_from_skin(skin, name, sizeof name);
        if (!name[0]) {
            gi.debug_printf("%s", "A bot needs a name: give one or a skin with a name after its \"/\"\n");
            return;
        }
        // A full server takes no more bots: stop at the first refusal.
        if (!bot_create(skill, team, name, skin)) return;
    }
}

void Svcmd_killbot_f(const char* name) {
    if (!name) name = "";
    bool all = Q_stricmp(name, "all") == 0;
    // By slot, not through the player list: each disconnection shortens it.
    for (int n = 1; n <= client_slots(); ++n) {
        Edict* ent = g_edicts + n;
        if (!ent->inuse || !ent->client || !is_bot(ent)) continue;
        if (!all && Q_stricmp(ent->client->pers.netname, name) != 0) continue;
        ClientDisconnect(ent);
        slot_held_by_bot[n] = false;
        if (numbots > 0) --numbots;
    }
}

void bots_forget_last_level() {
    for (int n = 1; n <= client_slots(); ++n) {
        if (!slot_held_by_bot[n]) continue;
        slot_held_by_bot[n] = false;
        // The entity went with the level; the record must not read as a
        // connected client nor keep the bot's name on the clients' screens.
        game.clients[n - 1].pers.connected = 0;
        gi.configstring(slot_player_skins + n - 1, "");
    }
    numbots = 0;
}

// ==== creating and spawning ====

namespace {

bool bot_create(int skill, int team, const char* name, const char* skin) {
    if (!name) name = "";
    if (!skin) skin = "";
    Edict* bot = nullptr;
    for (int n = client_slots(); n >= 1; --n) {
        if (slot_is_free(n)) {
            bot = g_edicts + n;
            break;
        }
    }
    if (!bot) {
        bprintf2(print_high, "%s cant connect, server is full!\n", name);
        return false;
    }

    // Each pair set on its own, so a name cannot carry keys of its own.
    char userinfo[MAX_INFO_STRING] = "";
    Info_SetValueForKey(userinfo, "name", name);
    Info_SetValueForKey(userinfo, "skin", skin);
    Info_SetValueForKey(userinfo, "hand", "2");
    if (std::strcmp(Info_ValueForKey(userinfo, "name"), name) != 0 ||
        std::strcmp(Info_ValueForKey(userinfo, "skin"), skin) != 0) {
        gi.debug_printf("Bot %s was not added: its name or skin cannot be stored\n", name);
        return true;
    }
    if (!ClientAdmit(bot, userinfo)) {
        gi.debug_printf("Bot %s was not admitted\n", name);
        return true;
    }
    int n = edict_index(bot);
    slot_held_by_bot[n] = true;

    G_InitEdict(bot);
    bot->classname = const_cast<char*>("bot");
    InitClientResp(bot->client);
    Bot_Spawn(bot);

    Client* client = bot->client;
    client->bot_skill = skill < 1 ? 1 : skill > 5 ? 5 : skill;

    send_login_flash(bot);
    bprintf2(print_high, "%s entered the game\n", client->pers.netname);
    ClientEndServerFrame(bot);

    AddToPlayerList(bot);
    ++numbots;
    join_team(bot, team);
    return true;
}

}  // namespace

void Bot_Create(int skill, int team, const char* name, const char* skin) { bot_create(skill, team, name, skin); }

void Bot_Spawn(Edict* bot) {
    if (!in_deathmatch()) {
        gi.debug_printf("%s", "Must be in Deathmatch to spawn as Bot!\n");
        return;
    }
    vec3 spawn_origin, spawn_angles;
    SelectSpawnPoint(bot, spawn_origin, spawn_angles);

    int index = edict_index(bot) - 1;
    Client* client = game.clients + index;

    // Every life starts with the start inventory, shaped by the userinfo.
    ClientRespawnData resp = client->resp;
    char userinfo[sizeof client->pers.userinfo];
    std::memcpy(userinfo, client->pers.userinfo, sizeof userinfo);
    InitClientPersistant(client);
    ClientUserinfoChanged(bot, userinfo);

    // The skill belongs to the bot, not to one life.
    int skill = client->bot_skill;
    static_cast<PlayerState&>(*client) = PlayerState{};
    clear_client_per_life(client);
    if (client->pers.saved_health <= 0) InitClientPersistant(client);
    client->resp = resp;
    client->bot_skill = skill;

    SetUpSpawnedBody(bot, client, index, spawn_origin, spawn_angles,
                     {MOVETYPE_THINK, "bot", bot_pain, bot_die, bot_fov});
    bot->think = Bot_Think;
    bot->nextthink = level.time + 0.1f;
    bot->enemy = nullptr;
    bot->goalentity = nullptr;
    bot->movetarget = nullptr;

    // Goals, detours and routes start empty.
    client->bot_goal = nullptr;
    client->bot_close_item = nullptr;
    client->bot_seen_item = nullptr;
    client->route_pos = -1;
    client->route_time = 0;
    for (int32_t& node : client->route) node = -1;
    client->bot_respawn_time = 0;
    client->bot_weapon_ready_time = 0;
    client->bot_jump_time = 0;
    client->bot_goal_time = 0;
    client->grenades_on = 1;
    client->bot_strafe_dir = (std::rand() & 0x7fff) > 16383.5 ? 1 : 0;
    client->bot_turn_dir = (std::rand() & 0x7fff) > 16383.5 ? 1 : 0;
    client->bot_strafe_time = level.time + 1;
    client->bot_turn_time = level.time + 1;

    // Off the world while the spot is cleared, or the bot would telefrag itself.
    gi.unlinkentity(bot);
    KillBox(bot);
    gi.linkentity(bot);

    client->newweapon = client->pers.weapon;
    ChangeWeapon(bot);
}

void Bot_Respawn(Edict* bot) {
    CopyToBodyQue(bot);
    Bot_Spawn(bot);
    bot->event = event_teleport;
    bot->client->pm_flags = moveflag_teleport_pause;
    bot->client->pm_time = respawn_pause_time;
}

// ==== dying ====

void bot_die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point) {
    (void)point;
    Client* client = self->client;
    bool was_alive = self->deadflag == DEAD_NO;

    player_die_corpse(self);

    if (was_alive) {
        client->fakedeath_on = 0;
        client->respawn_time = level.time + 1;
        client->pm_type = move_dead;
        ClientObituary(self, inflictor, attacker);
        sl_WriteStdLogDeath(&gi, level, self, inflictor, attacker);
        CTFFragBonuses(self, inflictor, attacker);
        TossClientWeapon(self);
        CTFDeadDropFlag(self);
        CTFDeadDropTech(self);
    }

    player_die_body(self, damage, was_alive, death_animation_counter);

    client->flashlight_on = 0;
    free_marker(client->flashlight);
    free_marker(client->teleporter_marker);

    self->svflags |= SVF_DEADMONSTER;
    self->effects = 0;
    client->bot_respawn_time = level.time + bot_respawn_delay;

    gi.linkentity(self);
}
