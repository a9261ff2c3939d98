// What players of a capture-the-flag game see and say about their side: the
// status bar and its values, the team scoreboard, the join and credits menus,
// the identification display and team chat with place-holders.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "camera/camera.h"
#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "world/world.h"

// Turns match state into what a client is shown: numbered stats, layout text, menus and chat
// lines. SetCTFStats fills the stat slots that this layout string, and the scoreboard's heading,
// refer to by number. Picture indexes are cached on first use and stay valid until
// CTFForgetStatusPictures clears them, so that call belongs between two levels. The scoreboard and
// chat build text in bounded buffers, where whatever does not fit is left out. The join menu is
// one array shared by all players, which CTFUpdateJoinMenu refreshes before CTFOpenJoinMenu shows
// it.
const char ctf_statusbar[] =
    "yb -24 xv 0 hnum xv 50 pic 0 "
    "if 2 xv 100 anum xv 150 pic 2 endif "
    "if 4 xv 200 rnum xv 250 pic 4 endif "
    "if 6 xv 296 pic 6 endif "
    "yb -50 if 7 xv 0 pic 7 xv 26 yb -42 stat_string 8 yb -50 endif "
    "if 9 xv 246 num 2 10 xv 296 pic 9 endif "
    "if 11 xv 148 pic 11 endif "
    "xr -50 yt 2 num 3 14 "
    "yb -129 if 26 xr -26 pic 26 endif "
    "yb -102 if 17 xr -26 pic 17 endif xr -62 num 2 18 if 22 yb -104 xr -28 pic 22 endif "
    "yb -75 if 19 xr -26 pic 19 endif xr -62 num 2 20 if 23 yb -77 xr -28 pic 23 endif "
    "if 21 yt 26 xr -24 pic 21 endif "
    "if 27 xv 0 yb -58 string \"Viewing\" xv 64 stat_string 27 endif ";

namespace {

// These numbers are repeated as bare digits in the layout strings: "num 2 18" draws the first
// side's captures, and the scoreboard heading tests 24 and 25. Renumber one here and the strings
// must change with it.
enum CtfStat : int {
    stat_ctf_team1_pic = 17,
    stat_ctf_team1_caps = 18,
    stat_ctf_team2_pic = 19,
    stat_ctf_team2_caps = 20,
    stat_ctf_flag_pic = 21,
    stat_ctf_joined_team1_pic = 22,
    stat_ctf_joined_team2_pic = 23,
    stat_ctf_team1_header = 24,
    stat_ctf_team2_header = 25,
    stat_ctf_tech = 26,
    stat_ctf_id_view = 27,
};

// Entity 0 is the world, so players start at entity 1. The minus one makes entity 1 land on the
// first skin slot, entity 2 on the second. The sum goes into a stat that the bar prints through
// stat_string 27.
constexpr int id_view_skin_base = slot_player_skins - 1;  // + entity number
constexpr int scoreboard_budget = 1000;
constexpr int chat_capacity = 1024;  // 1023 characters and the NUL

int entity_number(const Edict* ent) { return int(ent - g_edicts); }
// Slots count from 0 and entities from 1, so slot 0 is entity 1. Loops in this code use either
// form; mixing them up shifts every player by one.
Edict* client_edict(int slot) { return g_edicts + 1 + slot; }
int client_count() { return game.maxclients; }

int16_t image(const char* name) { return int16_t(gi.imageindex(name)); }

// The status bar's pictures, registered when first shown in a level (so the
// order of registration stays that of first use) and then kept for the level.
enum StatusPicture : int {
    // The order home, taken, dropped matters for both flags, because flag_picture adds 1 or 2 to
    // the home value. The list must also run parallel to status_picture_names.
    pic_team1_header, pic_team2_header,
    pic_flag1_home, pic_flag1_taken, pic_flag1_dropped,
    pic_flag2_home, pic_flag2_taken, pic_flag2_dropped,
    pic_joined,
    pic_count,
};
const char* const status_picture_names[pic_count] = {
    "ctfsb1", "ctfsb2", "i_ctf1", "i_ctf1t", "i_ctf1d", "i_ctf2", "i_ctf2t", "i_ctf2d", "i_ctfj",
};
int16_t status_pictures[pic_count];  // 0: not registered yet this level

// The reference lets the lookup store its result straight into the cache, so later frames cost one
// array read.
int16_t picture(StatusPicture which) {
    int16_t& index = status_pictures[which];
    if (!index) index = image(status_picture_names[which]);  // a refused name (0) is asked again, as before
    return index;
}

struct TechPicture {
    const ItemDef* row;
    int16_t index;
};
TechPicture tech_pictures[num_techs];  // cleared with the other pictures

// Slots fill from the front and are only emptied together, so a tech that already has a slot is
// met before the first free one.
int16_t tech_picture(const ItemDef* tech) {
    for (TechPicture& p : tech_pictures) {
        // A slot held by another tech is passed over; a free slot or the tech's own slot ends the
        // search.
        if (p.row && p.row != tech) continue;
        if (!p.index) p.index = image(tech->icon);
        // The slot is claimed only once an index was obtained. A refused name leaves it free for
        // the next attempt or for another tech.
        if (p.index) p.row = tech;
        return p.index;
    }
    // Reached only when every slot belongs to some other tech; the picture is then looked up
    // without being cached.
    return image(tech->icon);
}

// A missing item or an entity without a client counts as carrying nothing, so callers need not
// test for either.
int carried(const Edict* ent, const ItemDef* item) {
    return item && ent->client ? ent->client->pers.inventory[item_index(item)] : 0;
}

// Bit 8 of the frame number flips every eight frames: off for frames 0 to 7, on for 8 to 15, off
// again from 16.
bool blink_on() { return (level.framenum & 8) != 0; }

// The flag state picture of one side.
int16_t flag_picture(int side) {
    const ItemDef* flag_item = side == CTF_TEAM1 ? flag1_item : flag2_item;
    const int base = side == CTF_TEAM1 ? pic_flag1_home : pic_flag2_home;
    int shown = base;
    // Outside capture the flag the flags may be gone: keep the home picture.
    if (Edict* flag = CTFFirstFlagEntity(side)) {
        // A non-solid flag is out of play at its stand. It is taken for dropped until a player in
        // the game is found carrying it; for the first side that means picture 4 at first, then 3
        // with a carrier.
        if (flag->solid == SOLID_NOT) {
            shown = base + 2;
            for (int i = 1; i <= client_count(); i++) {
                Edict* e = g_edicts + i;
                if (e->inuse && carried(e, flag_item)) {
                    shown = base + 1;
                    break;
                }
            }
        } else if (flag->spawnflags & DROPPED_ITEM) {
            // Here the flag entity found is itself a dropped item that can still be touched, so no
            // search for a carrier is needed.
            shown = base + 2;
        }
    }
    return picture(StatusPicture(shown));
}

// Works in two stages: a straight trace along the view, then a search for the visible player
// closest to the line of sight. The result is a skin slot number, or 0 for nobody, which also
// hides the "Viewing" text on the bar.
int16_t identified_player(Edict* ent) {
    vec3 forward;
    AngleVectors(ent->client->v_angle, &forward, nullptr, nullptr);
    vec3 end = ent->origin + forward * 1024;
    // Only this direct trace is limited to 1024 units. A hit on something without a client falls
    // through to the wider search below.
    TraceResult tr = gi.trace(&ent->origin, nullptr, nullptr, &end, ent, mask_solid);
    if (tr.fraction < 1 && tr.ent && tr.ent->client) return int16_t(id_view_skin_base + entity_number(tr.ent));

    Edict* best = nullptr;
    // Starting at 0 rules out players beside or behind the viewer, whose dot product is zero or
    // negative.
    float best_dot = 0;
    for (int i = 1; i <= client_count(); i++) {
        Edict* who = g_edicts + i;
        if (!who->inuse || who == ent) continue;
        vec3 dir = who->origin - ent->origin;
        // With both vectors at unit length the dot product is the cosine of the angle between
        // them, so distance plays no part in the choice.
        VectorNormalize(dir);
        float d = DotProduct(forward, dir);
        // The cheap angle comparison comes first, so the visibility test runs only for a player
        // who would become the new best.
        if (d > best_dot && loc_CanSee(ent, who)) {
            best_dot = d;
            best = who;
        }
    }
    // A cosine above 0.9 means within about 26 degrees of the centre of the view; a best candidate
    // further out is dropped.
    if (best && best_dot > 0.9f) return int16_t(id_view_skin_base + entity_number(best));
    return 0;
}

}  // namespace

// Picture indexes belong to the level in which they were registered. Kept into the next one, they
// could name other pictures there.
void CTFForgetStatusPictures() {
    for (int16_t& index : status_pictures) index = 0;
    for (TechPicture& p : tech_pictures) p = TechPicture{};
}

void SetCTFStats(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;
    int16_t* stats = client->stats;

    // Both logos are set anew on each call, so the blanking below lasts only for the blink frames
    // and leaves nothing to restore.
    stats[stat_ctf_team1_header] = picture(pic_team1_header);
    stats[stat_ctf_team2_header] = picture(pic_team2_header);
    if (level.intermission_running && blink_on()) {
        // Captures decide first and total scores break a tie. With captures 3 to 3 and totals 40
        // to 35 the first side wins, so only its logo is blanked during the blink frames.
        int winner = 0;
        if (ctfgame.team1_captures != ctfgame.team2_captures)
            winner = ctfgame.team1_captures > ctfgame.team2_captures ? CTF_TEAM1 : CTF_TEAM2;
        else if (ctfgame.team1_total != ctfgame.team2_total)
            winner = ctfgame.team1_total > ctfgame.team2_total ? CTF_TEAM1 : CTF_TEAM2;
        // The winner's logo blinks; on a full tie both do.
        if (winner != CTF_TEAM2) stats[stat_ctf_team1_header] = 0;
        if (winner != CTF_TEAM1) stats[stat_ctf_team2_header] = 0;
    }

    // Cleared first because a player who has lost the tech would otherwise keep its icon.
    stats[stat_ctf_tech] = 0;
    if (const ItemDef* tech = CTFWhat_Tech(ent); tech && tech->icon) stats[stat_ctf_tech] = tech_picture(tech);

    // These must be filled before the capture blink below, which works by overwriting one of them
    // with 0.
    stats[stat_ctf_team1_pic] = flag_picture(CTF_TEAM1);
    stats[stat_ctf_team2_pic] = flag_picture(CTF_TEAM2);

    // A capture of the previous level cannot blank this level's icon.
    float since_capture = level.time - ctfgame.last_capture_time;
    // A time of 0 means no capture yet. The test for a negative difference covers a recorded time
    // that lies ahead of this level's clock. Within the five seconds the icon of the capturing
    // side flashes.
    if (ctfgame.last_capture_time != 0 && since_capture >= 0 && since_capture < 5 && !blink_on())
        stats[ctfgame.last_capture_team == CTF_TEAM1 ? stat_ctf_team1_pic : stat_ctf_team2_pic] = 0;

    stats[stat_ctf_team1_caps] = int16_t(ctfgame.team1_captures);
    stats[stat_ctf_team2_caps] = int16_t(ctfgame.team2_captures);

    int team = client->resp.ctf_team;
    stats[stat_ctf_flag_pic] = 0;
    // The carrier's own reminder: the enemy flag's home picture is shown for eight frames and
    // hidden for eight. The zero set above serves as the hidden phase.
    if (blink_on()) {
        if (team == CTF_TEAM1 && carried(ent, flag2_item)) stats[stat_ctf_flag_pic] = picture(pic_flag2_home);
        if (team == CTF_TEAM2 && carried(ent, flag1_item)) stats[stat_ctf_flag_pic] = picture(pic_flag1_home);
    }

    stats[stat_ctf_joined_team1_pic] = team == CTF_TEAM1 ? picture(pic_joined) : 0;
    stats[stat_ctf_joined_team2_pic] = team == CTF_TEAM2 ? picture(pic_joined) : 0;

    stats[stat_ctf_id_view] = client->resp.id_view ? identified_player(ent) : 0;
}

void CTFID_f(Edict* ent) {
    if (!ent->client) return;
    if (ent->client->resp.id_view) {
        cprintf2(ent, print_high, "Disabling player identication display.\n");
        ent->client->resp.id_view = 0;
    } else {
        cprintf2(ent, print_high, "Activating player identication display.\n");
        ent->client->resp.id_view = 1;
    }
}

// ---- team scoreboard ----

void CTFScoreboardMessage(Edict*, Edict*) {
    // Every slot may be on one side; only the display stops at 16 rows.
    int sorted[2][max_client_slots];
    // Runs parallel to sorted: the same index gives a player's slot in one array and the score in
    // the other, so both must be shifted together.
    int sorted_scores[2][max_client_slots];
    int count[2] = {0, 0};
    int total[2] = {0, 0};
    for (int slot = 0; slot < client_count() && slot < max_client_slots; slot++) {
        Edict* e = client_edict(slot);
        if (!e->inuse || !e->client) continue;
        int team = e->client->resp.ctf_team;
        // Players without a side are left out here, which also guarantees that the subtraction
        // below gives 0 or 1. They may still appear under the spectators.
        if (team != CTF_TEAM1 && team != CTF_TEAM2) continue;
        int side = team - 1;
        int score = e->client->resp.score;
        // Insertion sort, highest score first. Passing over equal scores keeps ties in slot order:
        // scores 5, 9, 5 in slots 0, 1, 2 come out as slots 1, 0, 2.
        int at = 0;
        while (at < count[side] && sorted_scores[side][at] >= score) at++;
        // Moves from the end downwards, since going upwards would overwrite entries before they
        // were copied.
        for (int k = count[side]; k > at; k--) {
            sorted[side][k] = sorted[side][k - 1];
            sorted_scores[side][k] = sorted_scores[side][k - 1];
        }
        sorted[side][at] = slot;
        sorted_scores[side][at] = score;
        count[side]++;
        total[side] += score;
    }

    LayoutText layout;
    Layout_Clear(&layout);
    Layout_Append(&layout, layout_max_length,
                  "if 24 xv 8 yv 8 pic 24 endif xv 40 yv 28 string \"%4d/%-3d\" xv 98 yv 12 num 2 18 "
                  "if 25 xv 168 yv 8 pic 25 endif xv 200 yv 28 string \"%4d/%-3d\" xv 256 yv 12 num 2 20 ",
                  total[0], count[0], total[1], count[1]);

    constexpr int limit = scoreboard_budget - 1;  // a piece fits while shorter than what is left
    auto ping_of = [](const Client* c) { return c->ping > 999 ? 999 : c->ping; };
    // Index of the last row that was really added for each side. The spectator block and the
    // "more" lines take both their position and their count from it.
    int last[2] = {0, 0};
    const int entry_x[2] = {0, 160};
    const int flag_x[2] = {56, 216};
    const ItemDef* enemy_flag[2] = {flag2_item, flag1_item};
    const char* flag_pic[2] = {"sbfctf2", "sbfctf1"};
    // Rows are added for both sides in turn, so when space runs short neither side has used it all
    // up before the other gets its best players in.
    for (int i = 0; i < 16 && (i < count[0] || i < count[1]); i++) {
        int y = 42 + 8 * i;
        for (int side = 0; side < 2; side++) {
            if (i >= count[side]) continue;
            int slot = sorted[side][i];
            Edict* e = client_edict(slot);
            char piece[128];
            int n = std::snprintf(piece, sizeof piece, "ctf %d %d %d %d %d ", entry_x[side], y, slot,
                                  e->client->resp.score, ping_of(e->client));
            // The flag icon is joined to the player's row before appending, so the two are added
            // or refused as one piece. It needs room left after the row text.
            if (carried(e, enemy_flag[side]) && n > 0 && n < int(sizeof piece))
                std::snprintf(piece + n, sizeof piece - n, "xv %d yv %d picn %s ", flag_x[side], y, flag_pic[side]);
            if (Layout_Append(&layout, limit, "%s", piece)) last[side] = i;
        }
    }

    if (scoreboard_budget - layout.length > 50) {
        // Leaves one line free for the "more" text. If the longer side ended at row 3, that row is
        // at 66, the "more" line at 74 and this heading at 82.
        int y = (last[0] > last[1] ? last[0] : last[1]) * 8 + 58;
        int shown = 0;
        for (int k = 0; k < client_count(); k++) {
            Edict* e = client_edict(k);
            // Spectators are non-solid clients without a side; a solid player who has not chosen
            // yet is not listed.
            if (!e->inuse || !e->client || e->solid != SOLID_NOT || e->client->resp.ctf_team != CTF_NOTEAM) continue;
            // The heading waits for the first spectator, so an empty list adds nothing to the
            // layout.
            if (shown == 0) {
                Layout_Append(&layout, limit, "xv 0 yv %d string2 \"Spectators\" ", y);
                y += 8;
            }
            // Two columns: even entries go left, odd ones right, and the line advances only after
            // a right-hand entry.
            int x = shown % 2 ? 160 : 0;
            Layout_Append(&layout, limit, "ctf %d %d %d %d %d ", x, y, k, e->client->resp.score,
                          ping_of(e->client));
            if (x == 160) y += 8;
            shown++;
        }
    }

    for (int side = 0; side < 2; side++) {
        // The last index counts from 0, hence the extra minus one. With 20 players and last row
        // 15, sixteen are shown and the text says 4 more. An empty side gives 0 and adds no line.
        if (count[side] - last[side] > 1)
            Layout_Append(&layout, limit, "xv %d yv %d string \"..and %d more\" ", side ? 168 : 8,
                          last[side] * 8 + 50, count[side] - last[side] - 1);
    }

    Layout_Write(&layout);
}

// ---- team chat ----

namespace {

// A bounded text: appends that do not fit are cut, never overrun.
struct ChatText {
    char text[chat_capacity];
    // Number of characters before the NUL. It stays at or below chat_capacity - 1, which keeps
    // room for the terminator that add writes each time.
    int length;

    void add(const char* s) {
        while (*s && length < chat_capacity - 1) text[length++] = *s++;
        text[length] = '\0';
    }
    // Formats into a buffer of its own and passes the result to add, so the length limit is
    // enforced in one place. The attribute counts the hidden object as argument 1, so the format
    // is 2.
    void addf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char piece[chat_capacity];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(piece, sizeof piece, fmt, args);
        va_end(args);
        add(piece);
    }
};

// A lower priority number marks a better landmark: a flag at 1 beats a weapon at 4.
struct LocationName {
    const char* classname;
    int priority;
};

const LocationName loc_names[] = {
    {"item_flag_team1", 1},        {"item_flag_team2", 1},
    {"item_quad", 2},              {"item_invulnerability", 2},
    {"weapon_bfg", 3},             {"weapon_railgun", 4},
    {"weapon_rocketlauncher", 4},  {"weapon_hyperblaster", 4},
    {"weapon_chaingun", 4},        {"weapon_grenadelauncher", 4},
    {"weapon_machinegun", 4},      {"weapon_supershotgun", 4},
    {"weapon_shotgun", 4},         {"item_power_screen", 5},
    {"item_power_shield", 5},      {"item_armor_body", 6},
    {"item_armor_combat", 6},      {"item_armor_jacket", 6},
    {"item_silencer", 7},          {"item_breather", 7},
    {"item_enviro", 7},            {"item_adrenaline", 7},
    {"item_bandolier", 8},         {"item_pack", 8},
};

// Returns -1 for anything that is not a landmark, including entities without a class name, and
// add_location skips those.
int location_priority(const char* classname) {
    if (!classname) return -1;
    for (const LocationName& row : loc_names)
        if (std::strcmp(row.classname, classname) == 0) return row.priority;
    return -1;
}

// Names the speaker's place by a landmark within 1024 units. A visible landmark beats a hidden
// one; among visible ones a better priority wins at any distance, and equal priority goes to the
// nearer. While none is visible, distance alone decides.
void add_location(ChatText& out, Edict* who) {
    Edict* best = nullptr;
    bool best_seen = false;
    int best_priority = 999;
    float best_distance = 999999;
    for (int i = 0; i < globals.num_edicts; i++) {
        Edict* e = g_edicts + i;
        if (!e->inuse) continue;
        vec3 centre = e->origin + (e->mins + e->maxs) * 0.5f;
        if (VectorLength(centre - who->origin) > 1024) continue;
        int priority = location_priority(e->classname);
        if (priority < 0) continue;

        bool cansee = loc_CanSee(e, who);
        // The first visible landmark replaces a hidden choice regardless of distance or priority,
        // and from then on hidden ones are ignored.
        if (cansee && !best_seen) {
            best = e;
            best_priority = priority;
            best_distance = VectorLength(e->origin - who->origin);
            best_seen = true;
            continue;
        }
        if (best_seen && !cansee) continue;
        if (best_seen && priority > best_priority) continue;
        float d = VectorLength(e->origin - who->origin);
        // With a visible best, a worse priority has already been skipped. So a visible flag 800
        // units away replaces a weapon 200 units away, while a second weapon must be nearer.
        if (d < best_distance || (cansee && priority < best_priority)) {
            best = e;
            best_distance = d;
            best_priority = priority;
            best_seen = cansee;
        }
    }
    const ItemDef* row = best ? FindItemByClassname(best->classname) : nullptr;
    if (!row) {
        out.add("nowhere");
        return;
    }

    const char* side = "the ";
    bool another = false;
    // A colour helps only when the level holds more than one entity of this class, so look for any
    // besides the chosen one.
    for (Edict* e = nullptr; (e = G_Find(e, FOFS(classname), best->classname));)
        if (e != best) another = true;
    Edict* flag1 = G_Find(nullptr, FOFS(classname), "item_flag_team1");
    Edict* flag2 = G_Find(nullptr, FOFS(classname), "item_flag_team2");
    if (another && flag1 && flag2) {
        float d1 = VectorLength(best->origin - flag1->origin);
        float d2 = VectorLength(best->origin - flag2->origin);
        // The landmark is given to the side whose flag is nearer; an exact tie leaves the colour
        // out.
        side = d1 < d2 ? "the red " : d2 < d1 ? "the blue " : "the ";
    }

    if (who->waterlevel) out.add("in the water ");
    // Points from the landmark to the speaker. An offset of (40, 30, 120) is mostly vertical and
    // reads "above"; (200, 0, 100) reads "near".
    vec3 v = who->origin - best->origin;
    if (std::fabs(v.z) > std::fabs(v.x) && std::fabs(v.z) > std::fabs(v.y))
        out.add(v.z > 0 ? "above " : "below ");
    else
        out.add("near ");
    out.add(side);
    out.add(row->pickup_name);
}

void add_armor(ChatText& out, Edict* who) {
    // Remembering the starting length tells later whether this call has written anything, which
    // decides both the joining "and" and the "no armor" fallback.
    int start = out.length;
    int power = PowerArmorType(who);
    int cells = carried(who, it_cells);
    // Power armor is mentioned only while there are cells to run it.
    if (power != power_armor_none && cells > 0)
        out.addf("%s with %i cells ", power == power_armor_screen ? "Power Screen" : "Power Shield", cells);
    int index = ArmorIndex(who);
    if (index && who->client->pers.inventory[index] > 0) {
        if (out.length > start) out.add("and ");
        const ItemDef* armor = GetItemByIndex(index);
        out.addf("%i units of %s", who->client->pers.inventory[index], armor ? armor->pickup_name : "armor");
    }
    if (out.length == start) out.add("no armor");
}

void add_players_in_sight(ChatText& out, Edict* who) {
    Edict* seen[max_client_slots];
    int count = 0;
    for (int i = 1; i <= client_count() && count < max_client_slots; i++) {
        Edict* e = g_edicts + i;
        if (e->inuse && e != who && e->client && loc_CanSee(e, who)) seen[count++] = e;
    }
    if (count == 0) {
        out.add("no one");
        return;
    }
    for (int k = 0; k < count; k++) {
        // Three names come out as "A, B and C", a single one without any separator.
        const char* separator = k == 0 ? "" : k == count - 1 ? " and " : ", ";
        const char* name = seen[k]->client->pers.netname;
        // A name goes in whole or not at all.
        if (out.length + int(std::strlen(separator) + std::strlen(name)) > chat_capacity - 1) break;
        out.add(separator);
        out.add(name);
    }
}

// Copies the text, replacing each '%' and the letter after it with facts about the speaker.
// Replacements are not scanned again, so a '%' in a player's name stays as it is.
void expand_chat(ChatText& out, Edict* who, const char* text) {
    for (const char* p = text; *p; p++) {
        if (*p != '%') {
            char one[2] = {*p, '\0'};
            out.add(one);
            continue;
        }
        if (!*++p) break;  // a lone '%' at the very end ends the text
        switch (*p) {
        case 'l': case 'L': add_location(out, who); break;
        case 'a': case 'A': add_armor(out, who); break;
        case 'h': case 'H':
            if (who->health < 1) out.add("dead");
            else out.addf("%i health", who->health);
            break;
        case 't': case 'T':
            if (const ItemDef* tech = CTFWhat_Tech(who)) out.addf("the %s", tech->pickup_name);
            else out.add("no powerup");
            break;
        case 'w': case 'W':
            out.add(who->client->pers.weapon ? who->client->pers.weapon->pickup_name : "none");
            break;
        case 'n': case 'N': add_players_in_sight(out, who); break;
        // An unknown letter is kept without its '%', so "%%" yields one percent sign and "%z"
        // yields "z".
        default: {
            char one[2] = {*p, '\0'};
            out.add(one);
        }
        }
    }
}

// Who hears a team line. Outside capture the flag nobody has a side, so the
// line follows the skin, model or numbered teams instead of reaching all.
bool hears_team_chat(Edict* speaker, Edict* listener) {
    if (ctf && ctf->value) return listener->client->resp.ctf_team == speaker->client->resp.ctf_team;
    // The speaker is named explicitly so that the line is echoed back whatever OnSameTeam answers
    // for a player compared with himself.
    if (dmflags_value() & (DF_SKINTEAMS | DF_MODELTEAMS)) return listener == speaker || OnSameTeam(speaker, listener);
    if (speaker->client->resp.team_number)
        return listener->client->resp.team_number == speaker->client->resp.team_number;
    // For a speaker without a team number, listeners qualify by having the same side value, which
    // includes sharing the value for no side.
    return listener->client->resp.ctf_team == speaker->client->resp.ctf_team;
}

}  // namespace

void CTFSay_Team(Edict* who, const char* msg) {
    if (!who || !who->client) return;
    // Work on a copy: the host's argument buffer is not ours to edit.
    char text[chat_capacity];
    // A null message becomes an empty one, and a longer text is cut at 1023 characters.
    std::snprintf(text, sizeof text, "%s", msg ? msg : "");
    const char* start = text;
    if (text[0] == '"') {
        start = text + 1;
        size_t n = std::strlen(start);
        // The length is measured from start, one past the opening quote, so text[n] is the final
        // character. For a quoted hi, n is 3 and text[3] is the closing quote.
        if (n > 0) text[n] = '\0';  // the last character of the rest
    }

    // The empty braces zero the length and the text; add relies on that, and an empty message is
    // already terminated.
    ChatText out{};
    // Expanded once before the loop, so every listener reads the same line and the entity searches
    // are not repeated per player.
    expand_chat(out, who, start);

    for (int i = 1; i <= client_count(); i++) {
        Edict* e = g_edicts + i;
        if (!e->inuse || !e->client || !hears_team_chat(who, e)) continue;
        // The expanded line is data: it may hold '%' from the player or from names.
        cprintf2(e, print_chat, "(%s): %s\n", who->client->pers.netname, out.text);
    }
}

// ---- join and credits menus ----

namespace {

// The menu entries point at these buffers rather than holding copies, so they must outlive the
// call that fills them.
char team1players[32];
char team2players[32];
// Sized for '*', at most 30 characters and the NUL.
char levelname[32];

PMenuEntry creditsmenu[15] = {
    {"*Ravok Deathmatch", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"*Game rules and weapons", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"The Ravok team", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"*Bots and navigation", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"The Ravok team", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"*Capture the flag", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"The Ravok team", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"*Maps and testing", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"Our players", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"Return to Main Menu", PMENU_ALIGN_LEFT, nullptr, CTFReturnToMain},
};

// These are row positions in joinmenu. Inserting or moving a row there means changing them, or the
// update would rewrite the wrong lines.
enum JoinEntry : int { join_red = 4, join_red_count = 5, join_blue = 6, join_blue_count = 7, join_camera = 8 };
constexpr int joinmenu_size = 17;

// Rows 2, 5 and 7 start without text and receive the level name and the two player counts on
// update.
PMenuEntry joinmenu[joinmenu_size] = {
    {"*Capture the Flag", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"*Ravok Deathmatch", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {nullptr, PMENU_ALIGN_CENTER, nullptr, nullptr},
    {nullptr, PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"Join Red Team", PMENU_ALIGN_LEFT, nullptr, CTFJoinTeam1},
    {nullptr, PMENU_ALIGN_LEFT, nullptr, nullptr},
    {"Join Blue Team", PMENU_ALIGN_LEFT, nullptr, CTFJoinTeam2},
    {nullptr, PMENU_ALIGN_LEFT, nullptr, nullptr},
    {"DorevodUzi", PMENU_ALIGN_LEFT, nullptr, CTFChaseCam},
    {"Credits", PMENU_ALIGN_LEFT, nullptr, CTFCredits},
    {nullptr, PMENU_ALIGN_LEFT, nullptr, nullptr},
    {"Use [ and ] to move cursor", PMENU_ALIGN_LEFT, nullptr, nullptr},
    {"ENTER to select", PMENU_ALIGN_LEFT, nullptr, nullptr},
    {"ESC to Exit Menu", PMENU_ALIGN_LEFT, nullptr, nullptr},
    {"(TAB to Return)", PMENU_ALIGN_LEFT, nullptr, nullptr},
    {nullptr, PMENU_ALIGN_LEFT, nullptr, nullptr},
    {"v1.02", PMENU_ALIGN_RIGHT, nullptr, nullptr},
};

// '*' and up to 30 characters of the level's title. Map text goes into a
// quoted layout string, so quotes and control characters are left out.
void set_levelname() {
    // Entity 0 is the world, whose message is the map's title. An absent or empty title falls back
    // to the map name.
    const char* title = g_edicts[0].message && g_edicts[0].message[0] ? g_edicts[0].message : level.mapname;
    int n = 0;
    levelname[n++] = '*';
    // Counts characters read, not kept, so a dropped quote still uses up one of the 30.
    for (int taken = 0; title[taken] && taken < 30; taken++) {
        // Unsigned, so that bytes of 128 and above pass the range test below instead of counting
        // as negative.
        unsigned char c = static_cast<unsigned char>(title[taken]);
        if (c >= 32 && c != 127 && c != '"') levelname[n++] = char(c);
    }
    levelname[n] = '\0';
}

}  // namespace

// Refreshes the shared menu and returns the team number whose row the cursor should start on.
int CTFUpdateJoinMenu(Edict* ent) {
    // Both rows are restored first, because an earlier forced side may have emptied one and the
    // setting can have changed since.
    joinmenu[join_red].text = "Join Red Team";
    joinmenu[join_red].select = CTFJoinTeam1;
    joinmenu[join_blue].text = "Join Blue Team";
    joinmenu[join_blue].select = CTFJoinTeam2;
    if (ctf_forcejoin && ctf_forcejoin->string && *ctf_forcejoin->string) {
        if (Q_stricmp(ctf_forcejoin->string, "red") == 0) {
            // Text and action go together: a hidden row must not keep a handler that would still
            // let the player join.
            joinmenu[join_blue].text = nullptr;
            joinmenu[join_blue].select = nullptr;
        } else if (Q_stricmp(ctf_forcejoin->string, "blue") == 0) {
            joinmenu[join_red].text = nullptr;
            joinmenu[join_red].select = nullptr;
        }
    }

    joinmenu[join_camera].text = ent->client && ent->client->is_camera ? "Leave DorevodUzi" : "DorevodUzi";

    set_levelname();
    joinmenu[2].text = levelname;

    int num1 = 0, num2 = 0;
    for (int i = 1; i <= client_count(); i++) {
        Edict* e = g_edicts + i;
        if (!e->inuse || !e->client) continue;
        if (e->client->resp.ctf_team == CTF_TEAM1) num1++;
        else if (e->client->resp.ctf_team == CTF_TEAM2) num2++;
    }
    std::snprintf(team1players, sizeof team1players, "  (%d players)", num1);
    std::snprintf(team2players, sizeof team2players, "  (%d players)", num2);
    // The count is hidden along with its join row, so a forced side leaves no stray number.
    joinmenu[join_red_count].text = joinmenu[join_red].text ? team1players : nullptr;
    joinmenu[join_blue_count].text = joinmenu[join_blue].text ? team2players : nullptr;

    if (num1 != num2) return 1;
    return (rand() & 1) == 0 ? 2 : 1;
}

void CTFOpenJoinMenu(Edict* ent) {
    if (!ent->client) return;
    int team = CTFUpdateJoinMenu(ent);
    // A player in camera mode starts on the row that leaves it; otherwise the suggested side gets
    // the cursor.
    int cur = ent->client->is_camera ? join_camera : team == CTF_TEAM1 ? join_red : join_blue;
    PMenu_Open(ent, joinmenu, cur, joinmenu_size);
}

void CTFJoinTeam1(Edict* ent, PMenuEntry*) {
    PMenu_Close(ent);
    CTFJoinTeam(ent, CTF_TEAM1);
}

void CTFJoinTeam2(Edict* ent, PMenuEntry*) {
    PMenu_Close(ent);
    CTFJoinTeam(ent, CTF_TEAM2);
}

// One row serves both ways: a player already in camera mode re-enters the game through
// ClientBeginDeathmatch, anyone else gets a camera. The row's text is chosen from the same
// is_camera flag.
void CTFChaseCam(Edict* ent, PMenuEntry*) {
    PMenu_Close(ent);
    if (ent->client->is_camera) {
        ClientBeginDeathmatch(ent);
        return;
    }
    ent->client->camera_mode = 1;
    CreateCamera(ent);
}

void CTFCredits(Edict* ent, PMenuEntry*) {
    PMenu_Close(ent);
    // The 15 must equal the number of rows in creditsmenu.
    PMenu_Open(ent, creditsmenu, -1, 15);
}

void CTFReturnToMain(Edict* ent, PMenuEntry*) {
    PMenu_Close(ent);
    // Goes through the full opening path, so the player counts and forced side are current again
    // after reading the credits.
    CTFOpenJoinMenu(ent);
}
