// Least bodies of the bots operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments:
//
//   Svcmd_addbots_f: nothing
//   Svcmd_killbot_f: nothing
//   Bot_Create: nothing
//   Bot_Spawn: nothing
//   Bot_Respawn: nothing
//   bot_die: nothing
//   Get_RandomBotSkin: return "";
//   Load_BotChat: nothing
//   Bot_Say: nothing
//   Bot_Wave: nothing
//   Bot_Think: nothing
//   Bot_Move: nothing
//   Bot_Jump: nothing
//   Bot_Strafe: nothing
//   SaveMoveDir: return false;
//   CheckFall: return false;
//   Node_FallMove: return false;
//   Node_LavaMove: return false;
//   Bot_CanReachSpotDirectly: return false;
//   Bot_StandingUnderPlat: return false;
//   Riding_Plat: return false;
//   Bot_FindEnemy: nothing
//   Bot_CanHearClient: return false;
//   Bot_Aim: nothing
//   Bot_Attack: nothing
//   Bot_Fire_Freq: return 0;
//   Bot_BestCloseWeapon: nothing
//   Bot_BestMidWeapon: nothing
//   Bot_BestFarWeapon: nothing
//   bot_pain: nothing
//   AddItemToList: nothing
//   RemoveFromList: nothing
//   Bot_FindBestItem: return nullptr;
//   Bot_FindBestWeapon: return nullptr;
//   Bot_FindBestHealth: return nullptr;
//   Bot_FindBestPowerup: return nullptr;
//   Bot_FindBestAmmo: return nullptr;
//   Bot_FindCloseItem: return nullptr;
//   Bot_FindItem: return nullptr;
//   Bot_ValidCloseItem: return false;
//   Bot_CanPickupItem: return false;
//   Bot_CanPickupAmmo: return false;
//   Bot_CanPickupArmor: return false;
//   Bot_InitNodes: nothing
//   Bot_PlaceNode: nothing
//   Bot_CalcNode: nothing
//   visible2: return false;
//   visible_node: return false;
//   Bot_FindNode: return false;
//   Bot_FindNodeAtEnt: return -1;
//   Bot_ShortestPath: return false;
//   Bot_FindPath: return false;
//   Bot_CalcPath: return false;
//   RecalculateCurrentNode: return -1;
//   Bot_NodeGenerationStep: nothing
//   Bot_PlaceNodeHere: nothing
//   Bot_PlacePlatNodes: nothing
//   Bot_PlaceTeleporterNodes: nothing
//   Bot_PlaceFlagBaseNode: nothing
//   NodeCheck: nothing
//   Bot_SaveNodes: return false;
//   Bot_LoadNodes: return false;
#include "bots/bots.h"

#include "core/core.h"

int numbots;
char* chat_text[chat_sections][chat_lines_per_section];
int chat_linecount[chat_sections];
Edict* weapon_list;
Edict* health_list;
Edict* ammo_list;
Edict* powerup_list;
PathNode nodes[max_nodes];
int numnodes = -1;
PathSearchEntry nodeinfo[max_nodes];
int path_buffer[max_route];
int first_pathnode;
int red_base = -1;
int blue_base = -1;

#pragma GCC diagnostic ignored "-Wunused-parameter"

void Svcmd_addbots_f() {}
void Svcmd_killbot_f(const char* name) {}
void Bot_Create(int skill, int team, const char* name, const char* skin) {}
void Bot_Spawn(Edict* bot) {}
void Bot_Respawn(Edict* bot) {}
void bot_die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point) {}
const char* Get_RandomBotSkin() { return ""; }
void Load_BotChat() {}
void Bot_Say(Edict* speaker, bool team_only, const char* fmt, ...) {}
void Bot_Wave(Edict* bot, int gesture, float seconds) {}
void Bot_Think(Edict* bot) {}
void Bot_Move(Edict* bot, UserCmd* cmd) {}
void Bot_Jump(Edict* bot, UserCmd* cmd) {}
void Bot_Strafe(Edict* bot, UserCmd* cmd, int side, short speed, vec3 angles) {}
bool SaveMoveDir(Edict* bot, short forward, short side, vec3 angles) { return false; }
bool CheckFall(Edict* bot, short forward, short side, vec3 angles) { return false; }
bool Node_FallMove(Edict* bot, short forward, short side, vec3 angles) { return false; }
bool Node_LavaMove(Edict* bot, short forward, short side, vec3 angles) { return false; }
bool Bot_CanReachSpotDirectly(Edict* bot, vec3 point) { return false; }
bool Bot_StandingUnderPlat(Edict* bot) { return false; }
bool Riding_Plat(Edict* bot) { return false; }
void Bot_FindEnemy(Edict* bot) {}
bool Bot_CanHearClient(Edict* bot, Edict* other) { return false; }
void Bot_Aim(Edict* bot, vec3 point, vec3& angles) {}
void Bot_Attack(Edict* bot, UserCmd* cmd, vec3& angles, vec3 point) {}
float Bot_Fire_Freq(Edict* bot) { return 0; }
void Bot_BestCloseWeapon(Edict* bot) {}
void Bot_BestMidWeapon(Edict* bot) {}
void Bot_BestFarWeapon(Edict* bot) {}
void bot_pain(Edict* self, Edict* other, float kick, int damage) {}
void AddItemToList(Edict* ent) {}
void RemoveFromList(Edict* ent) {}
Edict* Bot_FindBestItem(Edict* bot) { return nullptr; }
Edict* Bot_FindBestWeapon(Edict* bot) { return nullptr; }
Edict* Bot_FindBestHealth(Edict* bot) { return nullptr; }
Edict* Bot_FindBestPowerup(Edict* bot) { return nullptr; }
Edict* Bot_FindBestAmmo(Edict* bot) { return nullptr; }
Edict* Bot_FindCloseItem(Edict* bot) { return nullptr; }
Edict* Bot_FindItem(Edict* bot) { return nullptr; }
bool Bot_ValidCloseItem(Edict* bot) { return false; }
bool Bot_CanPickupItem(Edict* bot, Edict* item) { return false; }
bool Bot_CanPickupAmmo(Edict* bot, Edict* item) { return false; }
bool Bot_CanPickupArmor(Edict* bot, Edict* item) { return false; }
void Bot_InitNodes() {}
void Bot_PlaceNode(vec3 position, int kind, int crouch) {}
void Bot_CalcNode(Edict* ent, int n) {}
bool visible2(vec3 p1, vec3 p2) { return false; }
bool visible_node(vec3 p1, vec3 p2) { return false; }
bool Bot_FindNode(Edict* ent, int kind, float radius) { return false; }
int Bot_FindNodeAtEnt(vec3 position) { return -1; }
bool Bot_ShortestPath(int start, int goal) { return false; }
bool Bot_FindPath(Edict* bot, vec3 target, vec3 from) { return false; }
bool Bot_CalcPath(Edict* bot, vec3 target, vec3 from) { return false; }
int RecalculateCurrentNode(Edict* bot) { return -1; }
void Bot_NodeGenerationStep(Edict* player) {}
void Bot_PlaceNodeHere(Edict* player) {}
void Bot_PlacePlatNodes(Edict* player, Edict* plat) {}
void Bot_PlaceTeleporterNodes(Edict* player, Edict* teleporter, Edict* destination) {}
void Bot_PlaceFlagBaseNode(Edict* flag) {}
void NodeCheck(Edict* ent) {}
bool Bot_SaveNodes() { return false; }
bool Bot_LoadNodes() { return false; }
