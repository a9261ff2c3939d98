// The client command set: the dispatcher the host calls for every typed
// line, information and chat, inventory selection, use and drop, weapon
// cycling, suicide, gestures and the cheats. The extended game's commands
// live in g_cmds_extended.cpp.
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "camera/camera.h"
#include "core/core.h"
#include "items/items.h"
#include "player/g_cmds_local.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "world/world.h"

namespace {

constexpr int all_item_flags = -1;
constexpr int chat_text_limit = 150;        // characters of a chat line before its newline
constexpr int chat_input_size = 1024;       // longest argument text a chat line is built from
constexpr int player_list_limit = 1180;     // characters of the "players" listing
constexpr float kill_respawn_grace = 5.0f;  // seconds after a respawn in which "kill" is ignored
constexpr int suicide_damage = 100000;
constexpr int inventory_short_max = 32767;  // the inventory message carries signed shorts

bool is_named(const char* value, const char* name) { return value && Q_stricmp(value, name) == 0; }

bool has_class(const Edict* ent, const char* name) { return ent && is_named(ent->classname, name); }

// Inventory slot n as a catalogue row, or null outside the catalogue. The
// inventory has 256 slots but only the catalogue rows can ever be filled.
const ItemDef* row_at(int n) { return n > 0 && n < num_catalogue_rows ? &itemlist[n] : nullptr; }

// The n-th slot walking away from `start` in the given direction, wrapping
// over the catalogue rows.
int wrapped_slot(int start, int step) {
    int n = (start + step) % num_catalogue_rows;
    return n < 0 ? n + num_catalogue_rows : n;
}

void select_item(Edict* ent, int itflags, int direction) {
    Client* cl = ent->client;
    if (cl->menu) {
        direction > 0 ? PMenu_Next(ent) : PMenu_Prev(ent);
        return;
    }
    if (cl->is_camera) {
        direction > 0 ? CamNext(ent) : CamPrev(ent);
        return;
    }
    int start = cl->pers.selected_item;
    if (start < 0 || start >= num_catalogue_rows) start = 0;
    for (int i = 1; i <= num_catalogue_rows; i++) {
        int index = wrapped_slot(start, direction * i);
        const ItemDef* it = row_at(index);
        if (!it || cl->pers.inventory[index] <= 0 || !it->use || !(it->flags & itflags)) continue;
        cl->pers.selected_item = index;
        return;
    }
    cl->pers.selected_item = -1;
}

// ---- chat ----

// Copies the host's argument text into a bounded buffer and drops one pair
// of surrounding double quotes: a lone quote leaves an empty text, and the
// closing quote is only removed when it is there.
void chat_argument_text(char* out, int size) {
    const char* args = gi.args();
    Q_strncpyz(out, args ? args : "", size);
    if (out[0] != '"') return;
    size_t len = std::strlen(out);
    std::memmove(out, out + 1, len);  // moves the terminator too
    len--;
    if (len > 0 && out[len - 1] == '"') out[len - 1] = 0;
}

// ---- players ----

int compare_frags(const void* a, const void* b) {
    int ia = *static_cast<const int*>(a);
    int ib = *static_cast<const int*>(b);
    int fa = game.clients[ia].resp.score;
    int fb = game.clients[ib].resp.score;
    if (fa != fb) return fa < fb ? -1 : 1;
    // Equal frags keep slot order, whatever sort the C library has.
    return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

// ---- give ----

bool is_base_row(const ItemDef* it) {
    return has_class_name(it, "weapon_machinegun") || has_class_name(it, "weapon_shotgun") ||
           has_class_name(it, "weapon_chaingun") || has_class_name(it, "ammo_bullets");
}

bool is_flag_row(const ItemDef* it) {
    return has_class_name(it, "item_flag_team1") || has_class_name(it, "item_flag_team2");
}

// Rows "give all" leaves out of its last step besides the base rows.
constexpr const char* give_all_skipped[] = {"Red Flag", "Blue Flag", "Time Accel", "AutoDoc",
                                            "Disruptor Shield", "Power Amplifier"};

bool skipped_by_give_all(const ItemDef* it) {
    if (is_base_row(it)) return true;
    for (const char* name : give_all_skipped)
        if (is_named(it->pickup_name, name)) return true;
    return false;
}

void add_capped(int& count, int amount) {
    long total = long(count) + amount;
    count = int(std::min<long>(total, inventory_short_max));
}

// Hands the player one item as if it had been picked up from the map (so a
// weapon brings its ammunition): a temporary item entity is touched by the
// player and freed afterwards, so that a taken item never stays behind to
// respawn, and the bots' item lists never see it. Only an item still working
// on its taker (mega health wearing off) lives on, and frees itself.
void give_by_touch(Edict* ent, const ItemDef* it) {
    Edict* item = spawn_for_command();
    if (!item) return;
    item->classname = const_cast<char*>(it->classname ? it->classname : "item");
    item->item = it;
    item->origin = ent->origin;
    item->spawn_origin = ent->origin;
    Touch_Item(item, ent, nullptr, nullptr);
    if (!item->inuse) return;
    if (item->think == MegaHealth_think) {
        item->spawnflags |= DROPPED_ITEM;
        return;
    }
    G_FreeEdict(item);
}

// ---- wave ----

struct Gesture {
    const char* message;
    int first_frame;
    int last_frame;
};
constexpr Gesture gestures[] = {
    {"flipoff\n", 71, 83}, {"salute\n", 83, 94}, {"taunt\n", 94, 111}, {"wave\n", 111, 122}, {"point\n", 122, 134},
};

// ---- dispatch ----

struct CommandRow {
    const char* name;
    void (*run)(Edict* ent);
};

void say_plain(Edict* ent) { Cmd_Say_f(ent, false, false); }
// Outside capture the flag the sides do not exist, so team chat goes by the
// skin and model teams (or to everyone) instead of reaching every player.
void say_team(Edict* ent) {
    if (ctf && ctf->value) {
        CTFSay_Team(ent, gi.args());
        return;
    }
    Cmd_Say_f(ent, true, false);
}

// Allowed during the intermission.
constexpr CommandRow always_commands[] = {
    {"players", Cmd_Players_f}, {"say", say_plain},   {"say_team", say_team},
    {"steam", say_team},        {"score", Cmd_Score_f}, {"help", Cmd_Help_f},
};

constexpr CommandRow play_commands[] = {
    {"use", Cmd_Use_f},
    {"drop", Cmd_Drop_f},
    {"give", Cmd_Give_f},
    {"god", Cmd_God_f},
    {"notarget", Cmd_Notarget_f},
    {"noclip", Cmd_Noclip_f},
    {"inven", Cmd_Inven_f},
    {"invnext", [](Edict* ent) { SelectNextItem(ent, all_item_flags); }},
    {"invprev", [](Edict* ent) { SelectPrevItem(ent, all_item_flags); }},
    {"invnextw", [](Edict* ent) { SelectNextItem(ent, IT_WEAPON); }},
    {"invprevw", [](Edict* ent) { SelectPrevItem(ent, IT_WEAPON); }},
    {"invnextp", [](Edict* ent) { SelectNextItem(ent, IT_POWERUP); }},
    {"invprevp", [](Edict* ent) { SelectPrevItem(ent, IT_POWERUP); }},
    {"invuse", Cmd_InvUse_f},
    {"invdrop", Cmd_InvDrop_f},
    {"weapprev", Cmd_WeapPrev_f},
    {"weapnext", Cmd_WeapNext_f},
    {"weaplast", Cmd_WeapLast_f},
    {"kill", Cmd_Kill_f},
    {"putaway", Cmd_PutAway_f},
    {"wave", Cmd_Wave_f},
    {"team", CTFTeam_f},
    {"id", CTFID_f},
};

template <size_t N>
bool run_command(const CommandRow (&table)[N], const char* word, Edict* ent) {
    for (const CommandRow& row : table) {
        if (Q_stricmp(word, row.name) != 0) continue;
        row.run(ent);
        return true;
    }
    return false;
}

bool cheats_allowed(Edict* ent) {
    if (setting_value(sv_cheats) != 0) return true;
    cprintf2(ent, print_high, "You must run the server with '+set cheats 1' to enable this command.\n");
    return false;
}

}  // namespace

bool has_class_name(const ItemDef* it, const char* classname) { return it && is_named(it->classname, classname); }

bool alive_and_present(const Edict* ent) { return ent->health > 0 && !ent->client->fakedeath_on; }

bool is_bot_entity(const Edict* ent) { return has_class(ent, "bot"); }

bool command_may_spawn() {
    // A player repeating a command must never take the slots the game needs
    // for its own entities, nor end the level with "no free edicts".
    constexpr int reserved_slots = 64;
    constexpr float reuse_grace_start = 2.0f;
    constexpr float reuse_delay = 0.5f;
    int available = game.maxentities - globals.num_edicts;
    for (int i = game.maxclients + 1; i < globals.num_edicts && available <= reserved_slots; i++) {
        const Edict* e = g_edicts + i;
        if (!e->inuse && (e->freetime < reuse_grace_start || level.time - e->freetime > reuse_delay)) available++;
    }
    return available > reserved_slots;
}

Edict* spawn_for_command() { return command_may_spawn() ? G_Spawn() : nullptr; }

// ==== selection ====

void SelectNextItem(Edict* ent, int itflags) { select_item(ent, itflags, 1); }
void SelectPrevItem(Edict* ent, int itflags) { select_item(ent, itflags, -1); }

void ValidateSelectedItem(Edict* ent) {
    Client* cl = ent->client;
    int n = cl->pers.selected_item;
    if (row_at(n) && cl->pers.inventory[n] > 0) return;
    SelectNextItem(ent, all_item_flags);
}

// ==== use and drop ====

void Cmd_Use_f(Edict* ent) {
    if (ent->client->fakedeath_on) return;
    const char* name = gi.args();
    const ItemDef* it = FindItem(name);
    if (!it) {
        cprintf2(ent, print_high, "unknown item: %s\n", name);
        return;
    }
    if (!it->use) {
        cprintf2(ent, print_high, "Item is not usable.\n");
        return;
    }
    if (ent->client->pers.inventory[item_index(it)] <= 0) {
        cprintf2(ent, print_high, "Out of item: %s\n", name);
        return;
    }
    it->use(ent, it);
}

void Cmd_Drop_f(Edict* ent) {
    const char* name = gi.args();
    if (is_named(name, "tech")) {
        if (const ItemDef* tech = CTFWhat_Tech(ent); tech && tech->drop && command_may_spawn()) {
            tech->drop(ent, tech);
            ValidateSelectedItem(ent);
        }
        return;
    }
    const ItemDef* it = FindItem(name);
    if (!it) {
        cprintf2(ent, print_high, "unknown item: %s\n", name);
        return;
    }
    if (!it->drop) {
        cprintf2(ent, print_high, "Item is not dropable.\n");
        return;
    }
    if (ent->client->pers.inventory[item_index(it)] <= 0) {
        cprintf2(ent, print_high, "Out of item: %s\n", name);
        return;
    }
    // A dropped item takes a slot: drops stay out of the spawning reserve.
    if (!command_may_spawn()) return;
    it->drop(ent, it);
}

void Cmd_InvUse_f(Edict* ent) {
    if (ent->client->menu) {
        PMenu_Select(ent);
        return;
    }
    ValidateSelectedItem(ent);
    const ItemDef* it = row_at(ent->client->pers.selected_item);
    if (!it) {
        cprintf2(ent, print_high, "No item to use.\n");
        return;
    }
    if (!it->use) {
        cprintf2(ent, print_high, "Item is not usable.\n");
        return;
    }
    it->use(ent, it);
}

void Cmd_InvDrop_f(Edict* ent) {
    if (ent->client->is_camera) return;
    ValidateSelectedItem(ent);
    const ItemDef* it = row_at(ent->client->pers.selected_item);
    if (!it) {
        cprintf2(ent, print_high, "No item to drop.\n");
        return;
    }
    if (!it->drop) {
        cprintf2(ent, print_high, "Item is not dropable.\n");
        return;
    }
    if (!command_may_spawn()) return;
    it->drop(ent, it);
}

// ==== displays ====

void Cmd_Inven_f(Edict* ent) {
    Client* cl = ent->client;
    cl->showscores = 0;
    cl->showhelp = 0;
    if (cl->menu) {
        PMenu_Close(ent);
        return;
    }
    if (cl->showinventory) {
        cl->showinventory = 0;
        return;
    }
    if (ctf && ctf->value && cl->resp.ctf_team != CTF_TEAM1 && cl->resp.ctf_team != CTF_TEAM2) {
        CTFOpenJoinMenu(ent);
        return;
    }
    cl->showinventory = 1;
    cl->scanner_on = 0;
    gi.write_byte(msg_inventory);
    for (int i = 0; i < max_item_slots; i++)
        gi.write_short(std::clamp(cl->pers.inventory[i], -inventory_short_max - 1, inventory_short_max));
    gi.unicast(ent, 1);
}

void Cmd_PutAway_f(Edict* ent) {
    Client* cl = ent->client;
    cl->showscores = 0;
    cl->showinventory = 0;
    cl->showhelp = 0;
    if (cl->menu) PMenu_Close(ent);
}

// ==== weapon cycling ====

namespace {

// Uses the weapons after the current one in the given direction until one
// of them is taken up. A use only requests the change (the weapon in hand
// changes when the old one is lowered), so success is the request naming
// that row.
void cycle_weapon(Edict* ent, int direction) {
    Client* cl = ent->client;
    if (cl->fakedeath_on || !cl->pers.weapon) return;
    int current = item_index(cl->pers.weapon);
    for (int i = 1; i <= num_catalogue_rows; i++) {
        int index = wrapped_slot(current, direction * i);
        const ItemDef* it = row_at(index);
        if (!it || cl->pers.inventory[index] <= 0 || !it->use || !(it->flags & IT_WEAPON)) continue;
        it->use(ent, it);
        if (cl->pers.weapon == it || cl->newweapon == it) return;
    }
}

}  // namespace

void Cmd_WeapPrev_f(Edict* ent) { cycle_weapon(ent, 1); }
void Cmd_WeapNext_f(Edict* ent) { cycle_weapon(ent, -1); }

void Cmd_WeapLast_f(Edict* ent) {
    Client* cl = ent->client;
    if (cl->fakedeath_on || !cl->pers.weapon || !cl->pers.lastweapon) return;
    const ItemDef* it = cl->pers.lastweapon;
    if (cl->pers.inventory[item_index(it)] <= 0 || !it->use || !(it->flags & IT_WEAPON)) return;
    it->use(ent, it);
}

// ==== suicide and gestures ====

void Cmd_Kill_f(Edict* ent) {
    Client* cl = ent->client;
    if (ent->solid == SOLID_NOT || has_class(ent, "camera") || cl->is_camera) return;
    if (level.time - cl->respawn_time < kill_respawn_grace) return;
    ent->flags &= ~FL_GODMODE;
    ent->health = 0;
    meansOfDeath = MOD_SUICIDE;
    player_die(ent, ent, ent, suicide_damage, vec3_origin);
    ent->deadflag = DEAD_DEAD;
    respawn(ent);
}

void Cmd_Wave_f(Edict* ent) {
    Client* cl = ent->client;
    if (cl->fakedeath_on || (cl->pm_flags & moveflag_ducked) || cl->anim_priority > ANIM_WAVE) return;
    int choice = std::atoi(gi.argv(1));
    constexpr int last = int(std::size(gestures)) - 1;
    const Gesture& g = gestures[choice >= 0 && choice < last ? choice : last];
    cl->anim_priority = ANIM_WAVE;
    cprintf2(ent, print_high, "%s", g.message);
    ent->frame = g.first_frame;
    cl->anim_end = g.last_frame;
}

// ==== information and chat ====

void Cmd_Players_f(Edict* ent) {
    int slots[max_client_slots];
    int count = 0;
    for (int i = 0; i < game.maxclients && count < max_client_slots; i++)
        if (game.clients[i].pers.connected) slots[count++] = i;
    // Frags come from the score itself: bots have no status values to sort by.
    std::qsort(slots, size_t(count), sizeof slots[0], compare_frags);

    char text[player_list_limit + 8] = "";
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        const Client& cl = game.clients[slots[i]];
        char line[64];
        int len = std::snprintf(line, sizeof line, "%3i %s\n", cl.resp.score, cl.pers.netname);
        if (len < 0) continue;
        if (used + size_t(len) > size_t(player_list_limit)) {
            std::memcpy(text + used, "...\n", 5);
            break;
        }
        std::memcpy(text + used, line, size_t(len) + 1);
        used += size_t(len);
    }
    cprintf2(ent, print_high, "%s\n%i players\n", text, count);
}

void Cmd_Say_f(Edict* ent, bool team, bool whole_line) {
    if (!whole_line && gi.argc() < 2) return;
    if (!(dmflags_value() & (DF_SKINTEAMS | DF_MODELTEAMS))) team = false;

    char said[chat_input_size];
    if (whole_line) {
        const char* args = gi.args();
        std::snprintf(said, sizeof said, "%s %s", gi.argv(0), args ? args : "");
    } else {
        chat_argument_text(said, sizeof said);
    }

    char text[chat_text_limit + 2];
    std::snprintf(text, chat_text_limit + 1, team ? "(%s): %s" : "%s: %s", ent->client->pers.netname, said);
    std::strcat(text, "\n");

    if (dedicated && dedicated->value) gi.client_printf(nullptr, print_chat, "%s", text);
    for (int i = 1; i <= game.maxclients; i++) {
        Edict* other = g_edicts + i;
        if (!other->inuse || !other->client || is_bot_entity(other)) continue;
        if (team && !OnSameTeam(ent, other)) continue;
        gi.client_printf(other, print_chat, "%s", text);
    }
}

// ==== cheats ====

void Cmd_God_f(Edict* ent) {
    if (!cheats_allowed(ent)) return;
    ent->flags ^= FL_GODMODE;
    cprintf2(ent, print_high, (ent->flags & FL_GODMODE) ? "godmode ON\n" : "godmode OFF\n");
}

void Cmd_Notarget_f(Edict* ent) {
    if (!cheats_allowed(ent)) return;
    ent->flags ^= FL_NOTARGET;
    cprintf2(ent, print_high, (ent->flags & FL_NOTARGET) ? "notarget ON\n" : "notarget OFF\n");
}

void Cmd_Noclip_f(Edict* ent) {
    if (!cheats_allowed(ent)) return;
    // A body keeps the movement kind it dies with (tossed) and hands it to
    // its corpse at the respawn: the dead cannot change it.
    if (ent->health <= 0 || ent->deadflag) return;
    if (ent->movetype == MOVETYPE_NOCLIP) {
        ent->movetype = MOVETYPE_WALK;
        cprintf2(ent, print_high, "noclip OFF\n");
    } else {
        ent->movetype = MOVETYPE_NOCLIP;
        cprintf2(ent, print_high, "noclip ON\n");
    }
}

void Cmd_Give_f(Edict* ent) {
    if (!cheats_allowed(ent)) return;
    Client* cl = ent->client;
    const char* name = gi.args();
    bool give_all = is_named(name, "all");

    if (give_all || is_named(gi.argv(1), "health")) {
        ent->health = gi.argc() == 3 ? std::atoi(gi.argv(2)) : ent->max_health;
        if (!give_all) return;
    }
    if (give_all || is_named(name, "weapons")) {
        for (int i = 1; i < num_catalogue_rows; i++) {
            const ItemDef* it = &itemlist[i];
            if (!it->pickup || !(it->flags & IT_WEAPON) || is_base_row(it)) continue;
            add_capped(cl->pers.inventory[i], 1);
        }
        if (!give_all) return;
    }
    if (give_all || is_named(name, "ammo")) {
        for (int i = 1; i < num_catalogue_rows; i++) {
            const ItemDef* it = &itemlist[i];
            if (!it->pickup || !(it->flags & IT_AMMO) || has_class_name(it, "ammo_bullets")) continue;
            Add_Ammo(ent, it, 1000);
        }
        if (!give_all) return;
    }
    if (give_all || is_named(name, "armor")) {
        if (jacket_armor_index > 0) cl->pers.inventory[jacket_armor_index] = 0;
        if (combat_armor_index > 0) cl->pers.inventory[combat_armor_index] = 0;
        if (body_armor_index > 0) cl->pers.inventory[body_armor_index] = bodyarmor_info.max_count;
        if (!give_all) return;
    }
    if (give_all || is_named(name, "Power Shield")) {
        if (const ItemDef* it = FindItem("Power Shield")) give_by_touch(ent, it);
        if (!give_all) return;
    }
    if (give_all) {
        for (int i = 1; i < num_catalogue_rows; i++) {
            const ItemDef* it = &itemlist[i];
            if (!it->pickup || (it->flags & (IT_WEAPON | IT_AMMO | IT_ARMOR)) || skipped_by_give_all(it)) continue;
            cl->pers.inventory[i] = 1;
        }
        return;
    }

    const ItemDef* it = FindItem(name);
    if (!it) it = FindItem(gi.argv(1));
    if (!it) {
        gi.debug_printf("unknown item\n");
        return;
    }
    if (is_flag_row(it) || is_base_row(it)) return;
    if (!it->pickup) {
        gi.debug_printf("non-pickup item\n");
        return;
    }
    if (it->flags & IT_AMMO) {
        add_capped(cl->pers.inventory[item_index(it)], it->quantity);
        return;
    }
    give_by_touch(ent, it);
}

// ==== dispatch ====

void ClientCommand(Edict* ent) {
    if (!ent || !ent->client || !ent->classname) return;
    const char* word = gi.argv(0);
    if (!word) return;
    if (run_command(always_commands, word, ent)) return;
    // Nothing else is taken while the scores of the ended level are shown.
    if (level.intermission_running) return;
    if (run_command(play_commands, word, ent)) return;
    ClientCommand2(ent);
}

std::vector<const char*> ClientCommandWords() {
    std::vector<const char*> words;
    for (const CommandRow& row : always_commands) words.push_back(row.name);
    for (const CommandRow& row : play_commands) words.push_back(row.name);
    AppendExtendedCommandWords(words);
    return words;
}
