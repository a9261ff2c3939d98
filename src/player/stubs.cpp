// Least bodies of the players operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments:
//
//   ClientConnect: return true;
//   ClientUserinfoChanged: nothing
//   ClientBegin: nothing
//   ClientBeginDeathmatch: nothing
//   ClientDisconnect: nothing
//   PutClientInServer: nothing
//   respawn: nothing
//   InitClientPersistant: nothing
//   InitClientResp: nothing
//   SaveClientData: nothing
//   FetchClientEntData: nothing
//   SelectSpawnPoint: nothing
//   SelectRandomDeathmatchSpawnPoint: return nullptr;
//   SelectFarthestDeathmatchSpawnPoint: return nullptr;
//   PlayersRangeFromSpot: return 0;
//   CopyToBodyQue: nothing
//   IsFemale: return false;
//   SP_info_player_start: nothing
//   SP_info_player_deathmatch: nothing
//   SP_info_player_coop: nothing
//   SP_info_player_intermission: nothing
//   ClientThink: nothing
//   ClientBeginServerFrame: nothing
//   PM_trace: return gi.trace(start, mins, maxs, end, pm_passent, pm_passent && pm_passent->health > 0 ? mask_player_solid : mask_dead_player_solid);
//   player_pain: nothing
//   player_die: nothing
//   ClientObituary: nothing
//   LookAtKiller: nothing
//   TossClientWeapon: nothing
//   ClientEndServerFrame: nothing
//   SV_AddBlend: nothing
//   SV_CalcRoll: return 0;
//   G_SetStats: nothing
//   DeathmatchScoreboardMessage: nothing
//   DeathmatchScoreboard: nothing
//   Cmd_Score_f: nothing
//   Cmd_Help_f: nothing
//   HelpComputer: nothing
//   BeginIntermission: records the intermission time and the next map, resets the
//     module counters (no view point, no scoreboard, no client moves yet)
//   MoveClientToIntermission: nothing
//   PMenu_Open: nothing
//   PMenu_Close: nothing
//   PMenu_Update: nothing
//   PMenu_Next: nothing
//   PMenu_Prev: nothing
//   PMenu_Select: nothing
//   ClientCommand: nothing
//   ClientCommand2: nothing
//   Cmd_Say_f: nothing
//   Cmd_Players_f: nothing
//   Cmd_Use_f: nothing
//   Cmd_Drop_f: nothing
//   Cmd_Give_f: nothing
//   Cmd_God_f: nothing
//   Cmd_Notarget_f: nothing
//   Cmd_Noclip_f: nothing
//   Cmd_Inven_f: nothing
//   Cmd_InvUse_f: nothing
//   Cmd_InvDrop_f: nothing
//   Cmd_WeapPrev_f: nothing
//   Cmd_WeapNext_f: nothing
//   Cmd_WeapLast_f: nothing
//   Cmd_Kill_f: nothing
//   Cmd_PutAway_f: nothing
//   Cmd_Wave_f: nothing
//   SelectNextItem: nothing
//   SelectPrevItem: nothing
//   ValidateSelectedItem: nothing
#include "player/player.h"

#include "bots/bots.h"
#include "core/core.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"

Edict* players[max_player_list];
int numplayers;
Edict* pm_passent;
// The deathmatch status bar program; empty until the HUD is written.
const char dm_statusbar[] = "";

#pragma GCC diagnostic ignored "-Wunused-parameter"

bool ClientConnect(Edict* ent, char* userinfo) { return true; }
void ClientUserinfoChanged(Edict* ent, char* userinfo) {}
void ClientBegin(Edict* ent) {}
void ClientBeginDeathmatch(Edict* ent) {}
void ClientDisconnect(Edict* ent) {}
void PutClientInServer(Edict* ent) {}
void respawn(Edict* ent) {}
void InitClientPersistant(Client* client) {}
void InitClientResp(Client* client) {}
void SaveClientData() {}
void FetchClientEntData(Edict* ent) {}
void SelectSpawnPoint(Edict* ent, vec3& origin, vec3& angles) {}
Edict* SelectRandomDeathmatchSpawnPoint() { return nullptr; }
Edict* SelectFarthestDeathmatchSpawnPoint() { return nullptr; }
float PlayersRangeFromSpot(Edict* spot) { return 0; }
// The corpse queue: 8 bodies in the slots right after the clients.
void InitBodyQue() {
    level.body_que = 0;
    for (int i = 0; i < 8; i++) {
        Edict* body = G_Spawn();
        body->classname = const_cast<char*>("bodyque");
    }
}
void CopyToBodyQue(Edict* ent) {}
bool IsFemale(Edict* ent) { return false; }
void SP_info_player_start(Edict* ent) {}
void SP_info_player_deathmatch(Edict* ent) {}
void SP_info_player_coop(Edict* ent) {}
void SP_info_player_intermission(Edict* ent) {}
void ClientThink(Edict* ent, UserCmd* cmd) {}
void ClientBeginServerFrame(Edict* ent) {}
TraceResult PM_trace(const vec3* start, const vec3* mins, const vec3* maxs, const vec3* end) { return gi.trace(start, mins, maxs, end, pm_passent, pm_passent && pm_passent->health > 0 ? mask_player_solid : mask_dead_player_solid); }
void player_pain(Edict* self, Edict* other, float kick, int damage) {}
void player_die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point) {}
void ClientObituary(Edict* self, Edict* inflictor, Edict* attacker) {}
void LookAtKiller(Edict* self, Edict* inflictor, Edict* attacker) {}
void TossClientWeapon(Edict* self) {}
void ClientEndServerFrame(Edict* ent) {}
void SV_AddBlend(float* blend, float r, float g, float b, float a) {}
float SV_CalcRoll(vec3 angles, vec3 velocity) { return 0; }
void G_SetStats(Edict* ent) {}
void DeathmatchScoreboardMessage(Edict* ent, Edict* killer) {}
void DeathmatchScoreboard(Edict* ent) {}
void Cmd_Score_f(Edict* ent) {}
void Cmd_Help_f(Edict* ent) {}
void HelpComputer(Edict* ent) {}
void BeginIntermission(Edict* targ) {
    if (level.intermissiontime != 0) return;
    level.intermissiontime = level.time;
    level.changemap = targ ? targ->map : nullptr;
    level.exitintermission = 0;
    numturrets = 0;
    vortexstate = 0;
    numplayers = 0;
    numred = 0;
    numblue = 0;
    numbots = 0;
    red_base = -1;
    blue_base = -1;
    vortex_pointer = nullptr;
}
void MoveClientToIntermission(Edict* ent) {}
void PMenu_Open(Edict* ent, PMenuEntry* entries, int cur, int num) {}
void PMenu_Close(Edict* ent) {}
void PMenu_Update(Edict* ent) {}
void PMenu_Next(Edict* ent) {}
void PMenu_Prev(Edict* ent) {}
void PMenu_Select(Edict* ent) {}
void ClientCommand(Edict* ent) {}
void ClientCommand2(Edict* ent) {}
void Cmd_Say_f(Edict* ent, bool team, bool whole_line) {}
void Cmd_Players_f(Edict* ent) {}
void Cmd_Use_f(Edict* ent) {}
void Cmd_Drop_f(Edict* ent) {}
void Cmd_Give_f(Edict* ent) {}
void Cmd_God_f(Edict* ent) {}
void Cmd_Notarget_f(Edict* ent) {}
void Cmd_Noclip_f(Edict* ent) {}
void Cmd_Inven_f(Edict* ent) {}
void Cmd_InvUse_f(Edict* ent) {}
void Cmd_InvDrop_f(Edict* ent) {}
void Cmd_WeapPrev_f(Edict* ent) {}
void Cmd_WeapNext_f(Edict* ent) {}
void Cmd_WeapLast_f(Edict* ent) {}
void Cmd_Kill_f(Edict* ent) {}
void Cmd_PutAway_f(Edict* ent) {}
void Cmd_Wave_f(Edict* ent) {}
void SelectNextItem(Edict* ent, int itflags) {}
void SelectPrevItem(Edict* ent, int itflags) {}
void ValidateSelectedItem(Edict* ent) {}
