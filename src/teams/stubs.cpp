// Least bodies of the team and capture-the-flag operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments:
//
//   CTFAssignTeam: nothing
//   CTFAssignSkin: nothing
//   CTFStartClient: return false;
//   CTFJoinTeam: nothing
//   CTFBotJoinTeam: nothing
//   CTFTeam_f: nothing
//   SelectCTFSpawnPoint: a random deathmatch spot (no side spots yet), so a
//     map without player starts still runs when "ctf" is switched on
//   CTFFlagSetup: nothing
//   CTFFlagThink: nothing
//   CTFPickup_Flag: return false;
//   CTFDrop_Flag: nothing
//   CTFDeadDropFlag: nothing
//   CTFDropFlagThink: nothing
//   CTFDropFlagTouch: nothing
//   CTFResetFlag: nothing
//   CTFResetFlags: nothing
//   CTFEffects: nothing
//   CTFCheckHurtCarrier: nothing
//   CTFFragBonuses: nothing
//   loc_CanSee: return false;
//   CTFCalcScores: nothing
//   CTFCheckRules: return false;
//   SP_info_player_team1: nothing
//   SP_info_player_team2: nothing
//   SP_misc_ctf_banner: nothing
//   SP_misc_ctf_small_banner: nothing
//   SP_trigger_teleport: nothing
//   SP_info_teleport_destination: nothing
//   misc_ctf_banner_think: nothing
//   old_teleporter_touch: nothing
//   CTFSetupTechSpawn: nothing
//   SpawnTechs: nothing
//   SpawnTech: nothing
//   FindTechSpawn: return nullptr;
//   TechThink: nothing
//   CTFPickup_Tech: return false;
//   CTFDrop_Tech: nothing
//   CTFWhat_Tech: return nullptr;
//   CTFHasTech: nothing
//   CTFDeadDropTech: nothing
//   CTFRespawnTech: nothing
//   CTFApplyResistance: return dmg;
//   CTFApplyStrength: return dmg;
//   CTFApplyStrengthSound: return false;
//   CTFApplyHaste: return false;
//   CTFApplyRegeneration: nothing
//   CTFHasRegeneration: return false;
//   SetCTFStats: nothing
//   CTFScoreboardMessage: nothing
//   CTFSay_Team: nothing
//   CTFID_f: nothing
//   CTFOpenJoinMenu: nothing
//   CTFUpdateJoinMenu: return 0;
//   CTFJoinTeam1: nothing
//   CTFJoinTeam2: nothing
//   CTFChaseCam: nothing
//   CTFCredits: nothing
//   CTFReturnToMain: nothing
#include "teams/teams.h"

#include "core/core.h"
#include "items/items.h"
#include "player/player.h"

ConsoleVar* ctf;
ConsoleVar* ctf_forcejoin;
const ItemDef* flag1_item;
const ItemDef* flag2_item;
int numred;
int numblue;
CtfGame ctfgame;
const char* const tnames[num_techs + 1] = {"item_tech1", "item_tech2", "item_tech3", "item_tech4", nullptr};
int techspawn;
// The capture-the-flag status bar program; empty until the team displays are written.
const char ctf_statusbar[] = "";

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

int CTFOtherTeam(int team) {
    switch (team) {
        case CTF_TEAM1: return CTF_TEAM2;
        case CTF_TEAM2: return CTF_TEAM1;
        default: return -1;
    }
}

void CTFInit() {
    ctf = gi.cvar("ctf", "0", setting_server_info);
    ctf_forcejoin = gi.cvar("ctf_forcejoin", "", 0);
    if (!flag1_item) flag1_item = FindItemByClassname("item_flag_team1");
    if (!flag2_item) flag2_item = FindItemByClassname("item_flag_team2");
    ctfgame = CtfGame{};
    techspawn = 0;
}

#pragma GCC diagnostic ignored "-Wunused-parameter"

void CTFAssignTeam(Client* who) {}
void CTFAssignSkin(Edict* ent, const char* skin) {}
bool CTFStartClient(Edict* ent) { return false; }
void CTFJoinTeam(Edict* ent, int desired_team) {}
void CTFBotJoinTeam(Edict* ent, int desired_team) {}
void CTFTeam_f(Edict* ent) {}
Edict* SelectCTFSpawnPoint(Edict* ent) { return SelectRandomDeathmatchSpawnPoint(); }
void CTFFlagSetup(Edict* ent) {}
void CTFFlagThink(Edict* ent) {}
bool CTFPickup_Flag(Edict* ent, Edict* other) { return false; }
void CTFDrop_Flag(Edict* ent, const ItemDef* item) {}
void CTFDeadDropFlag(Edict* self) {}
void CTFDropFlagThink(Edict* ent) {}
void CTFDropFlagTouch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {}
void CTFResetFlag(int team) {}
void CTFResetFlags() {}
void CTFEffects(Edict* player) {}
void CTFCheckHurtCarrier(Edict* targ, Edict* attacker) {}
void CTFFragBonuses(Edict* targ, Edict* inflictor, Edict* attacker) {}
bool loc_CanSee(Edict* targ, Edict* inflictor) { return false; }
void CTFCalcScores() {}
bool CTFCheckRules() { return false; }
void SP_info_player_team1(Edict* ent) {}
void SP_info_player_team2(Edict* ent) {}
void SP_misc_ctf_banner(Edict* ent) {}
void SP_misc_ctf_small_banner(Edict* ent) {}
void SP_trigger_teleport(Edict* ent) {}
void SP_info_teleport_destination(Edict* ent) {}
void misc_ctf_banner_think(Edict* ent) {}
void old_teleporter_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {}
void CTFSetupTechSpawn() {}
void SpawnTechs(Edict* ent) {}
void SpawnTech(const ItemDef* item, Edict* spot) {}
Edict* FindTechSpawn() { return nullptr; }
void TechThink(Edict* tech) {}
bool CTFPickup_Tech(Edict* ent, Edict* other) { return false; }
void CTFDrop_Tech(Edict* ent, const ItemDef* item) {}
const ItemDef* CTFWhat_Tech(Edict* ent) { return nullptr; }
void CTFHasTech(Edict* who) {}
void CTFDeadDropTech(Edict* ent) {}
void CTFRespawnTech(Edict* ent) {}
int CTFApplyResistance(Edict* ent, int dmg) { return dmg; }
int CTFApplyStrength(Edict* ent, int dmg) { return dmg; }
bool CTFApplyStrengthSound(Edict* ent) { return false; }
bool CTFApplyHaste(Edict* ent) { return false; }
void CTFApplyRegeneration(Edict* ent) {}
bool CTFHasRegeneration(Edict* ent) { return false; }
void SetCTFStats(Edict* ent) {}
void CTFScoreboardMessage(Edict* ent, Edict* killer) {}
void CTFSay_Team(Edict* who, const char* msg) {}
void CTFID_f(Edict* ent) {}
void CTFOpenJoinMenu(Edict* ent) {}
int CTFUpdateJoinMenu(Edict* ent) { return 0; }
void CTFJoinTeam1(Edict* ent, PMenuEntry* entry) {}
void CTFJoinTeam2(Edict* ent, PMenuEntry* entry) {}
void CTFChaseCam(Edict* ent, PMenuEntry* entry) {}
void CTFCredits(Edict* ent, PMenuEntry* entry) {}
void CTFReturnToMain(Edict* ent, PMenuEntry* entry) {}
