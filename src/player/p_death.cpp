// A player's death: the corpse or the gibs, the obituary and the frags, the
// dropped weapon and quad, and the clean-up of what the player carried.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "log/log.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "world/world.h"

namespace {

// Rotates the standing death animations.
int death_animation_counter;

bool in_deathmatch() { return deathmatch && deathmatch->value != 0; }

bool is_bot(const Edict* ent) { return ent && ent->classname && Q_stricmp(ent->classname, "bot") == 0; }

const char* name_of(const Edict* ent) { return ent && ent->client ? ent->client->pers.netname : ""; }

void change_score(Edict* ent, int delta) {
    if (in_deathmatch() && ent && ent->client) ent->client->resp.score += delta;
}

// ---- obituary texts ----

struct CodeText {
    int code;
    const char* text;
};

// Deaths by the world, whoever the attacker.
constexpr CodeText environment_deaths[] = {
    {MOD_WATER, "sank like a rock"},
    {MOD_SLIME, "melted"},
    {MOD_LAVA, "does a back flip into the lava"},
    {MOD_CRUSH, "was squished"},
    {MOD_FALLING, "cratered"},
    {MOD_SUICIDE, "suicides"},
    {MOD_EXPLOSIVE, "blew up"},
    {MOD_BARREL, "blew up"},
    {MOD_BOMB, "was in the wrong place"},
    {MOD_SPLASH, "was in the wrong place"},
    {MOD_TRIGGER_HURT, "was in the wrong place"},
    {MOD_EXIT, "found a way out"},
    {MOD_TARGET_BLASTER, "got blasted"},
};

struct SelfKill {
    int code;
    const char* female;
    const char* male;
};
constexpr SelfKill self_kills[] = {
    {MOD_G_SPLASH, "tripped on her own grenade", "tripped on his own grenade"},
    {MOD_HG_SPLASH, "tripped on her own grenade", "tripped on his own grenade"},
    {MOD_R_SPLASH, "blew herself up", "blew himself up"},
    {MOD_BFG_BLAST, "should have used a smaller gun", "should have used a smaller gun"},
    {MOD_HELD_GRENADE, "tried to put the pin back in", "tried to put the pin back in"},
    {MOD_ESHELL_SPLASH, "used the wrong end of her explosive super shotgun",
     "used the wrong end of his explosive super shotgun"},
};
constexpr SelfKill any_other_self_kill = {0, "killed herself", "killed himself"};

struct KillText {
    int code;
    const char* message;
    const char* suffix;
};
constexpr KillText player_kills[] = {
    {MOD_BLASTER, "was blasted by", ""},
    {MOD_SHOTGUN, "was gunned down by", ""},
    {MOD_SSHOTGUN, "was blown away by", "'s super shotgun"},
    {MOD_MACHINEGUN, "was machinegunned by", ""},
    {MOD_CHAINGUN, "was cut in half by", "'s chaingun"},
    {MOD_GRENADE, "was popped by", "'s grenade"},
    {MOD_G_SPLASH, "was shredded by", "'s shrapnel"},
    {MOD_ROCKET, "ate", "'s rocket"},
    {MOD_R_SPLASH, "almost dodged", "'s rocket"},
    {MOD_HYPERBLASTER, "was melted by", "'s hyperblaster"},
    {MOD_RAILGUN, "was railed by", ""},
    {MOD_BFG_LASER, "saw the pretty lights from", "'s BFG"},
    {MOD_BFG_BLAST, "was disintegrated by", "'s BFG blast"},
    {MOD_BFG_EFFECT, "couldn't hide from", "'s BFG"},
    {MOD_HANDGRENADE, "caught", "'s handgrenade"},
    {MOD_HG_SPLASH, "didn't see", "'s handgrenade"},
    {MOD_TELEFRAG, "has been telefragged by", " !"},
    {MOD_HELD_GRENADE, "feels", "'s pain"},
    {MOD_GRAPPLE, "was gutted by", "'s grappling hook"},
    {MOD_ARROW, "was nailed by", "'s arrow"},
    {MOD_ESSHOTGUN, "was flattened by", "'s explosive super shotgun"},
    {MOD_AIRFIST, "was blown away by", "'s airgun"},
    {MOD_PROXYMINE, "was kissed by", "'s proxy mine"},
    {MOD_HOMING, "was the target of", "'s homing missile"},
    {MOD_BUZZSAW, "was cut in half by", "'s buzzsaw"},
    {MOD_VORTEX, "was sucked in by", "'s gravity vortex"},
    {MOD_KAMIKAZE, "was killed by", "'s kamikaze bomb"},
    {MOD_SWORD, "was cut in half", "'s bastard sword"},
    {MOD_LASERTURRET, "was caught by", "'s turret"},
    {MOD_CHAINSAW, "couldn't hide from", "'s chainsaw"},
    {MOD_POISONGRENADE, "couldn't stand all the poison off", "'s poison grenade"},
    {MOD_FLASHGRENADE, "couldn't stand the light off", "'s flash grenade"},
    {MOD_POISONARROW, "couldn't stand all the poison off", "'s poison arrow"},
    {MOD_AK42, "was shot by", ""},
    {MOD_ESHELL_SPLASH, "was pulverized by", "'s explosive blast"},
};

template <class Row, size_t N>
const Row* find_code(const Row (&rows)[N], int code) {
    for (const Row& row : rows)
        if (row.code == code) return &row;
    return nullptr;
}

// ---- bot chat after a death ----

// Copies a chat line with every "%s" replaced by the argument. The lines come
// from a file, so they are never used as a format: other directives stay as
// they are written ("%%" becomes "%").
void expand_chat_line(const char* line, const char* argument, char* out, size_t size) {
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size) out[n++] = c;
    };
    for (const char* p = line; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            for (const char* a = argument; *a; ++a) put(*a);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else {
            put(*p);
        }
    }
    out[n] = '\0';
}

// A random line of a chat section, said by the bot in its three parts.
void bot_says_line(Edict* bot, int section, const char* argument) {
    if (section < 0 || section >= chat_sections) return;
    int last = chat_linecount[section];
    if (last < 0) return;
    int index = int(float(last) * random_unit());
    if (index >= chat_lines_per_section) index = chat_lines_per_section - 1;
    const char* line = chat_text[section][index];
    if (!line) return;
    char text[chat_line_size + 64];
    expand_chat_line(line, argument, text, sizeof(text));
    Bot_Say(bot, false, "%s: ", name_of(bot));
    Bot_Say(bot, false, "%s", text);
    Bot_Say(bot, false, "\n");
}

constexpr int chat_after_kill = 1;
constexpr int chat_after_teamkill = 2;
constexpr int chat_when_dying = 3;

// A bot that killed a player who can see it taunts or regrets.
void bot_reacts_to_kill(Edict* victim, Edict* bot) {
    if (!is_bot(bot) || !visible(victim, bot)) return;
    int r = std::rand();
    if (TeamMembers(victim, bot)) {
        bot_says_line(bot, chat_after_teamkill, name_of(victim));
        return;
    }
    if (bot->health > 20 && infront(victim, bot)) {
        float u = float(r & 0x7fff) / 32767.0f;
        if (u < 0.4f)
            Bot_Wave(bot, 0, 1.1f);
        else if (u >= 0.8f)
            Bot_Wave(bot, 2, 1.7f);
        else
            Bot_Wave(bot, 1, 1.1f);
    }
    bot_says_line(bot, chat_after_kill, name_of(victim));
}

// Credit for a kill by something the player owns: a rocket turret (and its
// rockets) counts only for rocket codes, a laser mine's beam only for the
// laser code.
void owned_kill(Edict* self, Edict* owner, int code, bool ff, bool by_laser_mine) {
    bool female = IsFemale(self);
    bool rocket = !by_laser_mine && (code == MOD_ROCKET || code == MOD_R_SPLASH);
    bool laser = by_laser_mine && code == MOD_TARGET_LASER;
    if (owner == self) {
        const char* text = nullptr;
        if (rocket)
            text = female ? "is killed by her own rocket turret" : "is killed by his own rocket turret";
        else if (laser)
            text = female ? "fries her brains on her own laser mine" : "fries his brains on his own laser mine";
        if (!text) return;
        bprintf2(print_medium, "%s %s\n", name_of(self), text);
        change_score(self, -1);
        return;
    }
    const char* message = nullptr;
    const char* suffix = nullptr;
    if (rocket && code == MOD_ROCKET) {
        message = "eats a rocket from";
        suffix = "'s rocket turret";
    } else if (rocket) {
        message = "almost snuck away from";
        suffix = "'s rocket turret";
    } else if (laser) {
        message = "sees the light from";
        suffix = "'s laser mine";
    }
    if (!message) return;
    bprintf2(print_medium, "%s %s %s%s\n", name_of(self), message, name_of(owner), suffix);
    change_score(owner, ff ? -1 : 1);
}

}  // namespace

void ClientObituary(Edict* self, Edict* inflictor, Edict* attacker) {
    (void)inflictor;
    if (!in_deathmatch()) {
        bprintf2(print_medium, "%s died.\n", name_of(self));
        return;
    }
    int code = meansOfDeath & ~MOD_FRIENDLY_FIRE;
    bool ff = (meansOfDeath & MOD_FRIENDLY_FIRE) != 0;

    const char* message = nullptr;
    if (const CodeText* row = find_code(environment_deaths, code)) message = row->text;
    if (!message && attacker == self) {
        const SelfKill* row = find_code(self_kills, code);
        if (!row) row = &any_other_self_kill;
        message = IsFemale(self) ? row->female : row->male;
    }
    if (message) {
        bprintf2(print_medium, "%s %s.\n", name_of(self), message);
        change_score(self, -1);
        self->enemy = nullptr;
        if (is_bot(self)) bot_says_line(self, chat_when_dying, name_of(self));
        return;
    }

    self->enemy = attacker;
    if (!attacker) return;
    if (attacker->client) {
        const KillText* row = find_code(player_kills, code);
        if (!row) {
            bprintf2(print_medium, "%s died.\n", name_of(self));
            change_score(self, -1);
            return;
        }
        bprintf2(print_medium, "%s %s %s%s\n", name_of(self), row->message, name_of(attacker), row->suffix);
        change_score(attacker, ff ? -1 : 1);
        bot_reacts_to_kill(self, attacker);
        return;
    }

    // Something without a player record: credit whoever owns it.
    Edict* owner = attacker->owner;
    if (!owner) return;
    if (owner->client) {
        owned_kill(self, owner, code, ff, false);
        return;
    }
    // A laser mine's beam: the beam's owner is the mine, the mine's the player.
    Edict* player = owner->owner;
    if (player && player->client) owned_kill(self, player, code, ff, true);
}

void LookAtKiller(Edict* self, Edict* inflictor, Edict* attacker) {
    Edict* world = g_edicts;
    Edict* from = nullptr;
    if (attacker && attacker != world && attacker != self)
        from = attacker;
    else if (inflictor && inflictor != world && inflictor != self)
        from = inflictor;
    if (!from) {
        self->client->killer_yaw = self->angles.y;
        return;
    }
    vec3 dir = from->origin - self->origin;
    self->client->killer_yaw = float(std::atan2(double(dir.y), double(dir.x)) * 57.29577951308232);
}

void TossClientWeapon(Edict* self) {
    if (!in_deathmatch()) return;
    Client* client = self->client;
    int* inventory = client->pers.inventory;

    const ItemDef* item = client->pers.weapon;
    int ammo_index = client->ammo_index;
    bool ammo_index_valid = ammo_index >= 0 && ammo_index < num_catalogue_items;
    if (item && (!ammo_index_valid || inventory[ammo_index] <= 0)) item = nullptr;
    if (item && item->pickup_name && std::strcmp(item->pickup_name, "AK42 Assault Pistol") == 0) item = nullptr;

    // Faking death drops a real copy only when ammunition is left to share.
    if (item && self->health > 0 && item->ammo) {
        const ItemDef* ammo = FindItem(item->ammo);
        int quantity = ammo ? ammo->quantity : 0;
        if (inventory[ammo_index] <= quantity)
            item = nullptr;
        else
            inventory[ammo_index] -= quantity;
    }

    bool quad = (dmflags_value() & DF_QUAD_DROP) && client->quad_framenum > float(level.framenum + 10);
    float spread = (item && quad) ? 22.5f : 0.0f;

    if (item) {
        client->v_angle.y -= spread;
        Edict* drop = Drop_Item(self, item);
        client->v_angle.y += spread;
        if (drop) drop->spawnflags = DROPPED_PLAYER_ITEM;
    }
    if (quad) {
        const ItemDef* quad_row = FindItemByClassname("item_quad");
        if (!quad_row) return;
        client->v_angle.y += spread;
        Edict* drop = Drop_Item(self, quad_row);
        client->v_angle.y -= spread;
        if (!drop) return;
        drop->spawnflags |= DROPPED_PLAYER_ITEM;
        drop->touch = Touch_Item;
        // The dropped quad carries the time that was left of it.
        drop->nextthink = level.time + (client->quad_framenum - float(level.framenum)) * 0.1f;
        drop->think = G_FreeEdict;
    }
}

namespace {

void free_marker(Edict*& marker) {
    if (marker && marker->inuse) G_FreeEdict(marker);
    marker = nullptr;
}

}  // namespace

// A body going down, dead or playing dead: no spin, no carried models or
// sounds, tossed, still damageable, and a low box.
void fallen_body(Edict* self) {
    self->avelocity = vec3{};
    self->angles.x = 0;
    self->angles.z = 0;
    self->modelindex2 = 0;
    self->modelindex3 = 0;
    self->sound = 0;
    self->movetype = MOVETYPE_TOSS;
    self->takedamage = DAMAGE_YES;
    self->client->weapon_sound = 0;
    self->maxs.z = -8;
}

// The falling corpse of a player or bot: a fallen body that collides as a
// dead player.
void player_die_corpse(Edict* self) {
    fallen_body(self);
    self->svflags &= SVF_DEADMONSTER;
    self->solid = SOLID_BBOX;
    self->clipmask = mask_player_solid;
}

// The part of a death players and bots share: powers and inventory gone, the
// jetpack's blast, gibs below -40 health or else the death animation (each
// kind of player turns through the three with its own counter), dead state.
void player_die_body(Edict* self, int damage, bool was_alive, int& animation_turn) {
    Client* client = self->client;
    client->quad_framenum = 0;
    client->invisible_framenum = 0;
    client->invincible_framenum = 0;
    client->breather_framenum = 0;
    client->enviro_framenum = 0;
    std::memset(client->pers.inventory, 0, sizeof(client->pers.inventory));

    if (Jet_Active(self)) {
        Jet_BecomeExplosion(self, damage);
        client->jet_framenum = 0;
    }

    if (self->health < -40) {
        gi.sound(self, channel_body, gi.soundindex("misc/udeath.wav"), 1, falloff_normal, 0);
        static const char* const gibs[] = {
            "models/objects/gibs/sm_gib1/tris.md2", "models/objects/gibs/sm_gib2/tris.md2",
            "models/objects/gibs/sm_gib2/tris.md2", "models/objects/gibs/sm_gib3/tris.md2",
            "models/objects/gibs/sm_gib4/tris.md2", "models/objects/gibs/sm_gib5/tris.md2",
            "models/objects/gibs/bone2/tris.md2",
        };
        for (const char* gib : gibs) ThrowGib(self, gib, damage, 0);
        ThrowClientHead(self, damage);
        client->anim_end = 0;
        client->anim_priority = ANIM_DEATH;
        self->takedamage = DAMAGE_NO;
    } else {
        if (was_alive) {
            animation_turn = (animation_turn + 1) % 3;
            client->anim_priority = ANIM_DEATH;
            int first, last;
            if (client->pm_flags & moveflag_ducked) {
                first = 172;
                last = 177;
            } else if (animation_turn == 1) {
                first = 183;
                last = 189;
            } else if (animation_turn == 2) {
                first = 189;
                last = 197;
            } else {
                first = 177;
                last = 183;
            }
            self->frame = first;
            client->anim_end = last;
            char sound[32];
            Com_sprintf(sound, sizeof(sound), "*death%i.wav", std::rand() % 4 + 1);
            gi.sound(self, channel_voice, gi.soundindex(sound), 1, falloff_normal, 0);
        }
        self->modelindex = 255;
    }

    self->deadflag = DEAD_DEAD;
    client->poison_amount = 0;
    client->invisible = 0;
    client->blind_amount = 0;
}

void player_die(Edict* self, Edict* inflictor, Edict* attacker, int damage, vec3 point) {
    (void)point;
    Client* client = self->client;
    bool was_alive = self->deadflag == DEAD_NO;

    client->scanner_on = 0;
    player_die_corpse(self);

    if (was_alive || client->fakedeath_on) {
        client->fakedeath_on = 0;
        client->respawn_time = level.time + 1;
        LookAtKiller(self, inflictor, attacker);
        client->pm_type = move_dead;
        ClientObituary(self, inflictor, attacker);
        sl_WriteStdLogDeath(&gi, level, self, inflictor, attacker);
        CTFFragBonuses(self, inflictor, attacker);
        TossClientWeapon(self);
        CTFDeadDropFlag(self);
        CTFDeadDropTech(self);
        if (in_deathmatch() && !client->showscores) Cmd_Help_f(self);
    }

    player_die_body(self, damage, was_alive, death_animation_counter);

    free_marker(client->path_debug_target);
    client->flashlight_on = 0;
    free_marker(client->flashlight);
    free_marker(client->teleporter_marker);

    gi.linkentity(self);
}
