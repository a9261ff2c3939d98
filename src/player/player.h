// Players: connection and spawning, the per-command think, death and
// obituaries, view effects, the HUD, scoreboard, intermission and menus, and
// the client command set.
#pragma once

#include <vector>

#include "core/records.h"

// ==== shared player state ====

// Every player and bot that has begun, in the order in which they began.
constexpr int max_player_list = 256;
extern Edict* players[max_player_list];
extern int numplayers;
// Lists a player that begins (dropping an earlier entry of it and entries of
// slots no longer in use); false when the list is full.
bool AddToPlayerList(Edict* ent);
// Later entries move up one place; an entity not listed leaves it unchanged.
void RemoveFromPlayerList(Edict* ent);

// Animation priorities of the body.
enum AnimPriority : int32_t {
    ANIM_REVERSE = -1,
    ANIM_BASIC = 0,
    ANIM_WAVE = 1,
    ANIM_JUMP = 2,
    ANIM_PAIN = 3,
    ANIM_ATTACK = 4,
    ANIM_DEATH = 5,
};

// ==== connection and spawning ====
bool ClientConnect(Edict* ent, char* userinfo);
// Admission for clients the module creates itself (bots): everything
// ClientConnect does after the join password. The userinfo may be the
// record's own.
bool ClientAdmit(Edict* ent, const char* userinfo);
void ClientUserinfoChanged(Edict* ent, char* userinfo);
void ClientBegin(Edict* ent);
void ClientBeginDeathmatch(Edict* ent);
void ClientDisconnect(Edict* ent);
void PutClientInServer(Edict* ent);
// What a spawning body of each kind (person, bot) is made of.
struct SpawnedBodyKind {
    int movetype;
    const char* classname;
    void (*pain)(Edict* self, Edict* other, float kick, int damage);
    void (*die)(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point);
    float fov;
};
// Gives a client's entity its fresh body at the spawn spot (shared by people
// and bots); the caller has already made the client's per-life part.
void SetUpSpawnedBody(Edict* ent, Client* client, int index, const vec3& spawn_origin, const vec3& spawn_angles,
                      const SpawnedBodyKind& kind);
void respawn(Edict* ent);
void InitClientPersistant(Client* client);
void InitClientResp(Client* client);
void SaveClientData();
void FetchClientEntData(Edict* ent);
// Picks where a player enters the world.
void SelectSpawnPoint(Edict* ent, vec3& origin, vec3& angles);
// Spawn spot choices shared with the team rules.
Edict* SelectRandomDeathmatchSpawnPoint();
Edict* SelectFarthestDeathmatchSpawnPoint();
float PlayersRangeFromSpot(Edict* spot);
void InitBodyQue();
void CopyToBodyQue(Edict* ent);
bool IsFemale(Edict* ent);
void SP_info_player_start(Edict* ent);
void SP_info_player_deathmatch(Edict* ent);
void SP_info_player_coop(Edict* ent);
void SP_info_player_intermission(Edict* ent);

// ==== per-command think ====
void ClientThink(Edict* ent, UserCmd* cmd);
void ClientBeginServerFrame(Edict* ent);
// The entity being moved by the host's player movement.
extern Edict* pm_passent;
TraceResult PM_trace(const vec3* start, const vec3* mins, const vec3* maxs, const vec3* end);
void player_pain(Edict* self, Edict* other, float kick, int damage);
// A position or speed in the eighths of the movement state, saturated to 16 bits.
int16_t to_eighths(float units);

// ==== death and obituaries ====
void player_die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point);
// The corpse's entity state at death, shared with bots.
void player_die_corpse(Edict* self);
// The body part of a corpse that a faked death shares.
void fallen_body(Edict* self);
// The body of a death shared with bots (powers, inventory, jetpack, gibs or
// animation, dead state); animation_turn rotates the three death animations.
void player_die_body(Edict* self, int damage, bool was_alive, int& animation_turn);
void ClientObituary(Edict* self, Edict* inflictor, Edict* attacker);
void LookAtKiller(Edict* self, Edict* inflictor, Edict* attacker);
void TossClientWeapon(Edict* self);

// ==== view effects and end of frame ====
void ClientEndServerFrame(Edict* ent);
// Adds a colour of the given strength to a screen blend.
void SV_AddBlend(float* blend, float r, float g, float b, float a);
float SV_CalcRoll(vec3 angles, vec3 velocity);

// ==== HUD, scoreboard, intermission, help and menus ====
extern const char dm_statusbar[];
void G_SetStats(Edict* ent);
// Writes the layout message (message code, then the layout text); the caller sends it.
void DeathmatchScoreboardMessage(Edict* ent, Edict* killer);
void DeathmatchScoreboard(Edict* ent);
void Cmd_Score_f(Edict* ent);
void Cmd_Help_f(Edict* ent);
void HelpComputer(Edict* ent);
void BeginIntermission(Edict* targ);
void MoveClientToIntermission(Edict* ent);
// Turns a spectator camera back into a player: keeps the name, skin and hand,
// reconnects the slot with a copy of its userinfo and begins it again.
void RevertCameraToPlayer(Edict* ent);

// Status bar values filled every frame (the team values follow from 15 on).
enum StatSlot : int32_t {
    stat_health_icon = 0,
    stat_health = 1,
    stat_ammo_icon = 2,
    stat_ammo = 3,
    stat_armor_icon = 4,
    stat_armor = 5,
    stat_selected_icon = 6,
    stat_pickup_icon = 7,
    stat_pickup_string = 8,
    stat_timer_icon = 9,
    stat_timer = 10,
    stat_help_icon = 11,
    stat_selected_item = 12,
    stat_layouts = 13,
    stat_frags = 14,
};

// A layout program being built. Every layout sent to a client (scoreboards,
// help, menus, the scanner) is built in one: an addition that does not fit
// within the given limit is refused whole and leaves the text unchanged.
constexpr int layout_capacity = 1400;                  // bytes, the closing NUL included
constexpr int layout_max_length = layout_capacity - 1;  // characters
struct LayoutText {
    char text[layout_capacity];
    int length;
};
void Layout_Clear(LayoutText* layout);
// Appends the formatted piece when the text then has at most `limit` characters.
bool Layout_Append(LayoutText* layout, int limit, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Appends `statement "text" `; double quotes inside the text are dropped so
// outside text cannot end the quoted string and add statements of its own.
bool Layout_AppendText(LayoutText* layout, int limit, const char* statement, const char* text);
// Takes up the length again after a routine wrote into `text` directly.
void Layout_Resync(LayoutText* layout);
// Writes the layout message (message code, then the text); the caller sends it.
void Layout_Write(const LayoutText* layout);

// Menu entries and an open menu.
enum PMenuAlign : int32_t { PMENU_ALIGN_LEFT = 0, PMENU_ALIGN_CENTER = 1, PMENU_ALIGN_RIGHT = 2 };
struct PMenuEntry {
    const char* text;  // a leading '*' highlights the text
    int32_t align;
    void* arg;
    void (*select)(Edict* ent, PMenuEntry* entry);  // null: cannot be selected
};
struct PMenuHandle {
    PMenuEntry* entries;
    int32_t cur;
    int32_t num;
};
void PMenu_Open(Edict* ent, PMenuEntry* entries, int cur, int num);
void PMenu_Close(Edict* ent);
void PMenu_Update(Edict* ent);
void PMenu_Next(Edict* ent);
void PMenu_Prev(Edict* ent);
void PMenu_Select(Edict* ent);

// ==== client commands ====
void ClientCommand(Edict* ent);
void ClientCommand2(Edict* ent);
// Every command word ClientCommand and ClientCommand2 dispatch, in table order.
std::vector<const char*> ClientCommandWords();
void Cmd_Say_f(Edict* ent, bool team, bool whole_line);
void Cmd_Players_f(Edict* ent);
void Cmd_Use_f(Edict* ent);
void Cmd_Drop_f(Edict* ent);
void Cmd_Give_f(Edict* ent);
void Cmd_God_f(Edict* ent);
void Cmd_Notarget_f(Edict* ent);
void Cmd_Noclip_f(Edict* ent);
void Cmd_Inven_f(Edict* ent);
void Cmd_InvUse_f(Edict* ent);
void Cmd_InvDrop_f(Edict* ent);
void Cmd_WeapPrev_f(Edict* ent);
void Cmd_WeapNext_f(Edict* ent);
void Cmd_WeapLast_f(Edict* ent);
void Cmd_Kill_f(Edict* ent);
void Cmd_PutAway_f(Edict* ent);
void Cmd_Wave_f(Edict* ent);
// Inventory selection among items whose flags meet the mask.
void SelectNextItem(Edict* ent, int itflags);
void SelectPrevItem(Edict* ent, int itflags);
void ValidateSelectedItem(Edict* ent);
