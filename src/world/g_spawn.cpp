// Level start: the map's entity text becomes entities, and the world entity
// sets up config strings, registered assets and light styles.
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "log/log.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "world/world.h"

// Turns a map's entity text into live entities and prepares the state a level starts with.
// SpawnEntities drops the previous level, then takes the text block by block: the parser stores
// key values in the entity or in the shared st, and the classname picks the spawn function to run.
// st holds the keys of one block at a time, so a spawn function has to read it before the next
// block is parsed. The first block fills slot 0 and brings the world set-up with it. Team chains
// are built only after the last block has spawned.
int snd_fry;

namespace {

// ---- map keys ----

enum class FieldKind { int_value, float_value, string_value, vector_value, angle_value, ignored };

// One map key and the way to store its value. The destination comes from a function because it may
// lie in the entity being parsed or in the global st.
struct FieldRow {
    const char* key;
    // Must agree with the real type of the field: ED_ParseField casts the untyped pointer by this
    // value alone, so a mismatch would write the wrong type into the field.
    FieldKind kind;
    // Null in ignored rows, so the kind has to be tested before this is called.
    void* (*where)(Edict* ent);  // the field the value is stored in
};

// The lambdas capture nothing, which lets them convert to the plain function pointer in FieldRow.
// The field address is worked out anew for each entity passed in.
#define ENT_FIELD(name) [](Edict* e) -> void* { return &e->name; }
#define ST_FIELD(name) [](Edict*) -> void* { return &st.name; }

// Searched in this order; a key can match only one row.
const FieldRow fields[] = {
    {"classname", FieldKind::string_value, ENT_FIELD(classname)},
    {"origin", FieldKind::vector_value, ENT_FIELD(origin)},
    {"model", FieldKind::string_value, ENT_FIELD(model)},
    {"spawnflags", FieldKind::int_value, ENT_FIELD(spawnflags)},
    {"speed", FieldKind::float_value, ENT_FIELD(speed)},
    {"accel", FieldKind::float_value, ENT_FIELD(accel)},
    {"decel", FieldKind::float_value, ENT_FIELD(decel)},
    {"target", FieldKind::string_value, ENT_FIELD(target)},
    {"targetname", FieldKind::string_value, ENT_FIELD(targetname)},
    {"pathtarget", FieldKind::string_value, ENT_FIELD(pathtarget)},
    {"deathtarget", FieldKind::string_value, ENT_FIELD(deathtarget)},
    {"killtarget", FieldKind::string_value, ENT_FIELD(killtarget)},
    {"combattarget", FieldKind::string_value, ENT_FIELD(combattarget)},
    {"message", FieldKind::string_value, ENT_FIELD(message)},
    {"team", FieldKind::string_value, ENT_FIELD(team)},
    {"wait", FieldKind::float_value, ENT_FIELD(wait)},
    {"delay", FieldKind::float_value, ENT_FIELD(delay)},
    {"random", FieldKind::float_value, ENT_FIELD(random)},
    {"move_origin", FieldKind::vector_value, ENT_FIELD(move_origin)},
    {"move_angles", FieldKind::vector_value, ENT_FIELD(move_angles)},
    {"style", FieldKind::int_value, ENT_FIELD(style)},
    {"count", FieldKind::int_value, ENT_FIELD(count)},
    {"health", FieldKind::int_value, ENT_FIELD(health)},
    {"sounds", FieldKind::int_value, ENT_FIELD(sounds)},
    {"light", FieldKind::ignored, nullptr},
    {"dmg", FieldKind::int_value, ENT_FIELD(dmg)},
    {"angles", FieldKind::vector_value, ENT_FIELD(angles)},
    {"angle", FieldKind::angle_value, ENT_FIELD(angles)},
    {"mass", FieldKind::int_value, ENT_FIELD(mass)},
    {"volume", FieldKind::float_value, ENT_FIELD(volume)},
    {"attenuation", FieldKind::float_value, ENT_FIELD(attenuation)},
    {"map", FieldKind::string_value, ENT_FIELD(map)},
    {"lip", FieldKind::int_value, ST_FIELD(lip)},
    {"distance", FieldKind::int_value, ST_FIELD(distance)},
    {"height", FieldKind::int_value, ST_FIELD(height)},
    {"noise", FieldKind::string_value, ST_FIELD(noise)},
    {"pausetime", FieldKind::float_value, ST_FIELD(pausetime)},
    {"item", FieldKind::string_value, ST_FIELD(item)},
    {"gravity", FieldKind::string_value, ST_FIELD(gravity)},
    {"sky", FieldKind::string_value, ST_FIELD(sky)},
    {"skyrotate", FieldKind::float_value, ST_FIELD(skyrotate)},
    {"skyaxis", FieldKind::vector_value, ST_FIELD(skyaxis)},
    {"minyaw", FieldKind::float_value, ST_FIELD(minyaw)},
    {"maxyaw", FieldKind::float_value, ST_FIELD(maxyaw)},
    {"minpitch", FieldKind::float_value, ST_FIELD(minpitch)},
    {"maxpitch", FieldKind::float_value, ST_FIELD(maxpitch)},
    {"nextmap", FieldKind::string_value, ST_FIELD(nextmap)},
};

#undef ENT_FIELD
#undef ST_FIELD

// Up to three numbers; the missing ones stay 0. strtof saturates instead of
// overflowing, so any text gives a defined value.
vec3 parse_vector(const char* text) {
    // "16 32" gives (16, 32, 0).
    vec3 v;
    const char* cursor = text;
    for (int i = 0; i < 3; ++i) {
        char* after = nullptr;
        float f = std::strtof(cursor, &after);
        // strtof leaves the end pointer at the start when it finds no number. Stopping here means
        // "10 x 5" gives (10, 0, 0): the 5 after the bad word is not picked up.
        if (after == cursor) break;
        v[i] = f;
        cursor = after;
    }
    return v;
}

// Decimal only; text without a leading number gives 0 and "12abc" gives 12. long may be 64 bits
// wide, so the result is clamped before narrowing: "3000000000" becomes 2147483647 instead of
// wrapping to a negative number. Where long has 32 bits, strtol itself stops at the same limits.
int32_t parse_int(const char* text) {
    long n = std::strtol(text, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return int32_t(n);
}

// ---- spawn table ----

struct SpawnRow {
    const char* classname;
    void (*spawn)(Edict* ent);
};

// ED_CallSpawn compares these names with case and takes the first match, after it has tried the
// item list. An item with the same classname would therefore hide a row here.
const SpawnRow spawns[] = {
    {"item_health", SP_item_health},
    {"item_health_small", SP_item_health_small},
    {"item_health_large", SP_item_health_large},
    {"item_health_mega", SP_item_health_mega},

    {"info_player_start", SP_info_player_start},
    {"info_player_deathmatch", SP_info_player_deathmatch},
    {"info_player_coop", SP_info_player_coop},
    {"info_player_intermission", SP_info_player_intermission},

    {"func_plat", SP_func_plat},
    {"func_button", SP_func_button},
    {"func_door", SP_func_door},
    {"func_door_secret", SP_func_door_secret},
    {"func_door_rotating", SP_func_door_rotating},
    {"func_rotating", SP_func_rotating},
    {"func_train", SP_func_train},
    {"func_water", SP_func_water},
    {"func_conveyor", SP_func_conveyor},
    {"func_areaportal", SP_func_areaportal},
    {"func_clock", SP_func_clock},
    {"func_wall", SP_func_wall},
    {"func_object", SP_func_object},
    {"func_timer", SP_func_timer},
    {"func_explosive", SP_func_explosive},
    {"func_killbox", SP_func_killbox},

    {"trigger_always", SP_trigger_always},
    {"trigger_once", SP_trigger_once},
    {"trigger_multiple", SP_trigger_multiple},
    {"trigger_relay", SP_trigger_relay},
    {"trigger_push", SP_trigger_push},
    {"trigger_hurt", SP_trigger_hurt},
    {"trigger_key", SP_trigger_key},
    {"trigger_counter", SP_trigger_counter},
    {"trigger_elevator", SP_trigger_elevator},
    {"trigger_gravity", SP_trigger_gravity},
    {"trigger_monsterjump", SP_trigger_monsterjump},

    {"target_temp_entity", SP_target_temp_entity},
    {"target_speaker", SP_target_speaker},
    {"target_explosion", SP_target_explosion},
    {"target_changelevel", SP_target_changelevel},
    {"target_secret", SP_target_secret},
    {"target_goal", SP_target_goal},
    {"target_splash", SP_target_splash},
    {"target_spawner", SP_target_spawner},
    {"target_blaster", SP_target_blaster},
    {"target_crosslevel_trigger", SP_target_crosslevel_trigger},
    {"target_crosslevel_target", SP_target_crosslevel_target},
    {"target_laser", SP_target_laser},
    {"target_help", SP_target_help},
    {"target_lightramp", SP_target_lightramp},
    {"target_earthquake", SP_target_earthquake},
    {"target_character", SP_target_character},
    {"target_string", SP_target_string},

    {"worldspawn", SP_worldspawn},
    {"viewthing", SP_viewthing},

    {"light", SP_light},
    {"light_mine1", SP_light_mine1},
    {"light_mine2", SP_light_mine2},
    {"info_null", SP_info_null},
    {"func_group", SP_info_null},
    {"info_notnull", SP_info_notnull},
    {"path_corner", SP_path_corner},
    {"point_combat", SP_point_combat},

    {"misc_explobox", SP_misc_explobox},
    {"misc_banner", SP_misc_banner},
    {"misc_satellite_dish", SP_misc_satellite_dish},
    {"misc_gib_arm", SP_misc_gib_arm},
    {"misc_gib_leg", SP_misc_gib_leg},
    {"misc_gib_head", SP_misc_gib_head},
    {"misc_deadsoldier", SP_misc_deadsoldier},
    {"misc_viper", SP_misc_viper},
    {"misc_viper_bomb", SP_misc_viper_bomb},
    {"misc_bigviper", SP_misc_bigviper},
    {"misc_strogg_ship", SP_misc_strogg_ship},
    {"misc_teleporter", SP_misc_teleporter},
    {"misc_teleporter_dest", SP_misc_teleporter_dest},
    {"misc_blackhole", SP_misc_blackhole},
    {"misc_eastertank", SP_misc_eastertank},
    {"misc_easterchick", SP_misc_easterchick},
    {"misc_easterchick2", SP_misc_easterchick2},

    {"info_player_team1", SP_info_player_team1},
    {"info_player_team2", SP_info_player_team2},
    {"misc_ctf_banner", SP_misc_ctf_banner},
    {"misc_ctf_small_banner", SP_misc_ctf_small_banner},
    {"trigger_teleport", SP_trigger_teleport},
    {"info_teleport_destination", SP_info_teleport_destination},
};
// Adding or removing a row means changing this count too, so that a row lost by accident stops the
// build.
static_assert(std::size(spawns) == 85);

// ---- world set-up ----

constexpr int num_set_styles = 13;
// Brightness patterns of light styles 0-12 by the "lightsoff" setting.
const char* const light_style_sets[3][num_set_styles] = {
    {
        "m",
        "mmnmmommommnonmmonqnmmo",
        "abcdefghijklmnopqrstuvwxyzyxwvutsrqponmlkjihgfedcba",
        "mmmmmaaaaammmmmaaaaaabcdefgabcdefg",
        "mamamamamama",
        "jklmnopqrstuvwxyzyxwvutsrqponmlkj",
        "nmonqnmomnmomomno",
        "mmmaaaabcdefgmmmmaaaammmaamm",
        "mmmaaammmaaammmabcdefaaaammmmabcdefmmmaaaa",
        "aaaaaaaazzzzzzzz",
        "mmamammmmammamamaaamammma",
        "abcdefghijklmnopqrrqponmlkjihgfedcba",
        "ahsbexcbkxerswaibldcwersxa",
    },
    {
        "c",
        "acacacccacccaccaccc",
        "aaacccaaacccaaaccc",
        "ccccacccccccaccccaacacacac",
        "cacacacacacaca",
        "cbacbcvacbacabcbacbac",
        "cbacbacbacbacba",
        "aaaaaaabbbccaaaaaaaacccbbb",
        "aaaacccccbbbbbaaaaccccbbbbb",
        "aaaaaaaaccccccccc",
        "ccaccaccaccaccaccacca",
        "bbcdbcbdcbdcbdbcbdcbdbc",
        "bbcdedbcedbcedabcedbca",
    },
    {"a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a"},
};

// Registered only when the ctf setting is on.
const char* const ctf_pictures[] = {"sbctf1", "sbctf2", "i_ctf1", "i_ctf2", "i_ctf1d",
                                    "i_ctf2d", "i_ctf1t", "i_ctf2t", "i_ctfj"};

// SP_worldspawn registers these for their side effect and drops the returned indices; code that
// plays one has to ask for its index again.
const char* const world_sounds[] = {
    "player/lava1.wav", "player/lava2.wav", "misc/pc_up.wav", "misc/talk1.wav",
    "misc/udeath.wav", "items/respawn1.wav",
    // Player sounds, resolved per model by the host.
    "*death1.wav", "*death2.wav", "*death3.wav", "*death4.wav", "*fall1.wav", "*fall2.wav",
    "*gurp1.wav", "*gurp2.wav", "*jump1.wav", "*pain25_1.wav", "*pain25_2.wav",
    "*pain50_1.wav", "*pain50_2.wav", "*pain75_1.wav", "*pain75_2.wav", "*pain100_1.wav",
    "*pain100_2.wav",
    "player/gasp1.wav", "player/gasp2.wav", "player/watr_in.wav", "player/watr_out.wav",
    "player/watr_un.wav", "player/u_breath1.wav", "player/u_breath2.wav", "items/pkup.wav",
    "world/land.wav", "misc/h2ohit1.wav", "items/damage.wav", "items/protect.wav",
    "items/protect4.wav", "weapons/noammo.wav",
};

const char* const gib_models[] = {
    "models/objects/gibs/sm_meat/tris.md2", "models/objects/gibs/sm_gib1/tris.md2",
    "models/objects/gibs/sm_gib2/tris.md2", "models/objects/gibs/sm_gib3/tris.md2",
    "models/objects/gibs/sm_gib4/tris.md2", "models/objects/gibs/sm_gib5/tris.md2",
    "models/objects/gibs/arm/tris.md2",     "models/objects/gibs/bone/tris.md2",
    "models/objects/gibs/bone2/tris.md2",   "models/objects/gibs/chest/tris.md2",
    "models/objects/gibs/skull/tris.md2",
};

// Registered first among the "#" models, so their indices 1-16 match the
// weapon numbers carried in a player's skin number.
const char* const visible_weapon_models[] = {
    "#w_ak42.md2",     "#w_sword.md2",         "#w_chainsaw.md2",  "#w_sshotgun.md2",
    "#w_bow.md2",      "#w_airfist.md2",       "#a_grenades1.md2", "#w_glauncher1.md2",
    "#w_xlauncher.md2", "#w_rlauncher.md2",    "#w_hyperblaster.md2", "#w_railgun.md2",
    "#w_buzzsaw.md2",  "#w_bfg.md2",           "#a_vortex.md2",    "#a_rturret.md2",
};
// A missing or extra model would shift the indices that the skin numbers rely on, so the count is
// fixed at build time.
static_assert(std::size(visible_weapon_models) == 16);

// Sends the chosen set to the config strings, one per style from slot_light_styles on. Only the
// exact values 0, 1 and 2 choose a set; with 0.5, 3 or no such setting the strings are left as
// they are.
void write_light_styles() {
    if (!lightsoff) return;
    float choice = lightsoff->value;
    int set = -1;
    if (choice == 0) set = 0;
    else if (choice == 1) set = 1;
    else if (choice == 2) set = 2;
    if (set < 0) return;
    for (int style = 0; style < num_set_styles; ++style)
        gi.configstring(slot_light_styles + style, light_style_sets[set][style]);
}

void clamp_skill() {
    if (!skill) return;
    float clamped = std::floor(skill->value);
    if (clamped < 0) clamped = 0;
    if (clamped > 3) clamped = 3;
    // A value that is already whole and in range is not written again.
    if (clamped == skill->value) return;
    char text[64];
    Com_sprintf(text, sizeof text, "%f", double(clamped));
    gi.cvar_forceset("skill", text);
}

// Runs before SpawnEntities releases the level memory and wipes the entity slots, so no list head
// from the previous level is carried into the new one.
void empty_bot_item_lists() {
    weapon_list = nullptr;
    ammo_list = nullptr;
    health_list = nullptr;
    powerup_list = nullptr;
}

}  // namespace

// Copies text into level memory, which the next SpawnEntities releases; a pointer to it must not
// be kept past the level. A backslash followed by n becomes a line break, and a backslash followed
// by another character becomes a single backslash.
char* ED_NewString(const char* text) {
    size_t length = std::strlen(text);
    // Each escape turns two characters into one, so the result never outgrows the input and its
    // length plus the terminator is enough.
    auto* copy = static_cast<char*>(gi.tag_malloc(int(length + 1), tag_level));
    char* out = copy;
    for (size_t i = 0; i < length; ++i) {
        // The length test keeps a lone backslash at the very end from reading past the text; it is
        // copied as an ordinary character.
        if (text[i] == '\\' && i + 1 < length) {
            ++i;
            *out++ = text[i] == 'n' ? '\n' : '\\';
        } else {
            *out++ = text[i];
        }
    }
    *out = '\0';
    return copy;
}

// Stores one key's value through the matching row, ignoring case in the key. An unknown key is
// only logged, so the rest of the entity still loads. When a key occurs twice, the later value
// wins.
void ED_ParseField(const char* key, const char* value, Edict* ent) {
    for (const FieldRow& row : fields) {
        if (Q_stricmp(row.key, key) != 0) continue;
        // Leaves before the call below, since ignored rows have no function to call.
        if (row.kind == FieldKind::ignored) return;
        void* where = row.where(ent);
        switch (row.kind) {
            case FieldKind::int_value: *static_cast<int32_t*>(where) = parse_int(value); break;
            case FieldKind::float_value: *static_cast<float*>(where) = std::strtof(value, nullptr); break;
            // The value is copied because the pointer outlives the token. A string replaced by a
            // repeated key stays allocated until the level memory is released.
            case FieldKind::string_value: *static_cast<char**>(where) = ED_NewString(value); break;
            case FieldKind::vector_value: *static_cast<vec3*>(where) = parse_vector(value); break;
            // Sets the whole vector, with the number as yaw: "angle" "90" stores (0, 90, 0). It
            // shares its field with "angles", so whichever of the two comes later in the block
            // decides.
            case FieldKind::angle_value:
                *static_cast<vec3*>(where) = vec3{0, std::strtof(value, nullptr), 0};
                break;
            case FieldKind::ignored: break;
        }
        return;
    }
    gi.debug_printf("%s is not a field\n", key);
}

// Reads the key and value pairs of one block, whose opening brace the caller has already consumed,
// and returns the position after the closing brace.
const char* ED_ParseEdict(const char* data, Edict* ent) {
    // Without this reset a key left out of this block, such as "noise" or "height", would keep the
    // value of the block before it.
    st = SpawnTemps{};
    bool any_key = false;
    for (;;) {
        char key[256];
        const char* token = COM_Parse(&data);
        if (token[0] == '}') break;
        // COM_Parse sets data to null when the text runs out, so a block cut off in the middle
        // ends in an error and not in an endless loop.
        if (!data) game_error("ED_ParseEntity: EOF without closing brace");
        // The key is copied because COM_Parse is called again for the value before the key is
        // used. A key longer than 255 characters is cut.
        Q_strncpyz(key, token, sizeof key);

        token = COM_Parse(&data);
        if (!data) game_error("ED_ParseEntity: EOF without closing brace");
        // Only the first character is compared, so a value that begins with a closing brace is
        // refused as well.
        if (token[0] == '}') game_error("ED_ParseEntity: closing brace without data");

        // Set ahead of the underscore test: a block holding nothing but editor keys still counts
        // as filled and keeps its entity.
        any_key = true;
        if (key[0] == '_') continue;  // editor-only keys
        ED_ParseField(key, token, ent);
    }
    // An empty block puts the entity back to its default state, undoing whatever the caller had
    // set up in it.
    if (!any_key) *ent = Edict{};
    return data;
}

// Finds the spawn code by classname, items first and then the table. The function it runs may free
// the entity, so a caller that goes on using it must check inuse, as use_target_spawner does.
void ED_CallSpawn(Edict* ent) {
    if (!ent->classname) {
        gi.debug_printf("ED_CallSpawn: NULL classname\n");
        return;
    }
    for (int i = 0; i < game.num_items; ++i) {
        const ItemDef* item = &itemlist[i];
        // Entries of the item list may have no classname, and strcmp must not be given a null
        // pointer.
        if (item->classname && std::strcmp(item->classname, ent->classname) == 0) {
            SpawnItem(ent, item);
            return;
        }
    }
    for (const SpawnRow& row : spawns) {
        if (std::strcmp(row.classname, ent->classname) != 0) continue;
        // The world set-up reloads the node table and the config strings; only
        // the world slot may run it (a target_spawner could name it).
        if (row.spawn == SP_worldspawn && ent != g_edicts) {
            gi.debug_printf("%s outside the world slot at %s\n", ent->classname, vtos(ent->origin));
            return;
        }
        row.spawn(ent);
        return;
    }
}

// Links entities with the same team name into chains. The first one found becomes master, and the
// later ones are appended in slot order with teammaster pointing back to it. With "a" in slot 3,
// "b" in slot 5 and "a" in slot 7, slot 3 leads 7, slot 5 is a team of its own, and the log says 2
// teams with 3 entities.
void G_FindTeams() {
    int teams = 0;
    int members = 0;
    for (int i = 1; i < globals.num_edicts; ++i) {
        Edict* master = &g_edicts[i];
        // A slave already belongs to an earlier master's chain; starting a team from it would
        // overwrite its teammaster.
        if (!master->inuse || !master->team || (master->flags & FL_TEAMSLAVE)) continue;
        master->teammaster = master;
        Edict* last = master;
        ++teams;
        ++members;
        for (int j = i + 1; j < globals.num_edicts; ++j) {
            Edict* other = &g_edicts[j];
            if (!other->inuse || !other->team || (other->flags & FL_TEAMSLAVE)) continue;
            if (std::strcmp(master->team, other->team) != 0) continue;
            // Appending at the tail keeps slot order. The last member's teamchain is not written
            // here, so the end of a chain relies on the cleared slots.
            last->teamchain = other;
            last = other;
            other->teammaster = master;
            // This flag is what makes both loops pass over the entity from now on, so it joins one
            // chain only.
            other->flags |= FL_TEAMSLAVE;
            ++members;
        }
    }
    gi.debug_printf("%i teams with %i entities\n", teams, members);
}

// Starts a level. The arguments are read after level memory is released and level is reset, so
// none of them may point into either.
void SpawnEntities(const char* mapname, const char* entities, const char* spawnpoint) {
    clamp_skill();
    // Has to come before the loop below wipes the entity slots, the clients' own included.
    SaveClientData();
    empty_bot_item_lists();
    // Releases the strings made by ED_NewString. The old entities still point at them until their
    // slots are cleared just below, so nothing may use those entities in between.
    gi.free_tags(tag_level);

    level = LevelState{};
    for (int i = 0; i < game.maxentities; ++i) g_edicts[i] = Edict{};
    Q_strncpyz(level.mapname, mapname ? mapname : "", sizeof level.mapname);
    Q_strncpyz(game.spawnpoint, spawnpoint ? spawnpoint : "", sizeof game.spawnpoint);
    gi.debug_printf("Starting Map: %s\n", level.mapname);

    // Wiping the slots also cleared these links. Slot 0 is the world, so client 0 belongs to slot
    // 1, client 1 to slot 2, and so on.
    for (int i = 0; i < game.maxclients; ++i) g_edicts[i + 1].client = game.clients + i;

    Edict* ent = nullptr;
    int inhibited = 0;
    const char* data = entities;
    for (;;) {
        const char* token = COM_Parse(&data);
        // COM_Parse reports the end of the text through data, which makes this the normal way out
        // of the loop.
        if (!data) break;
        if (token[0] != '{') game_error("ED_LoadFromFile: found %s when expecting {", token);

        // Only the first block gets slot 0, and ED_CallSpawn runs the world set-up for that slot
        // alone, so worldspawn has to lead the entity text.
        ent = ent ? G_Spawn() : g_edicts;
        data = ED_ParseEdict(data, ent);

        // The world is exempt from filtering and keeps its spawnflags untouched.
        if (ent != g_edicts) {
            // Freed before ED_CallSpawn, so a filtered entity never runs its spawn function.
            if (ent->spawnflags & SPAWNFLAG_NOT_DEATHMATCH) {
                G_FreeEdict(ent);
                ++inhibited;
                continue;
            }
            // Skill and game-mode filters do not apply in deathmatch.
            ent->spawnflags &= ~(SPAWNFLAG_NOT_EASY | SPAWNFLAG_NOT_MEDIUM | SPAWNFLAG_NOT_HARD |
                                 SPAWNFLAG_NOT_DEATHMATCH | SPAWNFLAG_NOT_COOP);
        }
        ED_CallSpawn(ent);
    }
    gi.debug_printf("%i entities inhibited\n", inhibited);

    // Members of a team may stand anywhere in the text and spawn functions may free entities, so
    // chains are built only once the last block is done.
    G_FindTeams();

    // Gives NodeCheck an entity to run from, first called 1.5 s into the level.
    Edict* check = G_Spawn();
    check->think = NodeCheck;
    check->nextthink = level.time + 1.5f;

    sl_GameStart(&gi, level);
    CTFSetupTechSpawn();
}

// Sets up the world entity and level-wide state. It runs while st still holds the keys of the
// world's own block and ahead of the map's other entities, so the assets and settings made here
// are in place when those spawn.
void SP_worldspawn(Edict* ent) {
    ent->movetype = MOVETYPE_PUSH;
    ent->solid = SOLID_BSP;
    // Slot 0 is handed out directly and not through G_Spawn, so it is marked as used here.
    ent->inuse = 1;
    ent->modelindex = 1;  // the map itself

    InitBodyQue();
    SetItemNames();

    if (st.nextmap && st.nextmap[0]) {
        // The next map name is queued as a console command later.
        if (is_plain_map_name(st.nextmap))
            Q_strncpyz(level.nextmap, st.nextmap, sizeof level.nextmap);
        else
            gi.debug_printf("worldspawn: nextmap \"%s\" is not a plain map name, ignored\n", st.nextmap);
    }

    // A map's message doubles as its title. Without one, only level_name falls back to the map
    // name; the config string is not written.
    if (ent->message && ent->message[0]) {
        gi.configstring(slot_level_name, ent->message);
        Q_strncpyz(level.level_name, ent->message, sizeof level.level_name);
    } else {
        Q_strncpyz(level.level_name, level.mapname, sizeof level.level_name);
    }

    char text[128];
    gi.configstring(slot_sky, st.sky && st.sky[0] ? st.sky : "unit1_");
    Com_sprintf(text, sizeof text, "%f", double(st.skyrotate));
    gi.configstring(slot_sky_rotate, text);
    Com_sprintf(text, sizeof text, "%f %f %f", double(st.skyaxis.x), double(st.skyaxis.y),
                double(st.skyaxis.z));
    gi.configstring(slot_sky_axis, text);
    // On the world entity the "sounds" key is the CD track number, so 9 is sent as "9".
    Com_sprintf(text, sizeof text, "%i", ent->sounds);
    gi.configstring(slot_cd_track, text);
    Com_sprintf(text, sizeof text, "%i", maxclients ? int(maxclients->value) : 0);
    gi.configstring(slot_max_clients, text);

    if (ctf && ctf->value) {
        gi.configstring(slot_status_bar, ctf_statusbar);
        for (const char* picture : ctf_pictures) gi.imageindex(picture);
    } else {
        gi.configstring(slot_status_bar, dm_statusbar);
    }

    gi.imageindex("i_help");
    level.pic_health = gi.imageindex("i_health");
    gi.imageindex("help");
    gi.imageindex("field_3");

    // Written on every level start, so a map without the key returns to 800 and does not inherit
    // the gravity of the map before. The key is kept as text because it goes straight into a
    // setting.
    gi.cvar_set("sv_gravity", st.gravity ? st.gravity : "800");

    // Looked up again for each level, so the global matches the sounds registered for the current
    // map.
    snd_fry = gi.soundindex("player/fry.wav");
    PrecacheItem(FindItem("AK42 Assault Pistol"));

    for (const char* sound : world_sounds) gi.soundindex(sound);
    // These paths do not start with "#", so registering them ahead of the weapon models does not
    // disturb the numbering of the "#" models.
    for (const char* model : gib_models) gi.modelindex(model);
    for (const char* model : visible_weapon_models) gi.modelindex(model);

    write_light_styles();

    LoadMOTD();
    Load_BotChat();
    Bot_InitNodes();
    // A failed load is followed by a second reset, so the level starts from the initial table and
    // not from whatever the load left in it.
    if (!Bot_LoadNodes()) Bot_InitNodes();
}

// Lists the class names in table order; item classnames are not among them. The pointers are
// string literals and stay valid after the vector is gone.
std::vector<const char*> SpawnClassNames() {
    std::vector<const char*> names;
    for (const SpawnRow& row : spawns) names.push_back(row.classname);
    return names;
}

// Includes keys that are accepted but ignored, such as "light". The pointers are literals here
// too.
std::vector<const char*> MapKeyNames() {
    std::vector<const char*> names;
    for (const FieldRow& row : fields) names.push_back(row.key);
    return names;
}
