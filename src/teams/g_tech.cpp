// Techs: four carried powers that wander the level, one of each, at most one
// per player.
#include <cstdlib>
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "world/world.h"

const char* const tnames[num_techs + 1] = {"item_tech1", "item_tech2", "item_tech3", "item_tech4", nullptr};
int techspawn;

namespace {

// The spawner of the current level. The flag alone would survive a level
// start that did not pass through the level exit and leave that level
// without techs, so the spawner itself must still be alive.
Edict* tech_spawner;

constexpr float tech_wander_delay = 60;

bool is_bot(const Edict* ent) { return ent->classname && std::strcmp(ent->classname, "bot") == 0; }

// Each effect keeps its catalogue row in a static of its own, looked up once.
struct TechRow {
    const char* classname;
    const ItemDef* row;
    bool looked_up;
};

const ItemDef* tech_row(TechRow& cache) {
    if (!cache.looked_up) {
        cache.row = FindItemByClassname(cache.classname);
        cache.looked_up = true;
    }
    return cache.row;
}

bool holds(Edict* ent, TechRow& cache) {
    if (!ent || !ent->client) return false;
    const ItemDef* row = tech_row(cache);
    return row && ent->client->pers.inventory[item_index(row)] > 0;
}

TechRow resistance_row{"item_tech1", nullptr, false};
TechRow strength_row{"item_tech2", nullptr, false};
TechRow haste_row{"item_tech3", nullptr, false};
TechRow regeneration_row{"item_tech4", nullptr, false};

void tech_sound(Edict* player, const char* sound) {
    float volume = player->client->silencer_shots ? 0.2f : 1.0f;
    gi.sound(player, channel_voice, gi.soundindex(sound), volume, falloff_normal, 0);
}

// A dropped tech lies in the world again: bots may seek it and it wanders on.
void lay_dropped_tech(Edict* dropped) {
    AddItemToList(dropped);
    dropped->think = TechThink;
    dropped->nextthink = level.time + tech_wander_delay;
}

}  // namespace

void CTFSetupTechSpawn() {
    if (techspawn && tech_spawner && tech_spawner->inuse && tech_spawner->think == SpawnTechs) return;
    if (dmflags_value() & DF_CTF_NO_TECH) return;
    Edict* spawner = G_Spawn();
    spawner->think = SpawnTechs;
    spawner->nextthink = level.time + 2;
    tech_spawner = spawner;
    techspawn = 1;
}

void SpawnTechs(Edict*) {
    for (int i = 0; tnames[i]; i++) {
        const ItemDef* row = FindItemByClassname(tnames[i]);
        if (!row) continue;
        if (Edict* spot = FindTechSpawn()) SpawnTech(row, spot);
    }
}

Edict* FindTechSpawn() {
    int steps = rand() % 16;
    Edict* spot = nullptr;
    while (steps-- > 0) spot = G_Find(spot, FOFS(classname), "info_player_deathmatch");
    if (!spot) spot = G_Find(nullptr, FOFS(classname), "info_player_deathmatch");
    return spot;
}

void SpawnTech(const ItemDef* item, Edict* spot) {
    Edict* tech = G_Spawn();
    tech->classname = const_cast<char*>(item->classname);
    tech->item = item;
    tech->spawnflags = DROPPED_ITEM;
    tech->effects = unsigned(item->world_model_flags);
    tech->renderfx = render_glow;
    tech->mins = {-15, -15, -15};
    tech->maxs = {15, 15, 15};
    if (item->world_model) gi.setmodel(tech, item->world_model);
    tech->solid = SOLID_TRIGGER;
    tech->movetype = MOVETYPE_TOSS;
    tech->owner = tech;
    tech->touch = Touch_Item;

    tech->angles = {0, float(rand() % 360), 0};
    vec3 forward;
    AngleVectors(tech->angles, &forward, nullptr, nullptr);
    tech->origin = spot->origin;
    tech->origin.z += 16;
    tech->velocity = forward * 100;
    tech->velocity.z = 300;

    tech->think = TechThink;
    tech->nextthink = level.time + tech_wander_delay;
    gi.linkentity(tech);
    AddItemToList(tech);
}

void TechThink(Edict* tech) {
    Edict* spot = FindTechSpawn();
    if (!spot) {
        tech->nextthink = level.time + tech_wander_delay;
        return;
    }
    RemoveFromList(tech);
    SpawnTech(tech->item, spot);
    G_FreeEdict(tech);
}

// The catalogue never changes while the module runs, so the tech rows are
// found once (the status bar asks for every player every frame).
const ItemDef* const* tech_rows() {
    static const ItemDef* rows[num_techs];
    static bool found = false;
    if (!found) {
        for (int i = 0; i < num_techs; i++) rows[i] = FindItemByClassname(tnames[i]);
        found = game.num_items > 0;  // before the catalogue is set up nothing is found
    }
    return rows;
}

const ItemDef* CTFWhat_Tech(Edict* ent) {
    if (!ent || !ent->client) return nullptr;
    const ItemDef* const* rows = tech_rows();
    for (int i = 0; i < num_techs; i++) {
        const ItemDef* row = rows[i];
        if (row && ent->client->pers.inventory[item_index(row)] > 0) return row;
    }
    return nullptr;
}

bool CTFPickup_Tech(Edict* ent, Edict* other) {
    if (!other || !other->client || !ent->item) return false;
    if (CTFWhat_Tech(other)) {
        CTFHasTech(other);
        return false;
    }
    other->client->pers.inventory[item_index(ent->item)]++;
    other->client->tech_regen_time = level.time;
    RemoveFromList(ent);
    return true;
}

void CTFHasTech(Edict* who) {
    Client* client = who->client;
    if (level.time - client->tech_message_time <= 2) return;
    if (is_bot(who)) return;
    gi.center_printf(who, "You already have a TECH powerup.");
    client->tech_message_time = level.time;
}

void CTFDrop_Tech(Edict* ent, const ItemDef* item) {
    if (!ent->client || !item) return;
    Edict* dropped = Drop_Item(ent, item);
    // The wander step replaces the make-touchable step: the dropper stays the
    // owner, whom the dropped item ignores, for as long as it lies there.
    lay_dropped_tech(dropped);
    ent->client->pers.inventory[item_index(item)] = 0;
}

void CTFDeadDropTech(Edict* ent) {
    if (!ent || !ent->client) return;
    for (int i = 0; tnames[i]; i++) {
        const ItemDef* row = FindItemByClassname(tnames[i]);
        if (!row) continue;
        int& count = ent->client->pers.inventory[item_index(row)];
        if (count <= 0) continue;
        Edict* dropped = Drop_Item(ent, row);
        lay_dropped_tech(dropped);
        dropped->velocity.x = float(rand() % 600 - 300);
        dropped->velocity.y = float(rand() % 600 - 300);
        dropped->owner = nullptr;  // the dead may take it back at once
        count = 0;
    }
}

void CTFRespawnTech(Edict* ent) {
    RemoveFromList(ent);
    if (Edict* spot = FindTechSpawn(); spot && ent->item) SpawnTech(ent->item, spot);
    G_FreeEdict(ent);
}

int CTFApplyResistance(Edict* ent, int dmg) {
    if (dmg && holds(ent, resistance_row)) {
        tech_sound(ent, "ctf/tech1.wav");
        return dmg / 2;
    }
    return dmg;
}

int CTFApplyStrength(Edict* ent, int dmg) {
    if (dmg && holds(ent, strength_row)) return dmg * 2;
    return dmg;
}

bool CTFApplyStrengthSound(Edict* ent) {
    if (!holds(ent, strength_row)) return false;
    Client* client = ent->client;
    if (client->tech_sound_time < level.time) {
        client->tech_sound_time = level.time + 1;
        bool quad = client->quad_framenum > float(level.framenum);
        tech_sound(ent, quad ? "ctf/tech2x.wav" : "ctf/tech2.wav");
    }
    return true;
}

bool CTFApplyHaste(Edict* ent) { return holds(ent, haste_row); }

void CTFApplyRegeneration(Edict* ent) {
    if (!holds(ent, regeneration_row)) return;
    Client* client = ent->client;
    if (!(client->tech_regen_time < level.time)) return;
    client->tech_regen_time = level.time;
    if (ent->health >= 150) return;
    ent->health += 5;
    if (ent->health > 150) ent->health = 150;
    client->tech_regen_time = level.time + 0.5f;
    if (client->tech_sound_time < level.time) {
        client->tech_sound_time = level.time + 1;
        tech_sound(ent, "ctf/tech4.wav");
    }
}

bool CTFHasRegeneration(Edict* ent) { return holds(ent, regeneration_row); }
