// The small gadgets: invisibility, the flashlight spot, the self teleporter,
// faking one's death and vomiting.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/g_cmds_local.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"

namespace {

// Counted in level frames: 300 frames for 30 s means ten frames a second, the same step as
// think_interval.
constexpr int invisibility_frames = 300;  // 30 s
constexpr float think_interval = 0.1f;
constexpr float flashlight_range = 8192;
constexpr float flashlight_pullback = 10;
// Placing subtracts it and jumping back adds it again, so both must use this one constant or the
// player would land at another height.
constexpr float marker_drop = 10;         // the marker sits this far below the player's origin
constexpr float teleport_pm_lift = 9;     // the movement origin goes this far above the marker
constexpr int marker_frames = 10;
constexpr int standing_viewheight = 22;
constexpr int fov_default = 90;
constexpr int fov_max = 160;
constexpr int getup_anim_end = 39;

// A variable that was never registered counts as off.
bool setting_on(const ConsoleVar* var) { return var && var->value != 0; }
bool ctf_on() { return setting_on(ctf); }

void play(Edict* ent, int channel, const char* sound, float volume) {
    gi.sound(ent, channel, gi.soundindex(sound), volume, falloff_normal, 0);
}

// The reference reads as null once its entity is gone or its slot has been reused, so this never
// frees a stranger's entity and may be called with no flashlight lit.
void flashlight_out(Client* client) {
    client->flashlight_on = 0;
    if (client->flashlight) G_FreeEdict(client->flashlight);
    client->flashlight = nullptr;
}

// The fixed view of a deathmatch server wins over the player's wish. Otherwise the userinfo text
// is clamped: "120" stays 120, "500" becomes 160, and text with no leading number parses as 0 and
// becomes 90.
int getup_fov(const Client* client) {
    if (setting_on(deathmatch) && (dmflags_value() & DF_FIXED_FOV)) return fov_default;
    // Read wide so a huge number is still "above the maximum".
    long long fov = std::strtoll(Info_ValueForKey(client->pers.userinfo, "fov"), nullptr, 10);
    if (fov < 1) return fov_default;
    if (fov > fov_max) return fov_max;
    return int(fov);
}

// A range of animation frames: the first goes to the entity's frame, the last to the client's
// anim_end.
struct DeathPose {
    int first, last;
};
constexpr DeathPose crouch_death = {172, 177};
constexpr DeathPose standing_deaths[] = {{177, 183}, {183, 189}, {189, 197}};

// Two draws choose among the standing poses, and the second draw is tested first. With even draws
// from 0 to 1 the last pose comes up in 33% of cases, the middle one in 0.67 * 0.33, about 22%,
// and the first in the remaining 45%. For example, first = 0.2 and second = 0.5 give frames 183 to
// 189. A ducked player has just one pose.
void start_death_pose(Edict* ent) {
    Client* client = ent->client;
    float first = random_unit();
    float second = random_unit();
    DeathPose pose;
    if (client->pm_flags & moveflag_ducked)
        pose = crouch_death;
    else if (second < 0.33f)
        pose = standing_deaths[2];
    else if (first < 0.33f)
        pose = standing_deaths[1];
    else
        pose = standing_deaths[0];
    ent->frame = pose.first;
    client->anim_end = pose.last;
}

void play_death_cry(Edict* ent) {
    static const char* const player_cries[] = {"*death1.wav", "*death2.wav", "*death3.wav", "*death4.wav"};
    if (random_unit() > 0.2f)
        play(ent, channel_voice, player_cries[std::rand() % 4], 1);
    else
        play(ent, channel_voice, "misc/fakedeath.wav", 1);
}

// Faking drops the weapon in hand (never the AK42). The drop shares out
// ammunition only; the weapon itself leaves the inventory too, so that
// faking again and again cannot litter the floor with copies.
void drop_weapon_in_hand(Edict* ent) {
    Client* client = ent->client;
    // Taken before the toss, so that the steps below deal with the weapon that was in hand then.
    const ItemDef* weapon = client->pers.weapon;
    int* inventory = client->pers.inventory;
    int ammo_index = client->ammo_index;
    // Index 0 means the weapon uses no ammunition. Such a weapon can show no drop in the count and
    // therefore stays in the inventory.
    bool ammo_known = ammo_index > 0 && ammo_index < num_catalogue_items;
    // The toss reports nothing back, so the drop is detected by comparing counts: 50 before and 30
    // after means it was dropped, 50 and 50 that it was kept.
    int ammo_before = ammo_known ? inventory[ammo_index] : 0;
    TossClientWeapon(ent);
    // A weapon is dropped only with a share of its ammunition.
    bool dropped = ammo_known && inventory[ammo_index] < ammo_before;
    if (!dropped || !weapon || weapon == it_ak42) return;
    int slot = item_index(weapon);
    // The test keeps the count from going below zero.
    if (inventory[slot] > 0) inventory[slot]--;
}

void start_fake_death(Edict* ent) {
    Client* client = ent->client;
    // Refused before anything is changed, so a poisoned player keeps his weapon, flag and timers.
    if (client->poison_amount > 0) {
        cprintf2(ent, print_high, "You can't fake death because you are poisoned!\n");
        return;
    }
    client->fakedeath_on = 1;
    // A held trigger must not keep the weapon firing from the "corpse".
    client->buttons &= ~button_attack;
    client->latched_buttons &= ~button_attack;
    fallen_body(ent);
    client->pm_type = move_dead;

    drop_weapon_in_hand(ent);
    CTFDeadDropFlag(ent);
    CTFDeadDropTech(ent);

    client->anim_priority = ANIM_DEATH;
    client->jet_framenum = 0;
    client->quad_framenum = 0;
    // The timer and the invisible switch go together; Use_Invisibility sets both.
    client->invisible_framenum = 0;
    client->invisible = 0;
    client->invincible_framenum = 0;
    client->breather_framenum = 0;
    client->enviro_framenum = 0;

    start_death_pose(ent);
    play_death_cry(ent);

    // Use_Invisibility sets the model index to 0, so without this line a player who was invisible
    // would leave no body to see.
    ent->modelindex = 255;
    ent->deadflag = DEAD_DEAD;
    flashlight_out(client);
    // Linked last, so that the host takes in the body as the steps above have left it.
    gi.linkentity(ent);
}

// Puts back by hand the state of a living player: box, solidity, damage, view, weapon and
// movement. Whatever start_fake_death or its helpers newly change has to be restored here too. The
// cleared power-up timers and the dropped things do not come back.
void end_fake_death(Edict* ent) {
    Client* client = ent->client;
    client->fakedeath_on = 0;
    ent->solid = SOLID_BBOX;
    ent->clipmask = mask_player_solid;
    ent->velocity = vec3_origin;
    ent->avelocity = vec3_origin;
    ent->mins = vec3{-16, -16, -24};
    ent->maxs = vec3{16, 16, 32};
    ent->deadflag = DEAD_NO;
    ent->viewheight = standing_viewheight;
    ent->takedamage = DAMAGE_AIM;
    client->fov = float(getup_fov(client));
    const ItemDef* held = client->pers.weapon;
    client->gunindex = held && held->view_model ? gi.modelindex(held->view_model) : 0;
    ent->origin.z += 1;
    ent->modelindex = 255;
    ent->frame = 0;
    ent->effects = 0;

    // The player gets up with the AK42 whatever he held before, since that weapon may now lie on
    // the floor. If the catalogue has no AK42, the pointer is null and pers.weapon stays as it
    // was.
    if (it_ak42) {
        client->pers.weapon = it_ak42;
        client->newweapon = it_ak42;
    }
    // With frame set to 0 above, the getting-up animation covers frames 0 to 39.
    client->anim_end = getup_anim_end;
    ChangeWeapon(ent);
    ShowGun(ent);
    ent->movetype = MOVETYPE_WALK;
    client->pm_type = move_normal;
    gi.linkentity(ent);
    // Requests the weapon now current once more, so that the second ChangeWeapon has it as its
    // target.
    client->newweapon = client->pers.weapon;
    ChangeWeapon(ent);
}

// The host decodes the message by position, so the order of the writes is fixed: message code,
// effect, point, direction. Nothing is sent until multicast, which must come last.
void send_blood(const vec3& point, const vec3& dir) {
    gi.write_byte(msg_temp_effect);
    gi.write_byte(fx_blood);
    gi.write_position(&point);
    gi.write_dir(&dir);
    gi.multicast(&point, dest_visible);
}

}  // namespace

// ==== invisibility ====

void Use_Invisibility(Edict* ent, const ItemDef* item) {
    Client* client = ent->client;
    if (!client || !item) return;
    // The count is lowered without a test, so the caller must make sure that the player owns at
    // least one.
    client->pers.inventory[item_index(item)]--;
    // Has to follow the decrement, which may have used up the selected item.
    ValidateSelectedItem(ent);
    play(ent, channel_item, "items/invis.wav", 0.8f);
    client->invisible = 1;
    ent->modelindex = 0;
    float now = float(level.framenum);
    // A second use extends a running timer instead of restarting it. At frame 1000 a timer ending
    // at 1200 moves to 1500, while one that ran out at 900 is set to 1300.
    if (client->invisible_framenum > now)
        client->invisible_framenum += invisibility_frames;
    else
        client->invisible_framenum = now + invisibility_frames;
    ent->event = event_teleport;
}

// ==== flashlight ====

void FlashLightThink(Edict* self) {
    Edict* owner = self->owner;
    if (!owner || !owner->inuse || !owner->client) {
        // Only the thinking stops; the entity is not freed here.
        self->nextthink = 0;
        return;
    }
    vec3 forward, right;
    AngleVectors(owner->client->v_angle, &forward, &right, nullptr);
    // 24 ahead, 6 to the right and a little below the eyes: at the standing view height of 22 the
    // beam starts 15 above the origin.
    vec3 offset{24, 6, float(owner->viewheight - 7)};
    vec3 start;
    G_ProjectSource(owner->origin, offset, forward, right, start);
    vec3 end = start + forward * flashlight_range;
    // The null box bounds make this a trace of a single point, and passing the owner keeps the
    // beam from stopping at the player himself.
    TraceResult tr = gi.trace(&start, nullptr, nullptr, &end, owner, mask_world);
    self->origin = tr.endpos;
    // Pulled back along the beam so that the spot does not sit inside the surface it hit. A beam
    // that hits nothing leaves the spot at the end of its range.
    if (tr.fraction < 1 || tr.startsolid) self->origin = tr.endpos - forward * flashlight_pullback;
    vectoangles(tr.plane.normal, self->angles);
    gi.linkentity(self);
    self->nextthink = level.time + think_interval;
}

// ==== self teleporter ====

static void place_marker(Edict* ent) {
    Edict* marker = spawn_for_command();
    // With no entity to be had the reference stays null, so the next use tries to place a marker
    // again.
    if (!marker) return;
    marker->classname = const_cast<char*>("selfteleporter");
    gi.setmodel(marker, "models/objects/selftp/tris.md2");
    marker->movetype = MOVETYPE_FLYMISSILE;
    marker->mins = vec3_origin;
    marker->maxs = vec3_origin;
    marker->solid = SOLID_BBOX;
    marker->clipmask = mask_shot;
    marker->effects = effect_blue_flag;
    marker->renderfx = render_translucent;
    marker->event = event_item_respawn;
    marker->owner = ent;
    marker->origin = ent->origin;
    marker->origin.z -= marker_drop;
    marker->think = Teleport_Think;
    marker->nextthink = level.time + think_interval;
    gi.linkentity(marker);
    // Completes the link in both directions. Teleport_Think frees a marker that its owner does not
    // point back to, so without this line it would vanish at its first think.
    ent->client->teleporter_marker = marker;
    play(marker, channel_voice, "misc/placetelep.wav", 1);
}

static void jump_to_marker(Edict* ent) {
    Client* client = ent->client;
    Edict* marker = client->teleporter_marker;
    // Done before the move, so the flag stays where the player left from and cannot be carried
    // through the teleporter.
    if (ctf_on()) CTFDeadDropFlag(ent);

    vec3 pm_target = marker->origin;
    pm_target.z += teleport_pm_lift;
    // The movement origin is kept in eighths of a unit in 16 bits: a height of 99 is stored as
    // 792, and coordinates must stay within about 4096 units either way.
    for (int i = 0; i < 3; i++) client->pm_origin[i] = int16_t(int(pm_target[i] * 8));
    ent->event = event_item_respawn;

    // Neither the player's old box nor the marker may take the telefrag
    // meant for whoever stands on the spot.
    gi.unlinkentity(ent);
    gi.unlinkentity(marker);
    ent->origin = marker->origin;
    ent->origin.z += marker_drop;
    // Runs once the new origin is set, because it clears the spot where the player now stands, and
    // before he is linked there.
    KillBox(ent);
    gi.linkentity(ent);

    play(marker, channel_voice, "misc/selfteleport.wav", 1);
    marker->event = event_item_respawn;
    G_FreeEdict(marker);
    client->teleporter_marker = nullptr;
}

// One command with two uses in turn: the first leaves a marker, the next jumps to it and removes
// it.
void Teleport(Edict* ent) {
    if (!ent->client) return;
    if (ent->client->teleporter_marker)
        jump_to_marker(ent);
    else
        place_marker(ent);
}

void Teleport_Think(Edict* self) {
    // A marker whose owner left (or holds another one) has no one to bring back.
    Edict* owner = self->owner;
    if (!owner || !owner->inuse || !owner->client || owner->client->teleporter_marker != self) {
        G_FreeEdict(self);
        return;
    }
    // Steps through frames 0 to 9 and back to 0, one loop a second at this think interval.
    self->frame = (self->frame + 1) % marker_frames;
    self->nextthink = level.time + think_interval;
}

// ==== fake death ====

void FakeDeath(Edict* ent) {
    if (!ent->client) return;
    // An entity with the class name "camera" is left alone, so it can neither start nor end a fake
    // death.
    if (ent->classname && std::strcmp(ent->classname, "camera") == 0) return;
    if (ent->client->fakedeath_on)
        end_fake_death(ent);
    else
        start_fake_death(ent);
}

// ==== vomiting ====

void ThrowUpNow(Edict* ent) {
    if (!ent->client) return;
    vec3 forward, right;
    AngleVectors(ent->client->v_angle, &forward, &right, nullptr);
    // The mouth is taken as 24 units ahead of the origin, raised to eye height on the next line.
    vec3 point = ent->origin + forward * 24;
    point.z += float(ent->viewheight);
    vec3 dir = forward * 24;
    // Three splashes one below the other, at 0, 10 and 20 units under that point, look like a
    // falling stream.
    for (float drop : {0.0f, 10.0f, 20.0f}) {
        vec3 at = point;
        at.z -= drop;
        send_blood(at, dir);
    }
    play(ent, channel_voice, "misc/vomit1.wav", 1);
    static const char* const bouts[] = {"misc/vomit1.wav", "misc/vomit2.wav", "misc/vomit3.wav", "misc/vomit4.wav"};
    float pick = random_unit();
    // Each sound has a quarter of the range: a pick of 0.6 fails the first two tests, passes the
    // third and gives index 2.
    int bout = pick < 0.25f ? 0 : pick < 0.5f ? 1 : pick < 0.75f ? 2 : 3;
    play(ent, channel_voice, bouts[bout], 1);
}
