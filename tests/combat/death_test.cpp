// A player's death: obituaries and frags, the corpse or gibs, the turn
// toward the killer and the clean-up of what the player carried.
#include "combat_fixture.h"

using combattest::CombatTest;

namespace {

// Kills players and checks what the death leaves behind: the message each client receives, the
// scores, the body, the inventory and the dropped items. By names the attacker that the obituary
// test has to build for a row of its table; the other tests mostly strike with hit(). A slot is
// used again by placing a new living player in it, not by a respawn. No frames are run after
// start(), so level.time stands still and whatever is checked has to happen within the call that
// kills.
enum class By { world, self, killer, turret, own_turret, mine, mine_beam, own_mine, nobody };

// The frag fields are the scores after the death, both counted from 0. The skin comes last and has
// a default, so only the rows about the pronoun name one; a model starting with f or F gives
// "her".
struct ObituaryCase {
    int mod;
    By by;
    const char* text;  // "" = nothing printed
    int victim_frags, killer_frags;
    const char* victim_skin = "male/grunt";
};

// A death by the world or by oneself costs the victim a frag, a kill earns the killer one, and the
// friendly-fire bit turns that into a loss while the text stays the same. A cause with no text for
// a killer, such as MOD_HIT, falls back to "died" and costs the victim. Rows with an empty text
// leave both scores at 0.
const ObituaryCase obituary_cases[] = {
    {MOD_LAVA, By::world, "Victim does a back flip into the lava.\n", -1, 0},
    {MOD_FALLING, By::killer, "Victim cratered.\n", -1, 0},  // the world's whoever pushed
    {MOD_TRIGGER_HURT, By::world, "Victim was in the wrong place.\n", -1, 0},
    {MOD_R_SPLASH, By::self, "Victim blew himself up.\n", -1, 0},
    {MOD_R_SPLASH, By::self, "Victim blew herself up.\n", -1, 0, "female/athena"},
    {MOD_ESHELL_SPLASH, By::self, "Victim used the wrong end of her explosive super shotgun.\n", -1, 0, "Female/x"},
    {MOD_HELD_GRENADE, By::self, "Victim tried to put the pin back in.\n", -1, 0},
    {MOD_RAILGUN, By::self, "Victim killed himself.\n", -1, 0},
    {MOD_ROCKET, By::killer, "Victim ate Killer's rocket\n", 0, 1},
    {MOD_AK42, By::killer, "Victim was shot by Killer\n", 0, 1},
    {MOD_TELEFRAG, By::killer, "Victim has been telefragged by Killer !\n", 0, 1},
    {MOD_SWORD, By::killer, "Victim was cut in half Killer's bastard sword\n", 0, 1},
    {MOD_ROCKET | MOD_FRIENDLY_FIRE, By::killer, "Victim ate Killer's rocket\n", 0, -1},
    {MOD_HIT, By::killer, "Victim died.\n", -1, 0},
    {MOD_ROCKET, By::turret, "Victim eats a rocket from Killer's rocket turret\n", 0, 1},
    {MOD_R_SPLASH, By::turret, "Victim almost snuck away from Killer's rocket turret\n", 0, 1},
    {MOD_LASERTURRET, By::turret, "", 0, 0},
    {MOD_TARGET_LASER, By::mine_beam, "Victim sees the light from Killer's laser mine\n", 0, 1},
    // A thing its player owns directly counts only rocket codes; the laser
    // code counts only through a mine's beam.
    {MOD_TARGET_LASER, By::mine, "", 0, 0},
    {MOD_TARGET_LASER, By::own_turret, "", 0, 0},
    {MOD_R_SPLASH, By::own_turret, "Victim is killed by his own rocket turret\n", -1, 0},
    {MOD_TARGET_LASER, By::own_mine, "Victim fries his brains on his own laser mine\n", -1, 0},
    {MOD_ROCKET, By::own_mine, "", 0, 0},  // only laser codes count for a mine's beam
    {MOD_R_SPLASH, By::mine_beam, "", 0, 0},
    {MOD_ROCKET, By::nobody, "", 0, 0},
};

TEST_F(CombatTest, ObituariesNameTheCauseAndKeepTheFrags) {
    start();
    for (const ObituaryCase& c : obituary_cases) {
        SCOPED_TRACE(::testing::Message() << "mod " << c.mod << " by " << int(c.by));
        // The prints are joined over all events held, so without this a row would also read the
        // messages of the rows before it.
        server->clear_events();
        // Both players are placed before the attacker is built, because the turrets and mines
        // below need them as owners.
        Edict* victim = place_player(1, "Victim", {-100, -100, 24}, c.victim_skin);
        Edict* killer = place_player(2, "Killer", {-200, -100, 24});
        victim->client->resp.score = killer->client->resp.score = 0;

        Edict* attacker = nullptr;
        switch (c.by) {
            case By::world: attacker = g_edicts; break;
            case By::self: attacker = victim; break;
            case By::killer: attacker = killer; break;
            // A turret is one step from its player: the attacker's owner is the killer, and the
            // obituary finds the name there.
            case By::turret:
                attacker = place_point({0, -200, 24});
                attacker->owner = killer;
                break;
            case By::own_turret:
                attacker = place_point({0, -200, 24});
                attacker->owner = victim;
                break;
            // Built just like the turret above; only the means of death in the row differs, which
            // shows that the choice of text rests on the owner chain and the code, not on the kind
            // of thing.
            case By::mine:
                attacker = place_point({0, -200, 24});
                attacker->owner = killer;
                break;
            // A beam is two steps from its player: the beam belongs to a mine and the mine to the
            // killer, so the name is found at owner->owner.
            case By::mine_beam:
                attacker = place_point({0, -200, 24});
                attacker->owner = place_point({0, -210, 24});
                attacker->owner->owner = killer;
                break;
            case By::own_mine:
                attacker = place_point({0, -200, 24});
                attacker->owner = place_point({0, -210, 24});
                attacker->owner->owner = victim;
                break;
            // The attacker stays null, and the death must still go through with no text and no
            // change of score.
            case By::nobody: break;
        }
        // The world takes the inflictor's place when there is no attacker, while the attacker
        // itself is still passed as null. The 500 points take health from 100 to -400, so every
        // row is sure to kill.
        T_Damage(victim, attacker ? attacker : g_edicts, attacker, vec3{1, 0, 0}, victim->origin, vec3{}, 500,
                 0, DAMAGE_NO_PROTECTION, c.mod);

        // Checked for rows without a text too: a missing obituary does not hold up the death.
        EXPECT_EQ(victim->deadflag, DEAD_DEAD);
        EXPECT_EQ(medium_prints_to(1), c.text);
        EXPECT_EQ(medium_prints_to(2), c.text);  // every player hears it
        EXPECT_EQ(victim->client->resp.score, c.victim_frags);
        EXPECT_EQ(killer->client->resp.score, c.killer_frags);
    }
}

TEST_F(CombatTest, SelfKillsClearTheEnemyAndKillsByOthersKeepTheKiller) {
    start();
    Edict* victim = place_player(1, "Victim", {-100, -100, 24});
    Edict* killer = place_player(2, "Killer", {-200, -100, 24});
    hit(victim, killer, 500, DAMAGE_NO_PROTECTION, MOD_RAILGUN);
    // The killer stays in enemy after the death, where later code can find who did it.
    EXPECT_EQ(victim->enemy, killer);

    victim = place_player(1, "Victim", {-100, -100, 24});
    victim->deadflag = DEAD_NO;
    hit(victim, victim, 500, DAMAGE_NO_PROTECTION, MOD_R_SPLASH);
    // The attacker was the victim itself, so an enemy left as set by the hit would point back at
    // the dead player.
    EXPECT_EQ(victim->enemy, nullptr);
}

TEST_F(CombatTest, BodiesGibBelowMinusFortyHealth) {
    // Gibbing depends on the health left, not on the size of the hit. With no armor 140 leaves
    // -40, which is still a corpse, and 141 leaves -41. In the jacket, 150 loses 45 to the armor
    // and the remaining 105 leave health at -5.
    struct Case {
        const char* armor;
        int armor_points, damage;
        bool gibbed;
    } cases[] = {
        {nullptr, 0, 140, false},  // health -40: the corpse keeps its death animation
        {nullptr, 0, 141, true},
        {"Jacket Armor", 50, 150, false},  // 45 absorbed: a body needing more than 150 to gib
        {"Jacket Armor", 50, 202, true},   // 61 absorbed, 141 taken
    };
    host::Server& s = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "damage " << c.damage);
        s.clear_events();
        Edict* victim = place_player(1, "Victim", {-100, -100, 24});
        victim->deadflag = DEAD_NO;
        // A known value to compare with afterwards: a corpse must keep it, while a gibbed body
        // changes to the skull.
        victim->modelindex = 255;
        if (c.armor) count_of(victim, c.armor) = c.armor_points;
        // Counts the entities in use. num_edicts is read again on each call, because the gibs can
        // raise it.
        auto in_use = [] {
            int n = 0;
            for (int i = 0; i < globals.num_edicts; ++i) n += g_edicts[i].inuse ? 1 : 0;
            return n;
        };
        // Taken after the victim is placed, so that the difference shows only what the death
        // itself adds.
        int entities_before = in_use();

        hit(victim, g_edicts, c.damage, 0, MOD_ROCKET);

        auto gib_sounds = s.find_events<host::SoundEvent>(
            [](const host::SoundEvent& e) { return e.sound == "misc/udeath.wav"; });
        EXPECT_EQ(victim->deadflag, DEAD_DEAD);
        EXPECT_EQ(victim->client->pm_type, move_dead);
        EXPECT_EQ(gib_sounds.size(), c.gibbed ? 1u : 0u);
        if (c.gibbed) {
            // The index must not be 0, or the comparison below would prove nothing about the
            // skull.
            int skull = s.model_index_of("models/objects/gibs/skull/tris.md2");
            EXPECT_NE(skull, 0);
            EXPECT_EQ(victim->modelindex, skull);
            EXPECT_EQ(victim->takedamage, DAMAGE_NO);
            // The victim is not one of the seven: its own entity stays in use and turns into the
            // skull.
            EXPECT_EQ(in_use(), entities_before + 7);  // seven gibs thrown
        } else {
            EXPECT_EQ(victim->modelindex, 255);
            // A range is accepted, so the test leaves open which of the death animations is
            // played.
            EXPECT_GE(victim->frame, 172);
            EXPECT_LE(victim->frame, 189);
            EXPECT_EQ(victim->client->anim_priority, ANIM_DEATH);
            // A corpse goes on taking damage, which is what lets a later hit still gib it.
            EXPECT_EQ(victim->takedamage, DAMAGE_YES);
        }
        if (!c.gibbed) {
            // An intact corpse adds no entity at all, so nothing was dropped either.
            EXPECT_EQ(in_use(), entities_before);
        }
    }
}

TEST_F(CombatTest, ACorpseShotAgainGibsWithoutASecondObituary) {
    host::Server& s = start();
    Edict* victim = place_player(1, "Victim", {-100, -100, 24});
    Edict* killer = place_player(2, "Killer", {-200, -100, 24});
    hit(victim, killer, 110, 0, MOD_RAILGUN);
    ASSERT_EQ(victim->health, -10);
    int frame = victim->frame;
    EXPECT_EQ(medium_prints_to(1), "Victim was railed by Killer\n");

    hit(victim, killer, 20, 0, MOD_RAILGUN);  // -30: still a corpse, same animation
    // The same frame shows that the hit did not start a death animation a second time.
    EXPECT_EQ(victim->frame, frame);
    hit(victim, killer, 20, 0, MOD_RAILGUN);  // -50: gibs
    EXPECT_EQ(victim->takedamage, DAMAGE_NO);
    // The events were not cleared since the first hit, so a second obituary would show up here as
    // longer text.
    EXPECT_EQ(medium_prints_to(1), "Victim was railed by Killer\n");
    EXPECT_EQ(killer->client->resp.score, 1);
    // This counts the sound over all three hits, so the one at -30 made none.
    EXPECT_EQ(s.find_events<host::SoundEvent>([](const host::SoundEvent& e) {
                  return e.sound == "misc/udeath.wav";
              }).size(),
              1u);
}

TEST_F(CombatTest, DeathClearsPowersAndInventoryAndFacesTheKiller) {
    start();
    Edict* victim = place_player(1, "Victim", {-150, -150, 24});
    Edict* killer = place_player(2, "Killer", {-50, -50, 24});
    // Pitch and roll start away from 0 so that their clearing can be seen.
    victim->angles = {30, 10, 5};
    Client* cl = victim->client;
    count_of(victim, "Rockets") = 50;
    cl->quad_framenum = float(level.framenum + 100);
    cl->poison_amount = 3;
    cl->blind_amount = 4;
    victim->client->path_debug_target = place_point({0, 0, 0});
    // Kept aside because the death sets the client's pointer to null; without this copy the test
    // could not see that the marker was freed.
    Edict* marker = victim->client->path_debug_target;

    // 120 points leave health at -20, dead but above the gib limit, so the checks below look at a
    // whole corpse.
    hit(victim, killer, 120, DAMAGE_NO_PROTECTION, MOD_ROCKET);

    // The killer is 100 units away along both x and y, and that direction has a yaw of 45 degrees.
    EXPECT_FLOAT_EQ(cl->killer_yaw, 45.0f);
    EXPECT_FLOAT_EQ(cl->respawn_time, level.time + 1);
    EXPECT_EQ(count_of(victim, "Rockets"), 0);
    EXPECT_EQ(cl->quad_framenum, 0);
    EXPECT_EQ(cl->poison_amount, 0);
    EXPECT_EQ(cl->blind_amount, 0);
    EXPECT_EQ(victim->angles.x, 0);
    EXPECT_EQ(victim->angles.z, 0);
    EXPECT_EQ(victim->movetype, MOVETYPE_TOSS);
    EXPECT_FLOAT_EQ(victim->maxs.z, -8);
    EXPECT_EQ(cl->path_debug_target, nullptr);
    EXPECT_FALSE(marker->inuse);
    // With this flag set, later hits no longer push the body.
    EXPECT_NE(victim->flags & FL_NO_KNOCKBACK, 0);

    // Killed by the world: the view keeps its own yaw.
    Edict* other = place_player(3, "Other", {100, -100, 24});
    other->angles = {0, 123, 0};
    hit(other, g_edicts, 500, DAMAGE_NO_PROTECTION, MOD_LAVA);
    EXPECT_FLOAT_EQ(other->client->killer_yaw, 123.0f);
}

TEST_F(CombatTest, FakingDeathSharesAmmunitionOnlyWhenThereIsSome) {
    struct Case {
        const char* weapon;
        int rockets, health;
        int rockets_after;
    } cases[] = {
        {"Rocket Launcher", 20, 100, 15},  // alive (faking): one pickup quantity leaves with the copy
        {"Rocket Launcher", 5, 100, 5},    // no more than one quantity: nothing is dropped
        {"Rocket Launcher", 5, 0, 5},      // dead: the weapon goes, the count is not touched
    };
    start();
    const ItemDef* rockets = FindItem("Rockets");
    ASSERT_NE(rockets, nullptr);
    // The table's figures rest on this quantity: 20 - 5 = 15 in the first row, while a count of 5
    // is not more than 5 and stays whole.
    ASSERT_EQ(rockets->quantity, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rockets " << c.rockets << " health " << c.health);
        Edict* player = place_player(1, "Faker", {-100, -100, 24});
        // Health is set by hand and no death is run, so the player still has the weapon and
        // rockets when TossClientWeapon looks at them.
        player->health = c.health;
        player->client->pers.weapon = FindItem(c.weapon);
        // ammo_index tells which inventory count feeds the weapon. It is set by hand because the
        // weapon is put straight into place here.
        player->client->ammo_index = item_index(rockets);
        count_of(player, "Rockets") = c.rockets;
        TossClientWeapon(player);
        EXPECT_EQ(count_of(player, "Rockets"), c.rockets_after);
    }
}

TEST_F(CombatTest, DeathDropsTheWeaponAndARunningQuadApart) {
    // The argument replaces the default flags as a whole, so the one that keeps techs off is given
    // again beside the quad drop.
    start(std::to_string(DF_QUAD_DROP | DF_CTF_NO_TECH));
    Edict* victim = place_player(1, "Victim", {-100, -100, 24});
    Client* cl = victim->client;
    cl->pers.weapon = FindItem("Rocket Launcher");
    cl->ammo_index = item_index(FindItem("Rockets"));
    // The launcher needs rockets to be dropped at all; with none it would stay with the body.
    count_of(victim, "Rockets") = 10;
    cl->quad_framenum = float(level.framenum + 100);

    hit(victim, g_edicts, 120, DAMAGE_NO_PROTECTION, MOD_LAVA);

    // The room holds no items of its own.
    Edict* weapon = nullptr;
    Edict* quad = nullptr;
    for (int i = 1; i < globals.num_edicts; ++i) {
        Edict* e = g_edicts + i;
        if (!e->inuse || !e->item) continue;
        if (e->item == FindItem("Rocket Launcher")) weapon = e;
        if (e->item == FindItemByClassname("item_quad")) quad = e;
    }
    ASSERT_NE(weapon, nullptr);
    ASSERT_NE(quad, nullptr);
    // The weapon must carry this flag and no other, whereas the quad is tested for the bit alone
    // and may have more set.
    EXPECT_EQ(weapon->spawnflags, DROPPED_PLAYER_ITEM);
    EXPECT_NE(quad->spawnflags & DROPPED_PLAYER_ITEM, 0);
    EXPECT_EQ(quad->touch, Touch_Item);
    // The quad leaves with the 100 frames it had left.
    EXPECT_EQ(quad->think, G_FreeEdict);
    // The clock runs at ten frames a second, so 100 frames are 10 seconds; the quad then removes
    // itself through G_FreeEdict.
    EXPECT_NEAR(quad->nextthink, level.time + 10, 0.001);
    // Thrown 22.5 degrees to either side of the view.
    EXPECT_LT(weapon->velocity.y, 0);
    // The victim faces +x, so the sign of y tells the sides apart: the weapon flies to the right
    // and the quad to the left.
    EXPECT_GT(quad->velocity.y, 0);
    // Throwing to both sides must not leave the player's own view turned.
    EXPECT_FLOAT_EQ(cl->v_angle.y, 0);
}

TEST_F(CombatTest, ThePistolAndEmptyWeaponsStayWithTheBody) {
    // Two separate reasons to stay: the pistol is kept even with 50 bullets, and the launcher is
    // kept because its rockets are at 0.
    struct Case {
        const char* weapon;
        const char* ammo;
        int count;
    } cases[] = {
        {"AK42 Assault Pistol", "Bullets", 50},
        {"Rocket Launcher", "Rockets", 0},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weapon);
        Edict* victim = place_player(1, "Victim", {-100, -100, 24});
        const ItemDef* weapon = FindItem(c.weapon);
        ASSERT_NE(weapon, nullptr);
        victim->client->pers.weapon = weapon;
        victim->client->ammo_index = item_index(FindItem(c.ammo));
        count_of(victim, c.ammo) = c.count;
        hit(victim, g_edicts, 120, DAMAGE_NO_PROTECTION, MOD_LAVA);
        // The search starts at 1 to skip the world. The message reads the item's name only when
        // the check fails, and then item is known not to be null.
        for (int i = 1; i < globals.num_edicts; ++i)
            EXPECT_FALSE(g_edicts[i].inuse && g_edicts[i].item) << "dropped " << g_edicts[i].item->pickup_name;
    }
}

}  // namespace
