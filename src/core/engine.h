// The byte layouts shared by the host engine and the module: the vector
// type, the trace result, the movement record, the engine-visible head of
// the entity and player records, the console variable, and the import and
// export tables. Both sides compile against this one header; nothing here
// may change size or order without breaking every host.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixes the contract between host and module as plain records. The host passes in HostImports, a
// table of functions, and gets back GameExports, which holds the module's functions and its entity
// array. Calls then run both ways through the two tables, while entity and player records are
// shared as memory through their common heads. For player movement, a UserCmd and a PmoveState
// travel inside one PmoveRecord to the host's pmove, which can call back through the two function
// pointers it carries. The static_asserts pin byte offsets that assume 8-byte pointers, so a build
// with another layout stops at compile time.
struct vec3 {
    float x = 0, y = 0, z = 0;

    // Any index other than 0 or 1 selects z, so callers must keep to 0..2. Choosing the member by
    // name instead of by pointer arithmetic keeps this usable in constant expressions.
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};
static_assert(sizeof(vec3) == 12);

constexpr vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr vec3 operator-(vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr vec3 operator*(float s, vec3 a) { return {a.x * s, a.y * s, a.z * s}; }
constexpr vec3& operator+=(vec3& a, vec3 b) { a = a + b; return a; }
constexpr vec3& operator-=(vec3& a, vec3 b) { a = a - b; return a; }
// The factor is copied and the product built whole before it is stored, so v *= v.x scales by the
// old x: {2, 3, 4} becomes {4, 6, 8}.
constexpr vec3& operator*=(vec3& a, float s) { a = a * s; return a; }
// Exact comparison without tolerance: positions that differ only by rounding are unequal, 0 equals
// -0, and a vector holding a NaN is unequal even to itself.
constexpr bool operator==(vec3 a, vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
constexpr float DotProduct(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Only declared here, so code that sees just this header cannot take sizeof(Edict) or index an
// Edict array; it has to step by the edict_size given in GameExports.
struct Edict;   // the module's entity record; the host sees its head as EdictShared
struct Client;  // the module's player record; the host sees its head as PlayerState

// Surface record, host-owned, read only by the module.
struct Surface {
    char name[16];
    int32_t flags;  // bit 4 = sky
    int32_t value;
};
static_assert(sizeof(Surface) == 24 && offsetof(Surface, flags) == 16 && offsetof(Surface, value) == 20);

// A point p lies on the plane when DotProduct(p, normal) equals dist. A level floor at height 64
// has normal {0, 0, 1} and dist 64.
struct Plane {
    vec3 normal;
    float dist;
    uint8_t type;
    uint8_t signbits;
    uint8_t pad[2];
};
static_assert(sizeof(Plane) == 20);

struct TraceResult {
    int32_t allsolid;
    int32_t startsolid;
    // Share of the way covered before a hit: 1 means the path was clear. A 100-unit trace stopped
    // halfway gives 0.5 with endpos 50 units along, and plane is worth reading only when the value
    // is below 1, as the camera code does.
    float fraction;
    vec3 endpos;
    Plane plane;
    Surface* surface;
    int32_t contents;
    Edict* ent;
};
// The 72 bytes include two gaps that the compiler adds to align pointers: bytes 44-47 before
// surface and 60-63 before ent.
static_assert(sizeof(TraceResult) == 72);
static_assert(offsetof(TraceResult, allsolid) == 0 && offsetof(TraceResult, startsolid) == 4);
static_assert(offsetof(TraceResult, fraction) == 8 && offsetof(TraceResult, endpos) == 12);
static_assert(offsetof(TraceResult, plane) == 24 && offsetof(Plane, dist) == 12);
static_assert(offsetof(TraceResult, plane) + offsetof(Plane, type) == 40);
static_assert(offsetof(TraceResult, plane) + offsetof(Plane, signbits) == 41);
static_assert(offsetof(TraceResult, surface) == 48 && offsetof(TraceResult, contents) == 56);
static_assert(offsetof(TraceResult, ent) == 64);

// Movement state: bytes 0-27 of the player state and of the movement record.
struct PmoveState {
    int32_t pm_type;
    // Sixteen bits in eighths reach only 4095.875 units from the centre, in steps of 0.125: 100.5
    // units is stored as 804. Coordinates beyond that range do not fit.
    int16_t origin[3];    // eighths of a unit
    int16_t velocity[3];  // eighths of a unit per second
    uint8_t pm_flags;
    // One byte of 8 ms units holds at most 255 * 8 = 2040 ms, so longer times must be clamped
    // before they are stored.
    uint8_t pm_time;      // 8 ms units
    int16_t gravity;
    // A quarter turn is 16384. A half turn, 32768, wraps to -32768, which is the same direction,
    // so the wrap at 16 bits does no harm to angles.
    int16_t delta_angles[3];  // 65536 units per turn
    uint8_t pad[2];
};
// The size and offsets here must stay equal to those asserted for the start of PlayerState,
// because pmove_state_of views those bytes as this type.
static_assert(sizeof(PmoveState) == 28);
static_assert(offsetof(PmoveState, origin) == 4 && offsetof(PmoveState, velocity) == 10);
static_assert(offsetof(PmoveState, pm_flags) == 16 && offsetof(PmoveState, pm_time) == 17);
static_assert(offsetof(PmoveState, gravity) == 18 && offsetof(PmoveState, delta_angles) == 20);

// One movement command from a client.
struct UserCmd {
    uint8_t msec;
    uint8_t buttons;
    int16_t angles[3];
    int16_t forwardmove, sidemove, upmove;
    uint8_t impulse;
    uint8_t lightlevel;
};
static_assert(sizeof(UserCmd) == 16 && offsetof(UserCmd, angles) == 2);
static_assert(offsetof(UserCmd, forwardmove) == 8 && offsetof(UserCmd, upmove) == 12);
static_assert(offsetof(UserCmd, impulse) == 14 && offsetof(UserCmd, lightlevel) == 15);

// Part of the layout: 32 pointers of 8 bytes take touchents from byte 56 to 312, so another value
// would move every later field of PmoveRecord.
constexpr int max_touch = 32;

// The 384-byte record handed to the host's player movement (import slot 21).
struct PmoveRecord {
    PmoveState s;
    UserCmd cmd;
    int32_t snapinitial;
    int32_t numtouch;
    Edict* touchents[max_touch];
    vec3 viewangles;
    float viewheight;
    vec3 mins, maxs;
    Edict* groundentity;
    int32_t watertype;
    int32_t waterlevel;
    // Unlike the import table's trace, this one takes no entity to skip and no contents mask, so
    // the function put here has to settle both itself.
    TraceResult (*trace)(const vec3* start, const vec3* mins, const vec3* maxs, const vec3* end);
    int32_t (*pointcontents)(const vec3* point);
};
static_assert(sizeof(PmoveRecord) == 384);
static_assert(offsetof(PmoveRecord, cmd) == 28 && offsetof(PmoveRecord, snapinitial) == 44);
static_assert(offsetof(PmoveRecord, numtouch) == 48 && offsetof(PmoveRecord, touchents) == 56);
static_assert(offsetof(PmoveRecord, viewangles) == 312 && offsetof(PmoveRecord, viewheight) == 324);
static_assert(offsetof(PmoveRecord, mins) == 328 && offsetof(PmoveRecord, maxs) == 340);
static_assert(offsetof(PmoveRecord, groundentity) == 352 && offsetof(PmoveRecord, watertype) == 360);
static_assert(offsetof(PmoveRecord, waterlevel) == 364 && offsetof(PmoveRecord, trace) == 368);
static_assert(offsetof(PmoveRecord, pointcontents) == 376);

// Bytes 0-279 of every entity record: what the host reads and writes.
struct EdictShared {
    int32_t number;
    vec3 origin;
    vec3 angles;
    vec3 old_origin;
    int32_t modelindex;
    int32_t modelindex2;
    int32_t modelindex3;
    int32_t modelindex4;
    int32_t frame;
    int32_t skinnum;
    uint32_t effects;
    int32_t renderfx;
    int32_t solid_encoded;  // written by the host at link time
    int32_t sound;
    int32_t event;
    // Spells out the gap needed before an 8-byte pointer: event ends at byte 84 and client must
    // start at 88.
    int32_t pad_84;
    // Null for entities that are not players. The camera code tests it to tell the two apart, so
    // check it before following it.
    Client* client;
    // Free slots stay in the array with this at 0, so loops over the entities must skip them, and
    // a kept pointer has to be tested again before use.
    int32_t inuse;
    int32_t linkcount;
    void* area[2];  // host's area list links; non-null while linked
    int32_t num_clusters;
    int32_t clusternums[16];
    int32_t headnode;
    int32_t areanum;
    int32_t areanum2;
    int32_t svflags;
    vec3 mins, maxs;
    // The host works these out from origin, mins and maxs when it links the entity, so after a
    // move they are stale until linkentity is called.
    vec3 absmin, absmax, size;
    int32_t solid;
    int32_t clipmask;
    Edict* owner;
};
// The module's own entity fields can start only at byte 280; anything added before that would
// shift what the host reads.
static_assert(sizeof(EdictShared) == 280);
static_assert(offsetof(EdictShared, origin) == 4 && offsetof(EdictShared, angles) == 16);
static_assert(offsetof(EdictShared, old_origin) == 28 && offsetof(EdictShared, modelindex) == 40);
static_assert(offsetof(EdictShared, modelindex2) == 44 && offsetof(EdictShared, modelindex3) == 48);
static_assert(offsetof(EdictShared, modelindex4) == 52 && offsetof(EdictShared, frame) == 56);
static_assert(offsetof(EdictShared, skinnum) == 60 && offsetof(EdictShared, effects) == 64);
static_assert(offsetof(EdictShared, renderfx) == 68 && offsetof(EdictShared, solid_encoded) == 72);
static_assert(offsetof(EdictShared, sound) == 76 && offsetof(EdictShared, event) == 80);
static_assert(offsetof(EdictShared, client) == 88 && offsetof(EdictShared, inuse) == 96);
static_assert(offsetof(EdictShared, linkcount) == 100 && offsetof(EdictShared, area) == 104);
static_assert(offsetof(EdictShared, num_clusters) == 120 && offsetof(EdictShared, clusternums) == 124);
static_assert(offsetof(EdictShared, headnode) == 188 && offsetof(EdictShared, areanum) == 192);
static_assert(offsetof(EdictShared, areanum2) == 196 && offsetof(EdictShared, svflags) == 200);
static_assert(offsetof(EdictShared, mins) == 204 && offsetof(EdictShared, maxs) == 216);
static_assert(offsetof(EdictShared, absmin) == 228 && offsetof(EdictShared, absmax) == 240);
static_assert(offsetof(EdictShared, size) == 252 && offsetof(EdictShared, solid) == 264);
static_assert(offsetof(EdictShared, clipmask) == 268 && offsetof(EdictShared, owner) == 272);

// Bytes 0-187 of every player record: the player state the host sends.
struct PlayerState {
    int32_t pm_type;
    int16_t pm_origin[3];
    int16_t pm_velocity[3];
    uint8_t pm_flags;
    uint8_t pm_time;
    int16_t pm_gravity;
    int16_t delta_angles[3];
    uint8_t pm_pad[2];
    vec3 viewangles;
    vec3 viewoffset;
    vec3 kick_angles;
    vec3 gunangles;
    vec3 gunoffset;
    int32_t gunindex;
    int32_t gunframe;
    float blend[4];
    float fov;
    int32_t rdflags;
    // Signed 16-bit values, so a number above 32767 does not fit. The 32 entries fill bytes
    // 120-183, right up to ping.
    int16_t stats[32];
    int32_t ping;  // written by the host
};
static_assert(sizeof(PlayerState) == 188);
static_assert(offsetof(PlayerState, pm_origin) == 4 && offsetof(PlayerState, pm_velocity) == 10);
static_assert(offsetof(PlayerState, pm_flags) == 16 && offsetof(PlayerState, pm_time) == 17);
static_assert(offsetof(PlayerState, pm_gravity) == 18 && offsetof(PlayerState, delta_angles) == 20);
static_assert(offsetof(PlayerState, viewangles) == 28 && offsetof(PlayerState, viewoffset) == 40);
static_assert(offsetof(PlayerState, kick_angles) == 52 && offsetof(PlayerState, gunangles) == 64);
static_assert(offsetof(PlayerState, gunoffset) == 76 && offsetof(PlayerState, gunindex) == 88);
static_assert(offsetof(PlayerState, gunframe) == 92 && offsetof(PlayerState, blend) == 96);
static_assert(offsetof(PlayerState, fov) == 112 && offsetof(PlayerState, rdflags) == 116);
static_assert(offsetof(PlayerState, stats) == 120 && offsetof(PlayerState, ping) == 184);

// The movement state inside the player state is the same 28 bytes as PmoveState.
inline PmoveState& pmove_state_of(PlayerState& ps) { return *reinterpret_cast<PmoveState*>(&ps); }

// Console variable, host-owned. The module reads only `string` and `value`.
struct ConsoleVar {
    char* name;
    char* string;     // byte 8
    char* latched_string;
    int32_t flags;
    int32_t modified;
    float value;      // byte 32
    int32_t pad_36;
    ConsoleVar* next;
};
// Only these two offsets are pinned because they are the only fields the module reads.
static_assert(offsetof(ConsoleVar, string) == 8 && offsetof(ConsoleVar, value) == 32);

// The host's table of 44 functions, handed to GetGameAPI and copied whole.
struct HostImports {
    // The text is a printf format. Player names or file text must go in as an argument to "%s", or
    // a percent sign in them would be taken as a conversion.
    void (*broadcast_printf)(int printlevel, const char* fmt, ...);
    void (*debug_printf)(const char* fmt, ...);
    void (*client_printf)(Edict* ent, int printlevel, const char* fmt, ...);
    void (*center_printf)(Edict* ent, const char* fmt, ...);
    void (*sound)(Edict* ent, int channel, int soundindex, float volume, float attenuation, float timeofs);
    void (*positioned_sound)(const vec3* origin, Edict* ent, int channel, int soundindex, float volume,
                             float attenuation, float timeofs);
    void (*configstring)(int num, const char* text);
    void (*error)(const char* fmt, ...);
    int (*modelindex)(const char* name);
    int (*soundindex)(const char* name);
    int (*imageindex)(const char* name);
    void (*setmodel)(Edict* ent, const char* name);
    // Sweeps the box mins..maxs from start to end, ignoring passent. The camera passes the watched
    // player there because its traces start at his origin, and zero mins and maxs to trace a
    // point.
    TraceResult (*trace)(const vec3* start, const vec3* mins, const vec3* maxs, const vec3* end,
                         Edict* passent, int contentmask);
    int (*pointcontents)(const vec3* point);
    int (*in_pvs)(const vec3* p1, const vec3* p2);
    int (*in_phs)(const vec3* p1, const vec3* p2);
    void (*set_area_portal_state)(int portalnum, int open);
    int (*areas_connected)(int area1, int area2);
    // Call this after changing an entity's origin, box or solidity, since the host finds entities
    // through the links made here. CreateCamera unlinks first, reshapes the entity, then links it
    // again.
    void (*linkentity)(Edict* ent);
    void (*unlinkentity)(Edict* ent);
    // Returns how many entities were written to list, never more than maxcount, so a full list may
    // mean that some were left out.
    int (*box_edicts)(const vec3* mins, const vec3* maxs, Edict** list, int maxcount, int areatype);
    void (*pmove)(PmoveRecord* pm);
    void (*multicast)(const vec3* origin, int to);
    void (*unicast)(Edict* ent, int reliable);
    // The write_ calls append to one pending message, which multicast or unicast then sends.
    // Finish and send one message before starting the next, or their bytes run together.
    void (*write_char)(int c);
    void (*write_byte)(int c);
    void (*write_short)(int c);
    void (*write_long)(int c);
    void (*write_float)(float f);
    void (*write_string)(const char* s);
    void (*write_position)(const vec3* pos);
    void (*write_dir)(const vec3* dir);
    void (*write_angle)(float f);
    void* (*tag_malloc)(int size, int tag);
    void (*tag_free)(void* block);
    // Releases every block allocated with the tag at once, so pointers into those blocks must not
    // be used afterwards.
    void (*free_tags)(int tag);
    // The value is a default, used when the setting does not exist yet; an existing one keeps its
    // own. The module keeps the returned pointer and so sees later changes.
    ConsoleVar* (*cvar)(const char* name, const char* value, int flags);
    ConsoleVar* (*cvar_set)(const char* name, const char* value);
    ConsoleVar* (*cvar_forceset)(const char* name, const char* value);
    int (*argc)();
    const char* (*argv)(int n);
    const char* (*args)();
    void (*add_command_string)(const char* text);
    void (*debug_graph)(float value, int color);
};
// 44 pointers of 8 bytes. The size and the sampled slots would not reveal a swap of two neighbours
// such as modelindex and soundindex, so keep the order by hand.
static_assert(sizeof(HostImports) == 352);
static_assert(offsetof(HostImports, error) == 7 * 8 && offsetof(HostImports, trace) == 12 * 8);
static_assert(offsetof(HostImports, pmove) == 21 * 8 && offsetof(HostImports, tag_malloc) == 33 * 8);
static_assert(offsetof(HostImports, cvar) == 36 * 8 && offsetof(HostImports, debug_graph) == 43 * 8);

constexpr int game_api_version = 3;
// The distance between records in the entity array: with it, entity 3 starts 3 * 968 = 2904 bytes
// after the first.
constexpr int edict_record_size = 968;
constexpr int client_record_size = 4568;

// The module's table, returned by GetGameAPI; 152 bytes.
struct GameExports {
    int32_t apiversion;
    void (*Init)();
    void (*Shutdown)();
    void (*SpawnEntities)(const char* mapname, const char* entstring, const char* spawnpoint);
    void (*WriteGame)(const char* filename, int autosave);
    void (*ReadGame)(const char* filename);
    void (*WriteLevel)(const char* filename);
    void (*ReadLevel)(const char* filename);
    // Returning 0 refuses the client. The userinfo is writable, so the module can change it in
    // place for the host to read back.
    int (*ClientConnect)(Edict* ent, char* userinfo);
    void (*ClientBegin)(Edict* ent);
    void (*ClientUserinfoChanged)(Edict* ent, char* userinfo);
    void (*ClientDisconnect)(Edict* ent);
    void (*ClientCommand)(Edict* ent);
    void (*ClientThink)(Edict* ent, UserCmd* cmd);
    void (*RunFrame)();
    void (*ServerCommand)();
    Edict* edicts;
    int32_t edict_size;
    // Counts the slots up to the highest in use, free ones among them, so it bounds a loop but is
    // not the number of live entities.
    int32_t num_edicts;
    int32_t max_edicts;
};
// Four bytes of padding follow apiversion, 15 function pointers fill bytes 8-127, and four more
// bytes after max_edicts round the size up to 152.
static_assert(sizeof(GameExports) == 152);
static_assert(offsetof(GameExports, Init) == 8 && offsetof(GameExports, SpawnEntities) == 24);
static_assert(offsetof(GameExports, ClientConnect) == 64 && offsetof(GameExports, ClientThink) == 104);
static_assert(offsetof(GameExports, RunFrame) == 112 && offsetof(GameExports, ServerCommand) == 120);
static_assert(offsetof(GameExports, edicts) == 128 && offsetof(GameExports, edict_size) == 136);
static_assert(offsetof(GameExports, num_edicts) == 140 && offsetof(GameExports, max_edicts) == 144);

extern "C" {
using GetGameAPIFunction = GameExports* (*)(HostImports* imports);
}
