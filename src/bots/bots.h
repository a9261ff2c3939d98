// Bots: computer-controlled players in ordinary client slots, and the
// navigation node graph they walk, built while people play and stored per map.
#pragma once

#include "core/records.h"

struct ItemDef;

// ==== lifecycle, skins and chat ====
constexpr int max_bots = 10;
extern int numbots;
constexpr int chat_sections = 4;
constexpr int chat_lines_per_section = 64;
constexpr int chat_line_size = 256;
extern char* chat_text[chat_sections][chat_lines_per_section];
extern int chat_linecount[chat_sections];  // per section, the index of its last line

void Svcmd_addbots_f();
void Svcmd_killbot_f(const char* name);
void Bot_Create(int skill, int team, const char* name, const char* skin);
void Bot_Spawn(Edict* bot);
void Bot_Respawn(Edict* bot);
void bot_die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point);
const char* Get_RandomBotSkin();
// At a level start: the bots went with the old level's entities, so their
// slots are free again and none is counted.
void bots_forget_last_level();
void Load_BotChat();
void Bot_Say(Edict* speaker, bool team_only, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Bot_Wave(Edict* bot, int gesture, float seconds);

// ==== think loop and movement ====
void Bot_Think(Edict* bot);
void Bot_Move(Edict* bot, UserCmd* cmd);
void Bot_Jump(Edict* bot, UserCmd* cmd);
void Bot_Strafe(Edict* bot, UserCmd* cmd, int side, short speed, vec3 angles);
bool SaveMoveDir(Edict* bot, short forward, short side, vec3 angles);
bool CheckFall(Edict* bot, short forward, short side, vec3 angles);
bool Node_FallMove(Edict* bot, short forward, short side, vec3 angles);
bool Node_LavaMove(Edict* bot, short forward, short side, vec3 angles);
bool Bot_CanReachSpotDirectly(Edict* bot, vec3 point);
bool Bot_StandingUnderPlat(Edict* bot);
bool Riding_Plat(Edict* bot);

// ==== combat ====
void Bot_FindEnemy(Edict* bot);
bool Bot_CanHearClient(Edict* bot, Edict* other);
void Bot_Aim(Edict* bot, vec3 point, vec3& angles);
void Bot_Attack(Edict* bot, UserCmd* cmd, vec3& angles, vec3 point);
float Bot_Fire_Freq(Edict* bot);
void Bot_BestCloseWeapon(Edict* bot);
void Bot_BestMidWeapon(Edict* bot);
void Bot_BestFarWeapon(Edict* bot);
void bot_pain(Edict* self, Edict* other, float kick, int damage);

// ==== goals and item lists ====
// Item entities threaded through item_list_next; emptied at every level start.
extern Edict* weapon_list;
extern Edict* health_list;
extern Edict* ammo_list;
extern Edict* powerup_list;
void AddItemToList(Edict* ent);
void RemoveFromList(Edict* ent);
Edict* Bot_FindBestItem(Edict* bot);
Edict* Bot_FindBestWeapon(Edict* bot);
Edict* Bot_FindBestHealth(Edict* bot);
Edict* Bot_FindBestPowerup(Edict* bot);
Edict* Bot_FindBestAmmo(Edict* bot);
Edict* Bot_FindCloseItem(Edict* bot);
Edict* Bot_FindItem(Edict* bot);
bool Bot_ValidCloseItem(Edict* bot);
bool Bot_CanPickupItem(Edict* bot, Edict* item);
bool Bot_CanPickupAmmo(Edict* bot, Edict* item);
bool Bot_CanPickupArmor(Edict* bot, Edict* item);

// ==== navigation graph ====
constexpr int max_nodes = 512;
constexpr int max_route = 100;
constexpr double no_link = 65535.0;

enum NodeKind : int32_t {
    NODE_NORMAL = 0,
    NODE_PLAT = 1,
    NODE_BUTTON = 2,
    NODE_TELEPORT = 3,
    NODE_TRAIN = 4,
    NODE_REDBASE = 5,
    NODE_BLUEBASE = 6,
    NODE_LADDER = 7,
    NODE_INAIR = 8,
};

struct PathNode {
    vec3 origin;
    int32_t kind;
    int32_t crouch;
    double links[max_nodes];  // cost to each node; no_link when none
};

extern PathNode nodes[max_nodes];
extern int numnodes;  // index of the last node placed, -1 when empty
extern int path_buffer[max_route];
extern int first_pathnode;
extern int red_base;
extern int blue_base;

void Bot_InitNodes();
// Code that writes the node tables directly (not through the operations
// here) calls this afterwards, so the search and lookup views are rebuilt.
void Bot_NodesChanged();
void Bot_PlaceNode(vec3 position, int kind, int crouch);
void Bot_CalcNode(Edict* ent, int n);
bool visible2(vec3 p1, vec3 p2);
bool visible_node(vec3 p1, vec3 p2);
bool Bot_FindNode(Edict* ent, int kind, float radius);
int Bot_FindNodeAtEnt(vec3 position);
bool Bot_ShortestPath(int start, int goal);
bool Bot_FindPath(Edict* bot, vec3 target, vec3 from);
bool Bot_CalcPath(Edict* bot, vec3 target, vec3 from);
int RecalculateCurrentNode(Edict* bot);
void Bot_NodeGenerationStep(Edict* player);
void Bot_PlaceNodeHere(Edict* player);
void Bot_PlacePlatNodes(Edict* player, Edict* plat);
void Bot_PlaceTeleporterNodes(Edict* player, Edict* teleporter, Edict* destination);
void Bot_PlaceFlagBaseNode(Edict* flag);
void NodeCheck(Edict* ent);

// ==== node table file ====
bool Bot_SaveNodes();
bool Bot_LoadNodes();

// ==== node graph built from the level ====
// Adds nodes on the walkable places of the level, from its spawn points, a
// lattice `spacing` units apart (0: the default 96, widened when the table
// would overflow), placed and linked as walking players' nodes are. Returns
// the number of nodes added.
int Bot_BuildNodes(int spacing);
// Level start, at world spawn: the graph is emptied and the map's node table
// loaded. After the entities spawn: with "autonodes" on, a map that had no
// table gets one built.
void Bot_LevelStartNodes();
void Bot_LevelNodesAfterSpawn();
// Server command "buildnodes [spacing]": a new graph for the current map,
// saved as its node table.
void Svcmd_buildnodes_f();

// The route the bots' search gives between two points: the node nearest each
// point (in sight, within 180 units), and the nodes of the route from the
// start's node to the goal's node, start first, at most max_route of them
// (the ones nearest the goal when longer). Returns the number written, 0 when
// either point has no node or there is no route. Leaves the search buffers
// as Bot_FindPath does.
int Bot_RouteBetween(vec3 from, vec3 to, int* route_out, int capacity);
