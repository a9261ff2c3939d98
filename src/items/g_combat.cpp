// The damage model: every hit goes through T_Damage, which applies team
// rules, knockback, god mode, invulnerability, power armor and armor before
// health; plus the explosion helpers (line of fire, radius damage, radius
// search) and the skin and model team test the friendly-fire rule uses.
#include <cmath>
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "world/world.h"

// Takes a hit from raw points to its effect on the target. T_Damage passes the damage through a
// fixed chain, from team rules to health, and each absorbing stage works on what the earlier ones
// left. The radius functions turn distance into points and send each entity they reach through
// that same chain. meansOfDeath is shared state: T_Damage sets it before any pain or die callback
// runs, so it describes the latest hit to get that far.
int meansOfDeath;

namespace {

// Armor records keep their shares as floats; 0.6f times 50 is 30.000002 in
// single precision and would round up to 31. Whole percentages give the
// exact figures (50 energy damage on body armor absorbs 30).
int armor_absorption(int take, float protection) {
    int percent = int(std::lround(double(protection) * 100.0));
    if (percent <= 0 || take <= 0) return 0;
    // Adding 99 rounds the share up, so a 1 point hit at 30 percent gives (30 + 99) / 100 = 1 and
    // still costs armor.
    return int((long long)take * percent + 99) / 100;
}

bool movetype_ignores_knockback(int movetype) {
    return movetype == MOVETYPE_NONE || movetype == MOVETYPE_PUSH || movetype == MOVETYPE_STOP ||
           movetype == MOVETYPE_BOUNCE;
}

// Index 0 stands for no item, which the caller tests before it touches the inventory.
int inventory_index_of(const ItemDef* row) { return row ? item_index(row) : 0; }

// Power screen or shield: what it stops of `take`, spending one cell a point.
int absorb_with_power_armor(Edict* targ, vec3 point, vec3 normal, int take) {
    Client* client = targ->client;
    int type = PowerArmorType(targ);
    if (type == power_armor_none) return 0;
    const ItemDef* cells_row = it_cells ? it_cells : FindItem("Cells");
    int cells_index = inventory_index_of(cells_row);
    if (cells_index <= 0) return 0;
    int cells = client->pers.inventory[cells_index];
    if (cells <= 0) return 0;

    int most = 0;
    int effect = 0;
    if (type == power_armor_screen) {
        // The screen covers only the front.
        vec3 forward;
        AngleVectors(targ->angles, &forward, nullptr, nullptr);
        vec3 to_point = point - targ->origin;
        VectorNormalize(to_point);
        // Both vectors have length 1, so 0.3 is the cosine of about 72 degrees: hits further than
        // that off the facing direction pass the screen.
        if (DotProduct(to_point, forward) <= 0.3f) return 0;
        most = take / 3;
        effect = fx_screen_sparks;
    } else {
        // Integer division rounds down: of 50 points a shield stops 33 and a screen 16.
        most = 2 * take / 3;
        effect = fx_shield_sparks;
    }
    int psave = cells < most ? cells : most;
    SpawnDamage(effect, point, normal, psave);
    targ->powerarmor_time = level.time + 0.2f;
    client->pers.inventory[cells_index] -= psave;
    return psave;
}

// Worn armor: its share of `take`, at most the armor points left.
int absorb_with_armor(Edict* targ, vec3 point, vec3 normal, int take, int dflags, int spark) {
    int index = ArmorIndex(targ);
    if (index <= 0) return 0;
    const ItemDef* row = GetItemByIndex(index);
    if (!row || !row->armor_record) return 0;
    const ArmorInfo* info = row->armor_record;
    float protection = (dflags & DAMAGE_ENERGY) ? info->energy_protection : info->normal_protection;
    int asave = armor_absorption(take, protection);
    // A reference into the inventory, so the subtraction below wears down the real armor; the
    // clamp keeps the count from going below zero.
    int& count = targ->client->pers.inventory[index];
    if (asave > count) asave = count;
    if (asave > 0) {
        count -= asave;
        SpawnDamage(spark, point, normal, asave);
    }
    return asave;
}

bool ctf_on() { return ctf && ctf->value != 0; }

bool same_ctf_side(Edict* a, Edict* b) {
    // An entity is not its own side-mate, so damage players do to themselves is not stopped by the
    // team check.
    return a && b && a != b && a->client && b->client && a->client->resp.ctf_team == b->client->resp.ctf_team;
}

}  // namespace

void SpawnDamage(int type, vec3 origin, vec3 normal, int damage) {
    (void)damage;  // the host shows the effect; the amount is not sent
    // The writes build one message that is read back in the same order: type, position, direction.
    gi.write_byte(msg_temp_effect);
    gi.write_byte(type);
    gi.write_position(&origin);
    gi.write_dir(&normal);
    gi.multicast(&origin, dest_visible);
}

bool CheckTeamDamage(Edict* targ, Edict* attacker) { return ctf_on() && same_ctf_side(targ, attacker); }

void Killed(Edict* targ, Edict* inflictor, Edict* attacker, int damage, vec3 point) {
    if (targ->health < -999) targ->health = -999;
    // Set before the die callback, so that callback can already read who made the kill.
    targ->enemy = attacker;
    // Damageable things without a death of their own simply stay at their health.
    if (targ->die) targ->die(targ, inflictor, attacker, damage, point);
}

void T_Damage(Edict* targ, Edict* inflictor, Edict* attacker, vec3 dir, vec3 point, vec3 normal, int damage,
              int knockback, int dflags, int mod) {
    if (!targ || !targ->takedamage) return;

    int flags = dmflags_value();
    bool team_rules = (deathmatch && deathmatch->value != 0 && (flags & (DF_SKINTEAMS | DF_MODELTEAMS))) ||
                      (coop && coop->value != 0);
    if (targ != attacker && team_rules && OnSameTeam(targ, attacker)) {
        // Only the damage is dropped; the hit carries on, so a team-mate is still pushed.
        if (flags & DF_NO_FRIENDLY_FIRE)
            damage = 0;
        else
            mod |= MOD_FRIENDLY_FIRE;
    }
    meansOfDeath = mod;

    int spark = (dflags & DAMAGE_BULLET) ? fx_bullet_sparks : fx_sparks;
    // Callers may pass a direction of any length, as the radius functions do; without this, the
    // push would grow with distance.
    VectorNormalize(dir);

    if (attacker) damage = CTFApplyStrength(attacker, damage);

    Client* client = targ->client;
    if (targ->flags & FL_NO_KNOCKBACK) knockback = 0;
    if (!(dflags & DAMAGE_NO_KNOCKBACK) && knockback && !movetype_ignores_knockback(targ->movetype)) {
        // The floor of 50 limits how far light things fly. With knockback 100 and mass 200 the
        // push is 500 * 100 / 200 = 250 units per second, or 800 from the player's own blast. It
        // comes before the protection checks, so god mode does not prevent it.
        float mass = targ->mass < 50 ? 50.0f : float(targ->mass);
        // A player's own blast throws it far (rocket jumps).
        float scale = (client && attacker == targ) ? 1600.0f : 500.0f;
        targ->velocity += dir * (scale * float(knockback) / mass);
    }

    int take = damage;
    int save = 0;
    if ((targ->flags & FL_GODMODE) && !(dflags & DAMAGE_NO_PROTECTION)) {
        take = 0;
        save = damage;
        SpawnDamage(spark, point, normal, save);
    }
    if (client && client->invincible_framenum > level.framenum && !(dflags & DAMAGE_NO_PROTECTION)) {
        // The debounce time limits the sound to one every two seconds under rapid hits.
        if (targ->pain_debounce_time < level.time) {
            gi.sound(targ, channel_item, gi.soundindex("items/protect4.wav"), 1, falloff_normal, 0);
            targ->pain_debounce_time = level.time + 2;
        }
        take = 0;
        // Assigned rather than added, so a target with both protections counts the damage once.
        save = damage;
    }

    int psave = 0;
    int asave = 0;
    // With this flag set, a side-mate's hit spends neither cells nor armor.
    bool armor_bypassed_for_side = ctf_on() && (flags & DF_ARMOR_PROTECT) && same_ctf_side(targ, attacker);
    if (take > 0 && !(dflags & DAMAGE_NO_ARMOR) && client && !armor_bypassed_for_side) {
        // Armor only sees what power armor left. Of 100 points a shield with enough cells stops
        // 66; armor at 30 percent then takes 11 of the remaining 34, and 23 go on.
        psave = absorb_with_power_armor(targ, point, normal, take);
        take -= psave;
        if (take > 0) {
            asave = absorb_with_armor(targ, point, normal, take, dflags, spark);
            take -= asave;
        }
    }

    take = CTFApplyResistance(targ, take);

    // Returning here leaves health, the pain callback and the damage totals untouched.
    // DAMAGE_NO_PROTECTION skips this check.
    if (!(dflags & DAMAGE_NO_PROTECTION) && CheckTeamDamage(targ, attacker)) return;

    CTFCheckHurtCarrier(targ, attacker);

    if (take > 0) {
        SpawnDamage(client ? fx_blood : spark, point, normal, take);
        targ->health -= take;
        if (targ->health <= 0) {
            // Set before Killed, so later hits no longer push the dead player.
            if (client) targ->flags |= FL_NO_KNOCKBACK;
            Killed(targ, inflictor, attacker, take, point);
            return;
        }
        if (client) {
            // A player in god mode gets here only through DAMAGE_NO_PROTECTION: it loses health
            // but its pain callback is not run.
            if (!(targ->flags & FL_GODMODE) && targ->pain) targ->pain(targ, attacker, float(knockback), take);
        } else {
            if (targ->pain) targ->pain(targ, attacker, float(knockback), take);
        }
    }
    if (!client) return;

    // These add up over several hits, while damage_from keeps only the last point. A killing hit
    // has already returned and is not counted.
    client->damage_armor += save + asave;
    client->damage_parmor += psave;
    client->damage_blood += take;
    client->damage_knockback += knockback;
    client->damage_from = point;
}

bool CanDamage(Edict* targ, Edict* inflictor) {
    auto clear_to = [inflictor, targ](vec3 end) {
        TraceResult tr = gi.trace(&inflictor->origin, &vec3_origin, &vec3_origin, &end, inflictor, mask_solid);
        // A solid mover stops the trace at its own surface, so hitting the target itself counts as
        // clear.
        return tr.fraction == 1.0f || (targ->movetype == MOVETYPE_PUSH && tr.ent == targ);
    };
    // Movers have no useful origin: aim at the middle of their box.
    if (targ->movetype == MOVETYPE_PUSH) return clear_to((targ->absmin + targ->absmax) * 0.5f);

    // Sideways offsets from the origin, so a target whose middle is behind a thin obstacle can
    // still be reached.
    static constexpr float corners[4][2] = {{15, 15}, {15, -15}, {-15, 15}, {-15, -15}};
    if (clear_to(targ->origin)) return true;
    for (const auto& c : corners)
        if (clear_to(targ->origin + vec3{c[0], c[1], 0})) return true;
    return false;
}

void T_RadiusDamage(Edict* inflictor, Edict* attacker, float damage, Edict* ignore, float radius, int mod) {
    Edict* ent = nullptr;
    while ((ent = findradius(ent, inflictor->origin, radius)) != nullptr) {
        if (ent == ignore || !ent->takedamage) continue;
        vec3 centre = ent->origin + (ent->mins + ent->maxs) * 0.5f;
        // Half a point is lost per unit: 120 damage at 100 units leaves 70, or 35 for the
        // attacker. Beyond twice the damage nothing is left, however large the radius.
        float points = damage - 0.5f * VectorLength(inflictor->origin - centre);
        if (ent == attacker) points *= 0.5f;
        if (points > 0 && CanDamage(ent, inflictor)) {
            vec3 dir = ent->origin - inflictor->origin;
            T_Damage(ent, inflictor, attacker, dir, inflictor->origin, vec3_origin, int(points), int(points),
                     DAMAGE_RADIUS, mod);
        }
    }
}

// Unlike T_RadiusDamage, it makes no line of fire test, so walls give no cover. It also spares
// nobody, does not halve the attacker's share and measures to the entity's origin instead of its
// box centre.
void T_RadiusDamage2(Edict* attacker, vec3 origin, int mod, float damage, float radius) {
    Edict* ent = nullptr;
    while ((ent = findradius(ent, origin, radius)) != nullptr) {
        if (!ent->takedamage) continue;
        float points = damage - 0.5f * VectorLength(origin - ent->origin);
        if (points > 0) {
            vec3 dir = ent->origin - origin;
            T_Damage(ent, attacker, attacker, dir, origin, vec3_origin, int(points), int(points), DAMAGE_RADIUS,
                     mod);
        }
    }
}

// Pass null to start and then the previous result to go on; null comes back when the search ends.
// Distance is measured to the middle of the box.
Edict* findradius2(Edict* from, vec3 origin, float radius) {
    int start = from ? edict_index(from) + 1 : 0;
    for (int i = start; i < globals.num_edicts; ++i) {
        Edict* e = &g_edicts[i];
        if (!e->inuse) continue;
        vec3 centre = e->origin + (e->mins + e->maxs) * 0.5f;
        if (VectorLength(origin - centre) > radius) continue;
        return e;
    }
    return nullptr;
}

// ==== skin and model teams ====

const char* ClientTeam(Edict* ent) {
    static char team[512];
    team[0] = '\0';
    if (!ent || !ent->client) return team;
    Q_strncpyz(team, Info_ValueForKey(ent->client->pers.userinfo, "skin"), sizeof(team));
    char* slash = std::strchr(team, '/');
    if (!slash) return team;
    if (dmflags_value() & DF_MODELTEAMS) {
        *slash = '\0';
        return team;
    }
    return slash + 1;
}

bool OnSameTeam(Edict* ent1, Edict* ent2) {
    if (!(dmflags_value() & (DF_SKINTEAMS | DF_MODELTEAMS))) return false;
    // Only players have a team; two things without one are not team-mates.
    if (!ent1 || !ent2 || !ent1->client || !ent2->client) return false;
    // ClientTeam hands out one static buffer: keep the first text apart.
    char first[512];
    Q_strncpyz(first, ClientTeam(ent1), sizeof(first));
    // Letter case does not matter when teams are compared.
    return Q_stricmp(first, ClientTeam(ent2)) == 0;
}
