// The records every subsystem shares: entities, players, the game and the
// level, the spawn-time map keys and the mover state. Only the heads of
// Edict (bytes 0-279) and Client (bytes 0-187) are read by the host; the
// rest is the module's own.
#pragma once

#include "core/engine.h"
#include "core/protocol.h"

struct ItemDef;
struct PMenuHandle;

// Movement kinds.
enum : int32_t {
    MOVETYPE_NONE = 0,
    MOVETYPE_NOCLIP = 1,
    MOVETYPE_PUSH = 2,
    MOVETYPE_STOP = 3,
    MOVETYPE_WALK = 4,
    MOVETYPE_STEP = 5,
    MOVETYPE_FLY = 6,
    MOVETYPE_TOSS = 7,
    MOVETYPE_FLYMISSILE = 8,
    MOVETYPE_BOUNCE = 9,
    MOVETYPE_RICOCHET = 10,
    MOVETYPE_THINK = 11,
};

// Solidity kinds.
enum : int32_t { SOLID_NOT = 0, SOLID_TRIGGER = 1, SOLID_BBOX = 2, SOLID_BSP = 3 };

enum : int32_t { DEAD_NO = 0, DEAD_DEAD = 2 };
enum : int32_t { DAMAGE_NO = 0, DAMAGE_YES = 1, DAMAGE_AIM = 2 };

// Entity flag bits.
constexpr int FL_FLY = 1;
constexpr int FL_SWIM = 2;
constexpr int FL_IMMUNE_LASER = 4;
constexpr int FL_INWATER = 8;
constexpr int FL_GODMODE = 16;
constexpr int FL_NOTARGET = 32;
constexpr int FL_PARTIALGROUND = 256;
constexpr int FL_TEAMSLAVE = 1024;
constexpr int FL_NO_KNOCKBACK = 2048;
constexpr int FL_POWER_ARMOR = 4096;
constexpr int FL_DECORATION = 0x8000;  // a gib or a shell casing: its slot may be taken back
constexpr int FL_RESPAWN = int(0x80000000u);

// Server flag bits.
constexpr int SVF_NOCLIENT = 1;
constexpr int SVF_DEADMONSTER = 2;
constexpr int SVF_MONSTER = 4;

// Shared spawn flag bits.
constexpr int SPAWNFLAG_NOT_EASY = 0x100;
constexpr int SPAWNFLAG_NOT_MEDIUM = 0x200;
constexpr int SPAWNFLAG_NOT_HARD = 0x400;
constexpr int SPAWNFLAG_NOT_DEATHMATCH = 0x800;
constexpr int SPAWNFLAG_NOT_COOP = 0x1000;
constexpr int DROPPED_ITEM = 0x10000;
constexpr int DROPPED_PLAYER_ITEM = 0x20000;
constexpr int ITEM_TARGETS_USED = 0x40000;

struct MoveInfo {
    vec3 start_origin;
    vec3 start_angles;
    vec3 end_origin;
    vec3 end_angles;
    int32_t sound_start;
    int32_t sound_middle;
    int32_t sound_end;
    float accel;
    float speed;
    float decel;
    float distance;
    float wait;
    int32_t state;
    vec3 dir;
    float current_speed;
    float move_speed;
    float next_speed;
    float remaining_distance;
    float decel_distance;
    void (*endfunc)(Edict* self);
};

// A reference kept across frames. A slot can be freed and reused by another
// entity between two frames, so the reference also holds the spawn serial
// of the entity it was taken from, and reads as null once the slot no
// longer holds that very entity (freed, or taken by another). Plain bytes,
// all zero for no reference: records holding it are cleared with memset.
// Packed to 12 bytes so that it fits the records' fixed sizes.
#pragma pack(push, 4)
struct KeptEdict {
    Edict* ent;
    uint32_t serial;  // the entity's spawn_serial when taken

    Edict* get() const;
    operator Edict*() const { return get(); }
    Edict* operator->() const { return get(); }
    KeptEdict& operator=(Edict* e);
    KeptEdict& operator=(std::nullptr_t) {
        ent = nullptr;
        serial = 0;
        return *this;
    }
    friend bool operator==(const KeptEdict& a, const Edict* b) { return a.get() == b; }
    friend bool operator==(const KeptEdict& a, Edict* b) { return a.get() == b; }
    friend bool operator==(const KeptEdict& a, const KeptEdict& b) { return a.get() == b.get(); }
    friend bool operator==(const KeptEdict& a, std::nullptr_t) { return a.get() == nullptr; }
};
#pragma pack(pop)
static_assert(sizeof(KeptEdict) == 12);

struct EdictFields : EdictShared {
    int32_t movetype;
    int32_t flags;

    char* model;
    float freetime;
    // Set afresh every time the slot is taken (G_InitEdict); 0 while free
    // and for the world.
    uint32_t spawn_serial;
    char* message;
    char* classname;
    int32_t spawnflags;
    float timestamp;
    float hook_length;
    // The serial of enemy when it was chosen, for holders that keep an enemy
    // that need not be a player across frames (turrets).
    uint32_t enemy_serial;

    char* target;
    char* targetname;
    char* killtarget;
    char* team;
    char* pathtarget;
    char* deathtarget;
    char* combattarget;
    Edict* target_ent;

    float speed, accel, decel;
    vec3 movedir;
    vec3 pos1, pos2;

    vec3 velocity;
    vec3 avelocity;
    int32_t mass;
    float air_finished;
    float gravity;

    Edict* goalentity;
    Edict* movetarget;
    float yaw_speed;
    float ideal_yaw;

    float nextthink;

    void (*prethink)(Edict* self);
    void (*think)(Edict* self);
    void (*blocked)(Edict* self, Edict* other);
    void (*touch)(Edict* self, Edict* other, Plane* plane, Surface* surf);
    void (*use)(Edict* self, Edict* other, Edict* activator);
    void (*pain)(Edict* self, Edict* other, float kick, int damage);
    void (*die)(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point);

    float touch_debounce_time;
    float pain_debounce_time;
    float damage_debounce_time;
    float fly_sound_debounce_time;
    float next_event_time;

    int32_t health;
    int32_t max_health;
    int32_t deadflag;
    float powerarmor_time;

    char* map;
    int32_t viewheight;
    int32_t takedamage;
    int32_t dmg;
    int32_t radius_dmg;
    float dmg_radius;
    int32_t sounds;
    int32_t count;
    int32_t noise_index;

    Edict* chain;
    Edict* enemy;
    Edict* item_list_next;
    Edict* activator;
    Edict* groundentity;
    int32_t groundentity_linkcount;
    KeptEdict partner;
    Edict* teamchain;
    Edict* teammaster;
    KeptEdict noise_entity;
    KeptEdict noise_entity2;

    float volume;
    float attenuation;
    float wait;
    float delay;
    float random;
    int32_t watertype;
    int32_t waterlevel;

    vec3 move_origin;
    vec3 move_angles;
    int32_t style;
    const ItemDef* item;

    MoveInfo moveinfo;

    float bot_ignore_until;
    vec3 spawn_origin;
};

struct Edict : EdictFields {
    alignas(8) unsigned char reserved[edict_record_size - sizeof(EdictFields)];
};

struct ClientPersistent {
    char userinfo[512];
    char netname[16];
    int32_t hand;
    int32_t connected;
    int32_t saved_health;
    int32_t saved_max_health;
    int32_t saved_flags;
    int32_t selected_item;
    int32_t inventory[256];
    int32_t max_ammo[19];
    const ItemDef* weapon;
    const ItemDef* lastweapon;
    int32_t power_cubes;
    int32_t coop_score;
};

struct ClientRespawnData {
    ClientPersistent coop_respawn;
    int32_t enterframe;
    int32_t score;
    int32_t ctf_team;     // -1 not chosen, 0 none, 1 red, 2 blue
    int32_t team_number;  // 1..99, 0 none
    int32_t team_spawned;
    float last_hurt_carrier;
    float last_returned_flag;
    float last_fragged_carrier;
    int32_t id_view;
    vec3 cmd_angles;
    int32_t helpchanged_seen;
    int32_t helpchanged;
};

// Everything of a player record after the host-visible state; the last part
// (from old_pmove on) is zeroed at every spawn.
struct ClientFields : PlayerState {
    ClientPersistent pers;
    ClientRespawnData resp;

    // Movement and input.
    PmoveState old_pmove;
    int32_t buttons;
    int32_t oldbuttons;
    int32_t latched_buttons;
    float killer_yaw;
    vec3 v_angle;
    float respawn_time;

    // Displays.
    int32_t showscores;
    int32_t showinventory;
    int32_t showhelp;
    PMenuHandle* menu;
    float pickup_msg_time;

    // Weapon.
    int32_t ammo_index;
    int32_t weapon_thunk;
    const ItemDef* newweapon;
    int32_t weaponstate;
    vec3 weapon_kick_angles;
    vec3 weapon_kick_origin;
    int32_t machinegun_shots;
    int32_t anim_end;
    int32_t anim_priority;
    int32_t anim_duck;  // the body animation was started ducked
    int32_t anim_run;   // ... and moving
    int32_t grenade_blew_up;
    float grenade_time;
    int32_t silencer_shots;
    int32_t weapon_sound;
    int32_t sword_swing_left;

    // Damage feedback and view.
    int32_t damage_armor;
    int32_t damage_parmor;
    int32_t damage_blood;
    int32_t damage_knockback;
    vec3 damage_from;
    float v_dmg_roll, v_dmg_pitch, v_dmg_time;
    float fall_time, fall_value;
    float damage_alpha, bonus_alpha;
    vec3 damage_blend;
    float bobtime;
    vec3 oldviewangles;
    vec3 oldvelocity;
    float next_drown_time;
    int32_t old_waterlevel;
    int32_t breather_sound;

    // Power-up timers, in level frame numbers.
    float quad_framenum;
    float invisible_framenum;
    float invincible_framenum;
    float breather_framenum;
    float enviro_framenum;

    // Gadgets.
    int32_t hook_state;
    KeptEdict hook_entity;
    KeptEdict flashlight;
    KeptEdict teleporter_marker;
    float scanner_drain_time;
    float antigrav_drain_time;
    float idle_sound_time;
    float heartbeat_time;
    float vomit_time;
    int32_t grenades_on;
    int32_t scanner_on;
    int32_t antigrav_on;
    int32_t flashlight_on;
    int32_t fakedeath_on;
    float kamikaze_countdown;
    float jet_framenum;
    float jet_fuel;
    float jet_thrust_frame;
    int32_t invisible;
    float blind_amount;
    float blind_total;
    float poison_amount;

    // Bots.
    float bot_respawn_time;
    float bot_weapon_time;
    float bot_weapon_ready_time;
    KeptEdict bot_goal;
    KeptEdict bot_close_item;
    KeptEdict bot_seen_item;
    int32_t bot_crouch;
    int32_t bot_strafe_dir;
    int32_t bot_turn_dir;
    float bot_strafe_time;
    float bot_turn_time;
    float bot_jump_time;
    float bot_goal_time;
    float bot_gesture_time;
    int32_t route_time;
    int32_t bot_skill;
    int32_t route[100];
    int32_t route_pos;

    // Path display.
    KeptEdict path_debug_target;
    float path_debug_time;

    // Techs.
    float tech_regen_time;
    float tech_sound_time;
    float tech_message_time;

    // Camera.
    int32_t is_camera;
    int32_t camera_mode;
    KeptEdict camera_target;
};

struct Client : ClientFields {
    alignas(8) unsigned char reserved[client_record_size - sizeof(ClientFields)];
};

static_assert(sizeof(Edict) == edict_record_size, "the host indexes entities by 968 bytes");

inline Edict* KeptEdict::get() const { return ent && ent->inuse && ent->spawn_serial == serial ? ent : nullptr; }
inline KeptEdict& KeptEdict::operator=(Edict* e) {
    ent = e;
    serial = e ? e->spawn_serial : 0;
    return *this;
}
// Whether e is still the entity whose serial was taken.
inline bool same_entity(const Edict* e, uint32_t serial) { return e && e->inuse && e->spawn_serial == serial; }
static_assert(sizeof(Client) == client_record_size);
static_assert(alignof(Edict) == 8 && alignof(Client) == 8);

// Clears the per-life part of a player record: everything from old_pmove to
// the end, as every spawn does.
inline void clear_client_per_life(Client* client) {
    auto* first = reinterpret_cast<unsigned char*>(&client->old_pmove);
    auto* end = reinterpret_cast<unsigned char*>(client) + sizeof(Client);
    for (auto* p = first; p < end; ++p) *p = 0;
}

struct GameState {
    char helpmessage1[512];
    char helpmessage2[512];
    int32_t helpchanged;
    Client* clients;
    char spawnpoint[512];
    int32_t maxclients;
    int32_t maxentities;
    int32_t serverflags;
    int32_t num_items;
    int32_t autosaved;
};

struct LevelState {
    int32_t framenum;
    float time;
    char level_name[64];
    char mapname[64];
    char nextmap[64];
    float intermissiontime;
    // An intermission runs (it may have begun at level time 0, so the time
    // alone cannot tell).
    int32_t intermission_running;
    char* changemap;
    int32_t exitintermission;
    vec3 intermission_origin;
    vec3 intermission_angle;
    int32_t pic_health;
    int32_t total_secrets, found_secrets;
    int32_t total_goals, found_goals;
    int32_t total_monsters, killed_monsters;
    Edict* current_entity;
    int32_t body_que;
};

struct SpawnTemps {
    char* sky;
    float skyrotate;
    vec3 skyaxis;
    char* nextmap;
    int32_t lip;
    int32_t distance;
    int32_t height;
    char* noise;
    float pausetime;
    char* item;
    char* gravity;
    float minyaw, maxyaw;
    float minpitch, maxpitch;
};

// Module-wide state.
extern HostImports gi;
extern GameExports globals;
extern GameState game;
extern LevelState level;
extern SpawnTemps st;
extern Edict* g_edicts;

inline Edict* edict_at(int n) { return g_edicts + n; }
inline int edict_index(const Edict* e) { return int(e - g_edicts); }
