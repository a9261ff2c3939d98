// Teams and capture the flag: numbered, skin and model teams, the two sides
// with flags, bonuses and captures, techs, and the team displays.
#pragma once

#include "core/records.h"

struct ItemDef;
struct PMenuEntry;

// ==== teams, flags and scoring ====
enum CtfTeam : int32_t { CTF_NOTEAM = 0, CTF_TEAM1 = 1, CTF_TEAM2 = 2 };

extern ConsoleVar* ctf;
extern ConsoleVar* ctf_forcejoin;
extern const ItemDef* flag1_item;
extern const ItemDef* flag2_item;
extern int numred;
extern int numblue;

struct CtfGame {
    int32_t team1_captures;
    int32_t team2_captures;
    int32_t team1_total;
    int32_t team2_total;
    float last_capture_time;
    int32_t last_capture_team;
};
extern CtfGame ctfgame;

void CTFInit();
// The team text of a player for skin and model teams (written into a static buffer).
const char* ClientTeam(Edict* ent);
bool OnSameTeam(Edict* ent1, Edict* ent2);
const char* CTFTeamName(int team);
const char* CTFOtherTeamName(int team);
int CTFOtherTeam(int team);
void CTFAssignTeam(Client* who);
void CTFAssignSkin(Edict* ent, const char* skin);
// True when the player is kept out of the game to choose a side.
bool CTFStartClient(Edict* ent);
void CTFJoinTeam(Edict* ent, int desired_team);
void CTFBotJoinTeam(Edict* ent, int desired_team);
void CTFTeam_f(Edict* ent);
Edict* SelectCTFSpawnPoint(Edict* ent);
void CTFFlagSetup(Edict* ent);
void CTFFlagThink(Edict* ent);
bool CTFPickup_Flag(Edict* ent, Edict* other);
void CTFDrop_Flag(Edict* ent, const ItemDef* item);
void CTFDeadDropFlag(Edict* self);
void CTFDropFlagThink(Edict* ent);
void CTFDropFlagTouch(Edict* ent, Edict* other, Plane* plane, Surface* surf);
void CTFResetFlag(int team);
void CTFResetFlags();
void CTFEffects(Edict* player);
void CTFCheckHurtCarrier(Edict* targ, Edict* attacker);
void CTFFragBonuses(Edict* targ, Edict* inflictor, Edict* attacker);
bool loc_CanSee(Edict* targ, Edict* inflictor);
void CTFCalcScores();
// True when the capture limit is reached.
bool CTFCheckRules();
void SP_info_player_team1(Edict* ent);
void SP_info_player_team2(Edict* ent);
void SP_misc_ctf_banner(Edict* ent);
void SP_misc_ctf_small_banner(Edict* ent);
void SP_trigger_teleport(Edict* ent);
void SP_info_teleport_destination(Edict* ent);
void misc_ctf_banner_think(Edict* ent);
void old_teleporter_touch(Edict* self, Edict* other, Plane* plane, Surface* surf);

// The first in-use entity of class "item_flag_team1" (side 1) or
// "item_flag_team2" (side 2), as G_Find gives it; null when there is none.
// The answer is kept: entities that become flags are noted, freed ones
// forgotten, and a new level forgets everything.
Edict* CTFFirstFlagEntity(int side);
void CTFNoteFlagEntity(Edict* ent);
void CTFFlagEntityFreed(Edict* ent);
void CTFForgetFlagEntities();

// ==== techs ====
constexpr int num_techs = 4;
extern const char* const tnames[num_techs + 1];  // ends with an empty entry
extern int techspawn;

void CTFSetupTechSpawn();
void SpawnTechs(Edict* ent);
void SpawnTech(const ItemDef* item, Edict* spot);
Edict* FindTechSpawn();
void TechThink(Edict* tech);
bool CTFPickup_Tech(Edict* ent, Edict* other);
void CTFDrop_Tech(Edict* ent, const ItemDef* item);
const ItemDef* CTFWhat_Tech(Edict* ent);
void CTFHasTech(Edict* who);
void CTFDeadDropTech(Edict* ent);
void CTFRespawnTech(Edict* ent);
int CTFApplyResistance(Edict* ent, int dmg);
int CTFApplyStrength(Edict* ent, int dmg);
bool CTFApplyStrengthSound(Edict* ent);
bool CTFApplyHaste(Edict* ent);
void CTFApplyRegeneration(Edict* ent);
bool CTFHasRegeneration(Edict* ent);

// ==== team scoreboard, join menu and team chat ====
extern const char ctf_statusbar[];
void SetCTFStats(Edict* ent);
void CTFForgetStatusPictures();  // a new level registers its pictures afresh
// Writes the layout message (message code, then the layout text); the caller sends it.
void CTFScoreboardMessage(Edict* ent, Edict* killer);
void CTFSay_Team(Edict* who, const char* msg);
void CTFID_f(Edict* ent);
void CTFOpenJoinMenu(Edict* ent);
int CTFUpdateJoinMenu(Edict* ent);
void CTFJoinTeam1(Edict* ent, PMenuEntry* entry);
void CTFJoinTeam2(Edict* ent, PMenuEntry* entry);
void CTFChaseCam(Edict* ent, PMenuEntry* entry);
void CTFCredits(Edict* ent, PMenuEntry* entry);
void CTFReturnToMain(Edict* ent, PMenuEntry* entry);
