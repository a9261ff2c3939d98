// Bots driven by their own think through the in-process module: a bot is put
// into a free client slot as the lifecycle code does, then left to the frame
// loop, which runs its think and hands the command to the player think.
#pragma once

#include "../integration/match_fixture.h"
#include "bots/bots.h"
#include "items/items.h"
#include "support/support.h"

namespace botthink {

constexpr int yaw_index = 1;

class BotTest : public integ::MatchTest {
protected:
    host::Server& start_level(const std::string& map_or_text, bool is_text = false,
                              const integ::Settings& settings = {}) {
        integ::Settings all = {{"start_invulnerable_time", "0"}};
        all.insert(all.end(), settings.begin(), settings.end());
        if (!is_text) return start(map_or_text, all);
        stop();
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        for (const auto& [name, value] : all) server->force_cvar(name, value);
        EXPECT_TRUE(server->load_level_text("fixture", map_or_text)) << server->console_text();
        return *server;
    }

    // A bot in the highest free client slot, standing at `origin` and facing
    // `yaw`. Its think is due in the next frame.
    Edict* add_bot(vec3 origin, float yaw) {
        int n = sv().max_clients();
        while (n > 0 && ent(n)->inuse) --n;
        EXPECT_GT(n, 0) << "no free client slot";
        Edict* bot = ent(n);
        char info[MAX_INFO_STRING] = "\\name\\Botty\\skin\\male/grunt\\hand\\2";
        ClientAdmit(bot, info);
        G_InitEdict(bot);
        InitClientResp(bot->client);
        PutClientInServer(bot);
        bot->classname = const_cast<char*>("bot");
        bot->movetype = MOVETYPE_THINK;
        bot->think = Bot_Think;
        bot->nextthink = level.time + 0.1f;
        Client* cl = bot->client;
        cl->route_pos = -1;
        cl->route_time = 0;
        cl->bot_strafe_time = cl->bot_turn_time = level.time + 100;  // keep the drawn sides fixed
        cl->bot_jump_time = level.time + 100;                         // no random jumps unless a test wants them
        AddToPlayerList(bot);
        place(bot, origin, yaw);
        return bot;
    }

    void place(Edict* e, vec3 origin, float yaw) {
        e->origin = origin;
        e->velocity = {};
        if (Client* cl = e->client) {
            for (int i = 0; i < 3; ++i) cl->pm_origin[i] = int16_t(origin[i] * 8);
            for (int i = 0; i < 3; ++i) cl->pm_velocity[i] = 0;
            cl->v_angle = {0, yaw, 0};
            cl->viewangles = cl->v_angle;
            e->angles = {0, yaw, 0};
        }
        gi.linkentity(e);
    }

    // A plain marker the bot can take as its goal (item-like: solid trigger).
    Edict* goal_at(vec3 origin) {
        Edict* g = G_Spawn();
        g->classname = const_cast<char*>("test_goal");
        g->solid = SOLID_TRIGGER;
        g->mins = {-8, -8, -8};
        g->maxs = {8, 8, 8};
        g->origin = origin;
        gi.linkentity(g);
        return g;
    }

    void set_nodes(std::initializer_list<std::pair<vec3, int>> list) {
        numnodes = -1;
        for (const auto& [origin, kind] : list) {
            ++numnodes;
            nodes[numnodes].origin = origin;
            nodes[numnodes].kind = kind;
            nodes[numnodes].crouch = 0;
        }
    }

    // Gives the bot a route over the given nodes, walked from the last entry to entry 0.
    void give_route(Edict* bot, Edict* goal, std::initializer_list<int> node_indices, float seconds = 20) {
        Client* cl = bot->client;
        for (int& r : cl->route) r = -1;
        int i = 0;
        for (int n : node_indices) cl->route[i++] = n;
        cl->route_pos = i - 1;
        cl->route_time = int(level.time + seconds);
        cl->bot_goal = goal;
        cl->bot_goal_time = level.time + 100;
    }

    static float horizontal_distance(vec3 a, vec3 b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
    }
};

}  // namespace botthink
