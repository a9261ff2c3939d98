// The bot's think: every 0.1 s it decides what it wants - fight, ride a
// plat, place turrets and mines, walk its route to a goal, or roam - and
// expresses that as one movement command handed to the ordinary player think.
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "weapons/weapons.h"
#include "world/world.h"

namespace {

constexpr int YAW = 1;
// Goes with the fixed msec of 100 in send_command: each command covers exactly the 0.1 s until the
// next think, so the two must change together.
constexpr float think_interval = 0.1f;
constexpr short run_speed = 300;
constexpr short strafe_speed = 200;
constexpr int any_liquid = contents_water | contents_lava | contents_slime;
constexpr int hazard_liquids = contents_lava | contents_slime;
constexpr float flashlight_min_health = 30;
constexpr float flashlight_reach = 100;
constexpr float enemy_mark_life = 15;
constexpr int max_turrets_placed = 3;

// The box the think sweeps to feel for walls beside and ahead of the bot.
const vec3 wall_probe_mins{-16, -16, 0};
// The box is 32 units wide and reaches 10 above its origin. wall_probe lifts its start by 24,
// while back_off sweeps from the bot's origin unraised.
const vec3 wall_probe_maxs{16, 16, 10};

bool is_class(const Edict* e, const char* name) { return e && e->classname && std::strcmp(e->classname, name) == 0; }

// The null test matters: without it, an item lookup that found nothing would match a bot with no
// weapon in hand.
bool weapon_is(const Client* cl, const ItemDef* item) { return item && cl->pers.weapon == item; }

bool is_class_name(const ItemDef* item, const char* classname) {
    return item && item->classname && std::strcmp(item->classname, classname) == 0;
}

// Past a full turn the yaw restarts at 0 and the excess is dropped: 350 + 15 gives 0, not 5.
float wrap_yaw_step(float yaw, float step) {
    yaw += step;
    if (yaw > 360 || yaw < -360) yaw = 0;
    return yaw;
}

// 16-bit command angle; 360 degrees wraps to 0.
int16_t angle_to_command(float degrees) { return int16_t(clamped_int(double(degrees * 65536.0f / 360.0f)) & 65535); }

// Only the start is raised; the end is used as given, so a sweep to a point at origin height
// slopes downwards.
TraceResult wall_probe(Edict* bot, const vec3& end) {
    vec3 start = bot->origin;
    start.z += 24;
    return gi.trace(&start, &wall_probe_mins, &wall_probe_maxs, &end, bot, mask_player_solid);
}

bool trace_clear(const TraceResult& tr) { return tr.fraction == 1 && !tr.startsolid; }

// A random draw of a 0/1 direction flag.
int random_side() { return random_unit() < 0.5f ? 1 : 0; }

// The direction test reads forwardmove and sidemove from the command, so call this after the
// movement is set. The timer restarts even when the test refuses the jump, so the next try comes 4
// to 10 seconds later either way.
void random_jump(Edict* bot, UserCmd* cmd, bool only_when_safe, const vec3& angles) {
    Client* cl = bot->client;
    if (level.time < cl->bot_jump_time) return;
    if (!only_when_safe || SaveMoveDir(bot, cmd->forwardmove, cmd->sidemove, angles)) Bot_Jump(bot, cmd);
    cl->bot_jump_time = level.time + 4 + 6 * random_unit();
}

// The turn is between 70 and 110 degrees, to the side held in bot_turn_dir. That side is redrawn
// by timer and not per call, so repeated calls tend to keep turning the same way.
void turn_away(const Client* cl, vec3& angles) {
    float jitter = (random_unit() - 0.5f) * 40;
    if (cl->bot_turn_dir == 0)
        angles[YAW] += 90 + jitter;
    else
        angles[YAW] -= 90 + jitter;
}

void turn_in_place(const Client* cl, vec3& angles, float step) {
    angles[YAW] = wrap_yaw_step(angles[YAW], cl->bot_strafe_dir == 0 ? step : -step);
}

bool point_in(const vec3& p, int contents) { return (gi.pointcontents(&p) & contents) != 0; }

// The goal is stamped before its pointer is dropped. Clearing route_pos as well matters, because
// Bot_Think picks walk_route by goal and route_pos together and a stale index would be followed
// for the next goal.
void give_up_goal(Client* cl, float ignore_seconds) {
    cl->route_time = 0;
    if (cl->bot_goal) cl->bot_goal->bot_ignore_until = level.time + ignore_seconds;
    cl->bot_goal = nullptr;
    cl->route_pos = -1;
}

// route_time is an int, so the fraction is cut off: at 12.7, a wait of 2 seconds ends at 14, only
// 1.3 seconds later.
int whole_seconds_from_now(float seconds) { return int(level.time + seconds); }

// ---- the flashlight ----

void flashlight_off(Client* cl) {
    // The pointer is cleared along with the flag, so nothing keeps hold of the freed entity.
    if (cl->flashlight) G_FreeEdict(cl->flashlight);
    cl->flashlight = nullptr;
    cl->flashlight_on = 0;
}

void flashlight_on(Edict* bot) {
    Client* cl = bot->client;
    vec3 forward;
    AngleVectors(cl->v_angle, &forward, nullptr, nullptr);
    Edict* spot = G_Spawn();
    spot->classname = const_cast<char*>("flashlight");
    spot->movetype = MOVETYPE_NOCLIP;
    spot->solid = SOLID_NOT;
    spot->effects = effect_bolt_glow;
    spot->owner = bot;
    spot->origin = bot->origin + forward * flashlight_reach;
    gi.setmodel(spot, "models/objects/dummy/tris.md2");
    spot->think = FlashLightThink;
    spot->nextthink = level.time + think_interval;
    // Linking comes after the origin is set, since it files the entity in the world by its current
    // position.
    gi.linkentity(spot);
    cl->flashlight = spot;
    cl->flashlight_on = 1;
}

// True when the flashlight was switched this run.
bool switch_flashlight(Edict* bot) {
    // A true result makes Bot_Think send a command without movement for this run. Health of
    // exactly 30 counts as low. A negative setting changes nothing: a lit light stays on and a
    // dark one stays off.
    Client* cl = bot->client;
    float setting = setting_value(lightsoff);
    bool low = bot->health <= flashlight_min_health;
    if (cl->flashlight_on) {
        if (low || setting == 0) {
            flashlight_off(cl);
            return true;
        }
        return false;
    }
    if (setting > 0 && !low) {
        flashlight_on(bot);
        return true;
    }
    return false;
}

// ---- the enemy ----

// One mark per bot: a bot that keeps losing sight moves its mark instead
// of filling the level with new ones.
Edict* enemy_mark_of(Edict* bot) {
    for (Edict* e = G_Find(nullptr, FOFS(classname), "enemy_mark"); e; e = G_Find(e, FOFS(classname), "enemy_mark"))
        if (e->owner == bot) return e;
    Edict* mark = G_Spawn();
    mark->classname = const_cast<char*>("enemy_mark");
    mark->svflags |= SVF_NOCLIENT;
    mark->mins = {-8, -8, -8};
    mark->maxs = {8, 8, 8};
    // update_intentions drops a goal whose solid is not SOLID_TRIGGER, so the mark has to be a
    // trigger to survive as bot_goal.
    mark->solid = SOLID_TRIGGER;
    mark->owner = bot;
    // The mark frees itself when its nextthink comes due; mark_lost_enemy sets that time.
    mark->think = G_FreeEdict;
    return mark;
}

void mark_lost_enemy(Edict* bot, const vec3& where) {
    Edict* mark = enemy_mark_of(bot);
    mark->origin = where;
    // A reused mark gets its full 15 seconds again, so it expires only that long after the latest
    // loss of sight.
    mark->nextthink = level.time + enemy_mark_life;
    gi.linkentity(mark);
    bot->client->bot_goal = mark;
}

// Both limits belong to the middle range: 80 and 200 exactly still choose the mid weapon.
void choose_weapon_by_range(Edict* bot, float distance) {
    if (distance > 200)
        Bot_BestFarWeapon(bot);
    else if (distance < 80)
        Bot_BestCloseWeapon(bot);
    else
        Bot_BestMidWeapon(bot);
}

// Forward at full speed when the floor ahead is safe.
void advance(Edict* bot, UserCmd* cmd, const vec3& angles) {
    // A refusal by SaveMoveDir is final, but one by CheckFall is overruled in about three thinks
    // out of ten, so a bot at a ledge does not hang back forever.
    if (SaveMoveDir(bot, run_speed, 0, angles) && (CheckFall(bot, run_speed, 0, angles) || random_unit() < 0.3f))
        cmd->forwardmove = run_speed;
}

// Probes 30 units behind the bot. With room there it retreats, or keeps only its strafe if the
// direction checks refuse; with a wall there it goes forward instead.
void back_off(Edict* bot, UserCmd* cmd, const vec3& angles) {
    vec3 forward;
    AngleVectors(bot->client->v_angle, &forward, nullptr, nullptr);
    vec3 behind = bot->origin;
    VectorMA(behind, -30, forward, behind);
    TraceResult tr = gi.trace(&bot->origin, &wall_probe_mins, &wall_probe_maxs, &behind, bot, mask_player_solid);
    short back = short(-run_speed);
    if (trace_clear(tr)) {
        if (SaveMoveDir(bot, back, 0, angles) && (CheckFall(bot, back, 0, angles) || random_unit() < 0.3f))
            cmd->forwardmove = back;
    } else if (SaveMoveDir(bot, run_speed, 0, angles)) {
        // Cornered: jump at the enemy with a random sideways swerve.
        cmd->forwardmove = run_speed;
        cmd->upmove = run_speed;
        // Replaces the strafe chosen earlier in this think with a value between -200 and 200.
        cmd->sidemove = short((random_unit() - 0.5f) * 400);
    }
}

void strafe_around(Edict* bot, UserCmd* cmd, const vec3& angles) {
    Client* cl = bot->client;
    vec3 right;
    AngleVectors(cl->v_angle, nullptr, &right, nullptr);
    vec3 side = bot->origin;
    VectorMA(side, cl->bot_strafe_dir == 0 ? 32.0f : -32.0f, right, side);
    // The flip counts at once: Bot_Strafe below already gets the new side.
    if (!trace_clear(wall_probe(bot, side))) cl->bot_strafe_dir ^= 1;

    if (!SaveMoveDir(bot, 0, strafe_speed, angles) ||
        (!CheckFall(bot, 0, strafe_speed, angles) && random_unit() >= 0.3f))
        cl->bot_strafe_dir ^= 1;
    else
        Bot_Strafe(bot, cmd, cl->bot_strafe_dir, strafe_speed, angles);
}

// Runs from reasons to drop the enemy, through weapon choice and a nearby item, to the actual
// fight. A branch that clears bot->enemy returns without moving, so the other behaviours get their
// turn on the next think.
void engage_enemy(Edict* bot, UserCmd* cmd, vec3& angles) {
    Client* cl = bot->client;
    Edict* enemy = bot->enemy;

    // A freed enemy is let go before anything is looked up about it: its
    // slot holds nothing of it any more.
    if (!enemy->inuse) {
        bot->enemy = nullptr;
        return;
    }
    if (!visible(bot, enemy)) {
        int old_route_time = cl->route_time;
        // A fresh start, so the mark never rides the route of an older goal.
        cl->route_pos = -1;
        // Bot_CalcPath also returns true when no node is near the bot, and then leaves the route
        // fields alone. With route_pos at -1 and this fresh time, walk_to_goal heads straight for
        // the mark instead.
        cl->route_time = whole_seconds_from_now(2);
        if (Bot_CalcPath(bot, enemy->origin, bot->origin))
            mark_lost_enemy(bot, enemy->origin);
        else
            cl->route_time = old_route_time;
        bot->enemy = nullptr;
        return;
    }
    // An invisible enemy is forgotten with a chance of one in ten per think, so after about a
    // second on average.
    if (enemy->health <= 0 ||
        (enemy->client && enemy->client->invisible_framenum > level.framenum && random_unit() < 0.1f)) {
        bot->enemy = nullptr;
        return;
    }

    float distance = VectorLength(enemy->origin - bot->origin);
    if (level.time > cl->bot_weapon_ready_time) choose_weapon_by_range(bot, distance);

    // A nearby item goes before the fight: the bot neither strafes nor shoots while it fetches
    // one.
    if (cl->bot_close_item) {
        Bot_Aim(bot, cl->bot_close_item->origin, angles);
        Bot_Move(bot, cmd);
        return;
    }

    strafe_around(bot, cmd, angles);

    vec3 aim_point = enemy->origin;
    // Leads the target by one think interval: an enemy running at 300 units per second is aimed at
    // 30 units ahead.
    VectorMA(aim_point, 0.1f, enemy->velocity, aim_point);
    Bot_Aim(bot, aim_point, angles);
    distance = VectorLength(enemy->origin - bot->origin);

    const ItemDef* weapon = cl->pers.weapon;
    if (!weapon) {
        choose_weapon_by_range(bot, distance);
    } else if (is_class_name(weapon, "weapon_sword") || is_class_name(weapon, "weapon_chainsaw")) {
        // With a blade the bot closes in to 50 units and then only strafes. Other weapons keep
        // their distance: forward from 200 units on, backwards below that.
        if (distance >= 50) advance(bot, cmd, angles);
    } else if (distance >= 200) {
        advance(bot, cmd, angles);
    } else {
        back_off(bot, cmd, angles);
    }

    random_jump(bot, cmd, true, angles);

    if (visible2(bot->origin, aim_point) && infront(bot, enemy)) Bot_Attack(bot, cmd, angles, aim_point);
}

// ---- plats ----

void ride_plat(Edict* bot, UserCmd* cmd, vec3& angles) {
    Client* cl = bot->client;
    if (Edict* plat = bot->groundentity) {
        vec3 middle = (plat->absmin + plat->absmax) * 0.5f;
        // Taking the bot's own height leaves only the horizontal distance to the middle of the
        // plat.
        middle.z = bot->origin.z;
        if (VectorLength(middle - bot->origin) > 50) {
            Bot_Aim(bot, middle, angles);
            Bot_Move(bot, cmd);
        } else {
            turn_in_place(cl, angles, 15);
        }
    }
    // Renewed on every think of the ride, so the time spent on the plat does not use up the time
    // allowed for reaching the next node.
    cl->route_time = whole_seconds_from_now(3);
}

// ---- turrets and mines ----

int carried(const Client* cl, const ItemDef* item) { return item ? cl->pers.inventory[item_index(item)] : 0; }

// Presses fire when the item is already in hand (or on its way), otherwise asks for it.
void use_or_request(Client* cl, UserCmd* cmd, const ItemDef* item, float pause) {
    // A mere request leaves bot_weapon_time alone, so fire can be pressed on the very next think;
    // only a press starts the pause.
    if (cl->pers.weapon == item || cl->newweapon == item) {
        cmd->buttons |= button_attack;
        cl->bot_weapon_time = level.time + pause;
    } else {
        cl->newweapon = item;
    }
}

// The blocks run in order and each may overwrite newweapon. With all three items usable and none
// in hand, the last request, for the launcher, stands. Once one is in hand, the weapon_is tests
// keep the others from asking for a switch.
void deploy_turrets_and_mines(Edict* bot, UserCmd* cmd) {
    Client* cl = bot->client;
    const ItemDef* laser_turret = FindItem("automatic defence turret");
    const ItemDef* rocket_turret = it_rturret;
    const ItemDef* launcher = it_proxyminelauncher;

    if (numturrets < max_turrets_placed) {
        if (carried(cl, rocket_turret) > 0 && level.time > cl->bot_weapon_time && !weapon_is(cl, laser_turret) &&
            !weapon_is(cl, launcher))
            use_or_request(cl, cmd, rocket_turret, 1);
        if (carried(cl, laser_turret) > 0 && level.time > cl->bot_weapon_time && !weapon_is(cl, rocket_turret) &&
            !weapon_is(cl, launcher))
            use_or_request(cl, cmd, laser_turret, 1);
    }
    if (carried(cl, it_proxymines) > 0 && carried(cl, launcher) > 0 && level.time > cl->bot_weapon_time &&
        !weapon_is(cl, rocket_turret) && !weapon_is(cl, laser_turret))
        use_or_request(cl, cmd, launcher, 0.3f);
}

// ---- goals ----

bool valid_node(int n) { return n >= 0 && n < max_nodes && n <= numnodes; }

// The route is stored backwards, with the goal's node at index 0, so route_pos counts down. A
// route of three nodes is walked as 2, 1, 0 and then -1, after which Bot_Think hands the last
// stretch to walk_to_goal. The caller must ensure route_pos is not negative.
void walk_route(Edict* bot, UserCmd* cmd, vec3& angles) {
    Client* cl = bot->client;
    // Catches the -1 that fills unused route entries, and nodes that vanished because the table
    // was reset during the walk.
    if (cl->route_pos >= max_route || !valid_node(cl->route[cl->route_pos])) {
        give_up_goal(cl, 10);
        return;
    }
    int n = cl->route[cl->route_pos];
    const PathNode& node = nodes[n];
    // Bot_Think clears bot_crouch at the start of each run, so the flag lasts only while a crouch
    // node is the target.
    if (node.crouch) cl->bot_crouch = 1;
    float distance = VectorLength(node.origin - bot->origin);

    // The detour does not extend route_time, so a long one can cost the bot its goal once the item
    // is dealt with.
    if (Edict* item = cl->bot_close_item) {
        Bot_Aim(bot, item->origin, angles);
        if (!SaveMoveDir(bot, run_speed, 0, angles)) {
            cl->bot_close_item = nullptr;
            return;
        }
        // A bot in water whose target lies outside any liquid pushes upwards to get out.
        if (bot->waterlevel && !point_in(item->origin, any_liquid)) cmd->upmove = run_speed;
        Bot_Move(bot, cmd);
        return;
    }
    // Each node reached grants a fresh 3 seconds for the next. The bot gives no movement on this
    // think and heads for the new node on the following one.
    if (distance <= 30) {
        cl->route_time = whole_seconds_from_now(3);
        cl->route_pos = cl->route_pos > 0 ? cl->route_pos - 1 : -1;
        return;
    }
    if (level.time > float(cl->route_time)) {
        give_up_goal(cl, 10);
        return;
    }
    // visible_node looks past a func_door, so a closed door on the way does not end the route.
    if (!visible_node(node.origin, bot->origin)) {
        nprintf(print_high, "visible_node == 0!\n");
        give_up_goal(cl, 10);
        return;
    }
    if (node.kind == NODE_PLAT && distance < 100 && visible2(node.origin, bot->origin)) {
        if (Bot_StandingUnderPlat(bot)) {
            give_up_goal(cl, 10);
            return;
        }
        Edict* plat = nullptr;
        for (Edict* e = findradius2(nullptr, node.origin, 300); e; e = findradius2(e, node.origin, 300))
            if (is_class(e, "func_plat")) {
                plat = e;
                break;
            }
        // In any other state, or with no plat found within 300 units, the bot turns on the spot.
        // route_time keeps running meanwhile, so a wait that lasts too long ends in giving up the
        // goal.
        if (plat && plat->moveinfo.state == 1) {
            Bot_Aim(bot, node.origin, angles);
            Bot_Move(bot, cmd);
        } else {
            turn_in_place(cl, angles, 20);
        }
        return;
    }
    if (node.kind == NODE_LADDER && visible2(node.origin, bot->origin)) {
        if (TouchingLadder(bot)) {
            cmd->upmove = run_speed;
        } else {
            Bot_Aim(bot, node.origin, angles);
            Bot_Move(bot, cmd);
        }
        return;
    }

    Bot_Aim(bot, node.origin, angles);
    bool last = cl->route_pos == 0;
    // The node after this one counts too, so the bot is already free to leave the ledge while
    // walking up to it. Testing last first keeps the index from becoming -1.
    bool in_air = node.kind == NODE_INAIR ||
                  (!last && valid_node(cl->route[cl->route_pos - 1]) && nodes[cl->route[cl->route_pos - 1]].kind == NODE_INAIR);
    Bot_Move(bot, cmd);
    if (last || in_air) {
        // Jumping off a ledge on purpose: no fall check.
        random_jump(bot, cmd, false, angles);
        if (Node_LavaMove(bot, run_speed, 0, angles)) cmd->upmove = run_speed;
    } else {
        if (bot->waterlevel && !point_in(node.origin, any_liquid)) cmd->upmove = run_speed;
        random_jump(bot, cmd, false, angles);
        if (Node_LavaMove(bot, run_speed, 0, angles)) cmd->upmove = run_speed;
        if (Node_FallMove(bot, run_speed, 0, angles)) {
            // Only the horizontal speed is stopped; a fall or jump already under way keeps its
            // vertical speed.
            bot->velocity.x = 0;
            bot->velocity.y = 0;
        }
    }
    if (node.origin.z > bot->origin.z + 20 && !Bot_CanReachSpotDirectly(bot, node.origin)) cmd->upmove = run_speed;
}

void walk_to_goal(Edict* bot, UserCmd* cmd, vec3& angles) {
    Client* cl = bot->client;
    Edict* goal = cl->bot_goal;
    // After a finished route, route_time still holds the 3 seconds granted at the last node, and
    // the goal must be reached within them.
    if (level.time > float(cl->route_time) || !visible(bot, goal)) {
        give_up_goal(cl, 15);
        return;
    }
    float distance = VectorLength(goal->origin - bot->origin);
    if (distance <= 30) {
        // Arrival clears the goal directly and not through give_up_goal, so the goal is not marked
        // to be ignored.
        cl->bot_goal = nullptr;
        cl->route_time = 0;
        cl->route_pos = -1;
        return;
    }
    Bot_Aim(bot, goal->origin, angles);
    Bot_Move(bot, cmd);
    if (bot->waterlevel && !point_in(goal->origin, any_liquid)) cmd->upmove = run_speed;
    if (Node_LavaMove(bot, run_speed, 0, angles)) cmd->upmove = run_speed;
    if (Node_FallMove(bot, run_speed, 0, angles)) {
        bot->velocity.x = 0;
        bot->velocity.y = 0;
    }
    float rise = goal->origin.z - bot->origin.z;
    // Overrides any upmove set above: a goal 50 units higher gives 50, not run_speed. The cap is
    // there because upmove is a short and a larger value would not fit.
    if (rise > 20) cmd->upmove = short(rise > 32767 ? 32767 : int(rise));
}

// ---- roaming ----

void follow_seen_item(Edict* bot, UserCmd* cmd, vec3& angles) {
    Client* cl = bot->client;
    Edict* item = cl->bot_seen_item;
    Bot_Aim(bot, item->origin, angles);
    // A refused direction drops the item and turns the bot right round; a refusal by CheckFall
    // only turns it aside and keeps the item for the next think.
    if (!SaveMoveDir(bot, run_speed, 0, angles)) {
        cl->bot_seen_item = nullptr;
        angles[YAW] += 180;
    } else if (!(CheckFall(bot, run_speed, 0, angles) || random_unit() < 0.3f)) {
        turn_away(cl, angles);
    }
    Bot_Move(bot, cmd);
    random_jump(bot, cmd, true, angles);
}

void roam(Edict* bot, UserCmd* cmd, vec3& angles) {
    Client* cl = bot->client;
    if (Edict* item = cl->bot_seen_item) {
        if (visible(bot, item) && !point_in(item->origin, hazard_liquids) && item->solid == SOLID_TRIGGER)
            follow_seen_item(bot, cmd, angles);
        else
            cl->bot_seen_item = nullptr;
        return;
    }

    vec3 forward;
    AngleVectors(cl->v_angle, &forward, nullptr, nullptr);
    vec3 ahead = bot->origin;
    VectorMA(ahead, 48, forward, ahead);
    TraceResult tr = wall_probe(bot, ahead);
    bool blocked = tr.fraction < 1 || tr.startsolid;
    // Steers along the wall: with the normal at yaw 180 and bot_turn_dir 0, the new yaw lies
    // between 250 and 290. Doors are left out so that the bot keeps walking into them instead of
    // turning off.
    if (blocked && !is_class(tr.ent, "func_door") && !is_class(tr.ent, "func_door_secret"))
        angles[YAW] = vectoyaw(tr.plane.normal) + (cl->bot_turn_dir == 0 ? 90 : -90) + (random_unit() - 0.5f) * 40;

    // With no allowed way ahead, the bot picks a random heading up to 180 degrees to either side
    // and stands still for this think.
    if (!SaveMoveDir(bot, run_speed, 0, angles))
        angles[YAW] += (random_unit() - 0.5f) * 360;
    else if (CheckFall(bot, run_speed, 0, angles) || random_unit() < 0.2f)
        Bot_Move(bot, cmd);
    else
        turn_away(cl, angles);

    // An item found here is followed from the next think on.
    cl->bot_seen_item = Bot_FindItem(bot);
}

// Also schedules the next think, so each path through Bot_Think for a bot with a client has to end
// here, or the bot would stop thinking.
void send_command(Edict* bot, UserCmd* cmd, const vec3& angles) {
    cmd->msec = 100;
    // Negative and positive forms of an angle give the same 16 bits: -90 and 270 degrees both
    // become 49152 before the cast.
    for (int i = 0; i < 3; ++i) cmd->angles[i] = angle_to_command(angles[i]);
    ClientThink(bot, cmd);
    bot->nextthink = level.time + think_interval;
}

// Everything a living bot decides before it acts.
void update_intentions(Edict* bot) {
    Client* cl = bot->client;
    // Even with an enemy, the bot looks again in about one think out of ten, which gives it a
    // chance to change targets.
    if (!bot->enemy || random_unit() < 0.1f) Bot_FindEnemy(bot);

    if (!Bot_ValidCloseItem(bot)) {
        // The rejected item is stamped before the search replaces the pointer, and stays marked
        // for 10 seconds.
        if (cl->bot_close_item) cl->bot_close_item->bot_ignore_until = level.time + 10;
        cl->bot_close_item = Bot_FindCloseItem(bot);
    }

    if (cl->bot_goal && cl->bot_goal->solid != SOLID_TRIGGER) cl->bot_goal = nullptr;
    // Goals are sought at most every 2 seconds and not during a fight, and only when a node lies
    // within 180 units.
    if (!cl->bot_goal && level.time >= cl->bot_goal_time && !bot->enemy) {
        cl->bot_goal_time = level.time + 2;
        if (Bot_FindNode(bot, -1, 180)) cl->bot_goal = Bot_FindBestItem(bot);
    }

    if (level.time >= cl->bot_strafe_time) {
        cl->bot_strafe_dir = random_side();
        cl->bot_strafe_time = level.time + 0.3f + random_unit();
    }
    if (level.time >= cl->bot_turn_time) {
        cl->bot_turn_dir = random_side();
        cl->bot_turn_time = level.time + 3 * random_unit();
    }

    // Moves on to the closest directly reachable node between the current one and the goal, so a
    // bot at index 5 may jump to 3 but never back to 6. At index 0 nothing is left to skip to, and
    // -1 comes back unchanged.
    if (cl->route_pos != 0) cl->route_pos = RecalculateCurrentNode(bot);
}

}  // namespace

void Bot_Think(Edict* bot) {
    Client* cl = bot->client;
    if (!cl) return;
    // Player movement adds delta_angles to the command's angles; at zero, the angles sent are the
    // view angles themselves.
    cl->delta_angles[0] = cl->delta_angles[1] = cl->delta_angles[2] = 0;
    cl->bot_crouch = 0;
    UserCmd cmd{};
    // A working copy: the behaviours below turn this one, and send_command puts it into the
    // command.
    vec3 angles = cl->v_angle;

    bool dead = bot->deadflag == DEAD_DEAD;
    // A corpse makes no plans: it only asks to come back.
    if (!dead) update_intentions(bot);
    if (dead && level.time >= cl->bot_respawn_time) cmd.buttons |= button_attack;

    // switch_flashlight stands first so that it runs for a dead bot too, whose low health then
    // puts the light out.
    if (switch_flashlight(bot) || dead || level.time < cl->bot_gesture_time) {
        send_command(bot, &cmd, angles);
        return;
    }

    if (bot->enemy)
        engage_enemy(bot, &cmd, angles);
    else if (Riding_Plat(bot))
        ride_plat(bot, &cmd, angles);
    else {
        deploy_turrets_and_mines(bot, &cmd);
        // walk_route indexes the route with route_pos unchecked for negatives, so this test has to
        // come before it.
        if (cl->bot_goal && cl->route_pos >= 0)
            walk_route(bot, &cmd, angles);
        else if (cl->bot_goal)
            walk_to_goal(bot, &cmd, angles);
        else
            roam(bot, &cmd, angles);
    }
    send_command(bot, &cmd, angles);
}
