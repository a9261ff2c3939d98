// Flash and poison grenades: who their bursts reach, how strongly, the
// damage and the messages.
#include "grenade_fixture.h"

namespace grenadetest {
namespace {

// What sets one burst apart from the other, so that a single test body can check both. The numbers
// feed the expected strengths, and the flags choose which checks apply to the owner.
struct BurstKind {
    const char* name;
    void (*fire)(Edict*, vec3, vec3, int, int, float, float);
    // A pointer to member, so the same check reads blind_amount for one kind and poison_amount for
    // the other.
    float Client::*field;
    float full;          // the setting's default
    float owner_factor;  // 0 when the owner is not touched
    bool facing_halves;
    bool hurts_owner;
    const char* victim_text;  // "%s" is the owner's name
    const char* owner_text;   // "%s" is the victim's name
};

// The order matters: later tests take the flash as kinds[0] and the poison as kinds[1]. Others are
// hit at 1.5 times the strength, so the flash's owner factor of 0.75 is half of that, while the
// poison's 1.5 spares its owner nothing.
const BurstKind kinds[] = {
    {"flash", fire_flashgrenade, &Client::blind_amount, 20, 0.75f, true, false,
     "You are blinded by %s's flash grenade!\n", "%s has been blinded by your flash grenade!\n"},
    {"poison", fire_poisongrenade, &Client::poison_amount, 15, 1.5f, false, true,
     "You are poisoned by %s's poison grenade!\n", "%s has been poisoned by your poison grenade!\n"},
};

// The format must hold exactly one %s; text beyond 255 characters is cut off.
std::string with_name(const char* fmt, const char* name) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, name);
    return text;
}

// A grenade of the kind owned by `owner`, bursting now at `where`.
void burst_at(const BurstKind& kind, Edict* owner, vec3 where) {
    kind.fire(owner, owner->origin, {1, 0, 0}, 120, 600, 2.5f, 160);
    Edict* grenade = g_edicts + globals.num_edicts - 1;
    // The fire functions return nothing, so the grenade is found by its owner, searching from the
    // newest entity down and stopping above the client slots.
    for (int i = globals.num_edicts - 1; i > game.maxclients; --i)
        if (g_edicts[i].inuse && g_edicts[i].owner == owner) {
            grenade = g_edicts + i;
            break;
        }
    grenade->origin = where - vec3{0, 0, 10};  // the burst rises 10 first
    // Calling think directly bursts the grenade without running a frame, so nothing moves or fades
    // before the checks.
    grenade->think(grenade);
}

TEST_F(GrenadeTest, BurstsReachVisiblePlayersByDistanceFacingAndProtection) {
    for (const BurstKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // A fresh start for each kind, so that health, messages and protection from the first
        // burst do not reach the second.
        start();
        const vec3 heart = {0, -150, 25};
        Edict* owner = place_player(1, "Owner", {-100, -150, 25});  // d 100, faces the burst
        struct Victim {
            const char* name;
            vec3 origin;
            float yaw;
            float facing;  // share when facing matters
            bool reached;
            Edict* ent = nullptr;
        } victims[] = {
            {"Near", {30, -150, 25}, 180, 1, true},     // d 30: full strength
            {"Turned", {0, -120, 25}, 0, 0.5f, true},   // d 30, side on: half
            {"Mid", {200, -150, 25}, 180, 1, true},     // d 200
            {"Far", {-430, -150, 25}, 0, 1, false},     // beyond 400
            {"God", {0, -190, 25}, 90, 1, false},
            {"Shielded", {-40, -180, 25}, 0, 1, false},
            {"Camera", {60, -200, 25}, 180, 1, false},
        };
        // The owner has slot 1, so the victims take slots 2 to 8.
        for (int i = 0; i < 7; ++i) victims[i].ent = place_player(i + 2, victims[i].name, victims[i].origin);
        for (auto& v : victims) v.ent->angles.y = v.yaw;
        // These indices follow the order of the table above: God, Shielded and Camera. Moving a
        // row without changing them would protect the wrong player.
        victims[4].ent->flags |= FL_GODMODE;
        victims[5].ent->client->invincible_framenum = float(level.framenum + 100);
        victims[6].ent->client->is_camera = 1;

        burst_at(kind, owner, heart);

        std::string owner_heard = prints_to(owner);
        for (auto& v : victims) {
            SCOPED_TRACE(v.name);
            float d = VectorLength(v.origin - heart);
            float facing = kind.facing_halves ? v.facing : 1;
            // Where strength gives the full 20 of a flash, a victim facing it gets 20 * 1.5 = 30
            // and one turned side on 20 * 0.5 * 1.5 = 15. Poison ignores facing, so its full 15
            // gives 22.5 either way.
            float expected = v.reached ? strength(kind.full, d) * facing * 1.5f : 0;
            EXPECT_NEAR(v.ent->client->*kind.field, expected, 0.01f);
            // Damage is a flat 20 for everyone reached, whatever the distance, facing or kind.
            EXPECT_EQ(v.ent->health, v.reached ? 80 : 100);
            EXPECT_EQ(prints_to(v.ent), v.reached ? with_name(kind.victim_text, "Owner") : "");
            EXPECT_EQ(owner_heard.find(with_name(kind.owner_text, v.name)) != std::string::npos, v.reached);
        }
        EXPECT_NEAR(owner->client->*kind.field, strength(kind.full, 100) * kind.owner_factor, 0.01f);
        EXPECT_EQ(owner->health, kind.hurts_owner ? 80 : 100);
        // Only a poison cloud tells its thrower about himself.
        EXPECT_EQ(owner_heard.find(with_name(kind.victim_text, "Owner")) != std::string::npos, kind.hurts_owner);
        EXPECT_EQ(owner_heard.find(with_name(kind.owner_text, "Owner")) != std::string::npos, kind.hurts_owner);
        if (kind.field == &Client::blind_amount) {
            // Unlike blind_amount, the total is the plain setting: 20 for the near victim and for
            // the more distant owner alike, and 0 for a player who was not reached.
            EXPECT_FLOAT_EQ(victims[0].ent->client->blind_total, 20);
            EXPECT_FLOAT_EQ(owner->client->blind_total, 20);
            EXPECT_FLOAT_EQ(victims[4].ent->client->blind_total, 0);
        }
    }
}

// With a thrower that is no client there is no name to print, so the victim gets a text of its
// own, and must still be hurt and affected.
TEST_F(GrenadeTest, BurstsWithoutAPlayerOwnerStillWorkAndShowTheirEffects) {
    struct Case {
        const BurstKind& kind;
        const char* text;
        std::vector<int> effects;
    } cases[] = {
        {kinds[0], "You are blinded by a flash grenade!\n", {fx_explosion_b}},
        {kinds[1], "You are poisoned by a poison grenade!\n", {fx_big_blast, fx_big_blast_large}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.name);
        start();
        Edict* victim = place_player(1, "Victim", {50, -150, 25});
        victim->angles.y = 180;
        Edict* thrower = place_thing({-300, -150, 40}, 8);
        burst_at(c.kind, thrower, {0, -150, 25});
        EXPECT_EQ(prints_to(victim), c.text);
        EXPECT_EQ(victim->health, 80);
        EXPECT_GT(victim->client->*c.kind.field, 0);
        EXPECT_EQ(thrower->health, 5000);  // not a player: not touched
        std::vector<int> seen;
        for (auto* e : server->find_events<host::TempEffectEvent>()) seen.push_back(e->code);
        // Checks only that the expected effects are among those sent; others may appear as well.
        for (int code : c.effects) EXPECT_NE(std::find(seen.begin(), seen.end(), code), seen.end()) << code;
    }
    EXPECT_EQ(sounds_named("weapons/rocklx1a.wav"), 1);
}

TEST_F(GrenadeTest, PoisonStaggersEveryoneItReaches) {
    Edict* owner = place_player(1, "Owner", {-300, -150, 25});
    std::vector<Edict*> victims;
    // Six players in a row along x from -150 to 150, 60 apart, with the burst in the middle.
    for (int i = 0; i < 6; ++i) victims.push_back(place_player(i + 2, "V", {float(-150 + 60 * i), -150, 25}));
    burst_at(kinds[1], owner, {0, -150, 25});
    int turned = 0;
    for (Edict* v : victims) {
        EXPECT_EQ(v->angles.y, std::floor(v->angles.y));
        EXPECT_GE(v->angles.y, 0);
        EXPECT_LT(v->angles.y, 360);
        // Zero is itself an allowed angle, so a single victim may end up there; the test asks only
        // that at least one was turned.
        turned += v->angles.y != 0;
    }
    EXPECT_GT(turned, 0);
}

TEST_F(GrenadeTest, FlashGrenadeHeldTooLongBlindsTheThrowerLessAndSparesHim) {
    Edict* owner = place_player(1, "Owner", {-300, -150, 25});
    arm(owner, "Flash Grenades", nullptr);
    count_of(owner, "Flash Grenades") = 3;
    Edict* bystander = place_player(2, "Bystander", {-100, -150, 49});
    bystander->client->v_angle.y = 180;  // the body turns with the view each frame

    owner->client->buttons = button_attack;
    // The button is never released before the burst, so the grenade goes off in the hand. The
    // limit of 60 frames keeps a grenade that never bursts from hanging the test.
    ASSERT_TRUE(run_until([&] { return !effects(fx_explosion_b).empty(); }, 60));
    owner->client->buttons = 0;

    // The test did not choose this point, so it is read back from the explosion effect and used
    // for the distances below.
    vec3 heart = effects(fx_explosion_b).front()->pos;
    EXPECT_LT(VectorLength(heart - owner->origin), 40);
    // The view has already faded it by a frame's 0.1.
    EXPECT_NEAR(owner->client->blind_amount, 20 * 0.75f, 0.15f);
    EXPECT_FLOAT_EQ(owner->client->blind_total, 20);
    EXPECT_EQ(owner->health, 100);
    // Comparing the whole text also shows that the thrower gets no line about himself.
    EXPECT_EQ(prints_to(owner), "Bystander has been blinded by your flash grenade!\n");
    EXPECT_NEAR(bystander->client->blind_amount, strength(20, VectorLength(heart - bystander->origin)) * 1.5f, 0.15f);
    EXPECT_EQ(bystander->health, 80);
    // Holding the button until the burst uses up one grenade, 3 to 2.
    EXPECT_EQ(count_of(owner, "Flash Grenades"), 2);
}

TEST_F(GrenadeTest, LaunchersFireTheirGrenadesWithTheGrenadeLaunchersShot) {
    struct Case {
        const char* launcher;
        const char* ammo;
        const char* classname;
        const char* model;
    } cases[] = {
        {"Flash Grenade Launcher", "Flash Grenades", "flashgrenade", "models/objects/gflash/tris.md2"},
        {"Poison Grenade Launcher", "Poison Grenades", "poisongrenade", "models/objects/gpoison/tris.md2"},
        {"Proxy Mine Launcher", "Proximity Mines", "proxymine", "models/objects/hgproxy/tris.md2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launcher);
        start();
        Edict* ent = place_player(1, "Gunner", {-400, -150, 25});
        arm(ent, c.launcher, c.ammo, 5);
        ASSERT_TRUE(fire_once(ent));
        Edict* shot = find_class(c.classname);
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(shot->owner, ent);
        // Asking for the index by path compares models without fixing a number that depends on
        // load order.
        EXPECT_EQ(shot->modelindex, gi.modelindex(c.model));
        // Damage, radius and muzzle flash are the same for all three launchers; only the class,
        // model and ammunition differ.
        EXPECT_EQ(shot->dmg, 120);
        EXPECT_FLOAT_EQ(shot->dmg_radius, 160);
        EXPECT_EQ(flashes().back()->flash, flash_grenade);
        EXPECT_EQ(count_of(ent, c.ammo), 4);
    }
}

}  // namespace
}  // namespace grenadetest
