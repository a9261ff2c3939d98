// A tiny stand-in game module for the host's own tests: its export table's
// version and record size come from the build (so the loader's refusals can
// be shown), and its server commands call single import slots so a test can
// watch what the host does with them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/engine.h"

#ifndef FAKE_API_VERSION
// Implements just enough of a game module for a host to load it, run levels and move clients.
// GetGameAPI stores the host's functions and hands out the export table, Init allocates the entity
// and client arrays, and SpawnEntities resets the entities and ties client slots to client
// records. That order is required, because the later callbacks use those arrays and pointers. The
// callbacks report through the host's debug print or leave values in the shared entity and player
// records, where tests read them.
#define FAKE_API_VERSION 3
#endif
#ifndef FAKE_EDICT_SIZE
// This changes only the size that is reported to the host. The array itself keeps its stride of
// 968 bytes whatever the build sets here.
#define FAKE_EDICT_SIZE 968
#endif

namespace {

// The shared part must come first, since pointers to these records are cast to EdictShared and
// back.
struct FakeEdict {
    EdictShared s;
    char rest[968 - sizeof(EdictShared)];
};
// Init allocates with the literal 968, so a different struct size would make indexing disagree
// with the allocation.
static_assert(sizeof(FakeEdict) == 968);

// The player state must stay first, because ClientThink casts the client pointer straight to it.
struct FakeClient {
    PlayerState ps;
    char rest[4568 - sizeof(PlayerState)];
};

HostImports gi;
GameExports globals;
FakeEdict* edicts;
FakeClient* clients;
int maxclients;
int frames;
int last_event_seen = -1;
int thinks;

void Init() {
    ConsoleVar* mc = gi.cvar("maxclients", "4", 16 | 4);
    gi.cvar("dedicated", "0", 8);
    gi.cvar("fake_latched", "0", 16);
    // Read once here, so the client array keeps this size until Init runs again, whatever happens
    // to the setting.
    maxclients = int(mc->value);
    int maxentities = 32;
    edicts = static_cast<FakeEdict*>(gi.tag_malloc(maxentities * 968, 765));
    clients = static_cast<FakeClient*>(gi.tag_malloc(maxclients * 4568, 765));
    for (int i = 0; i < maxentities; ++i) edicts[i].s.number = i;
    globals.edicts = reinterpret_cast<Edict*>(edicts);
    globals.max_edicts = maxentities;
    // Entity 0 plus one entity for each client: 5 with the default of 4.
    globals.num_edicts = maxclients + 1;
    gi.debug_printf("fake Init maxclients %d\n", maxclients);
}

void Shutdown() {
    gi.debug_printf("fake Shutdown\n");
    // Memory with tag 766 is also freed at each level start, while tag 765 holds the arrays from
    // Init and goes only here. The entity pointers must not be used after this until Init has run
    // again.
    gi.free_tags(766);
    gi.free_tags(765);
}

void SpawnEntities(const char* mapname, const char* entities, const char*) {
    gi.free_tags(766);
    for (int i = 0; i < globals.max_edicts; ++i) {
        // The reset also wipes the number and the client pointer, so both are put back before
        // anything uses the entity.
        edicts[i] = FakeEdict{};
        edicts[i].s.number = i;
    }
    // Entity 0 has no client, so entity 1 uses client record 0, entity 2 record 1 and so on.
    for (int i = 1; i <= maxclients; ++i) edicts[i].s.client = reinterpret_cast<Client*>(&clients[i - 1]);
    edicts[0].s.inuse = 1;
    globals.num_edicts = maxclients + 1;
    frames = 0;
    gi.debug_printf("fake SpawnEntities %s (%d bytes) fake_latched %s\n", mapname, int(strlen(entities)),
                    gi.cvar("fake_latched", "0", 16)->string);
    // Level text that contains the quoted word makes the spawn fail after the reset, so a test can
    // watch the host deal with an error in the middle of loading.
    if (strstr(entities, "\"fail\"")) gi.error("fake spawn failure in %s", mapname);
}

int ClientConnect(Edict* ent, char* userinfo) {
    if (strstr(userinfo, "\\refuse\\1")) {
        // An engine reads the reason back from the userinfo.
        strcat(userinfo, "\\rejmsg\\Go away.");
        return 0;
    }
    reinterpret_cast<EdictShared*>(ent)->inuse = 1;
    gi.debug_printf("fake ClientConnect %d %s\n", reinterpret_cast<EdictShared*>(ent)->number, userinfo);
    return 1;
}

void ClientBegin(Edict* ent) {
    EdictShared* e = reinterpret_cast<EdictShared*>(ent);
    e->inuse = 1;
    gi.debug_printf("fake ClientBegin %d\n", e->number);
    gi.client_printf(ent, 2, "welcome %d\n", e->number);
}

void ClientUserinfoChanged(Edict* ent, char* userinfo) {
    gi.debug_printf("fake ClientUserinfoChanged %d %s\n", reinterpret_cast<EdictShared*>(ent)->number, userinfo);
}

void ClientDisconnect(Edict* ent) {
    EdictShared* e = reinterpret_cast<EdictShared*>(ent);
    e->inuse = 0;
    gi.debug_printf("fake ClientDisconnect %d\n", e->number);
}

void ClientCommand(Edict* ent) {
    // The last value asks for the argument one past the end, to show what the host returns there.
    gi.debug_printf("fake ClientCommand %d argc %d argv0 [%s] argv1 [%s] args [%s] past [%s]\n",
                    reinterpret_cast<EdictShared*>(ent)->number, gi.argc(), gi.argv(0), gi.argv(1), gi.args(),
                    gi.argv(gi.argc()));
}

void ClientThink(Edict* ent, UserCmd* cmd) {
    ++thinks;
    EdictShared* e = reinterpret_cast<EdictShared*>(ent);
    // A forward move of 10 adds 0.1 to x with each think.
    e->origin.x += cmd->forwardmove * 0.01f;
    PlayerState* ps = reinterpret_cast<PlayerState*>(e->client);
    ps->stats[1] = 100;
    ps->stats[14] = int16_t(cmd->buttons);
    // A full turn is 65536 steps, so 16384 comes out as 90 degrees.
    ps->viewangles.y = cmd->angles[1] * 360.0f / 65536.0f;
}

void RunFrame() {
    ++frames;
    // The old event is read before it is set again. From the second frame on, 6 means the host
    // left it in place and 0 means it was cleared between frames.
    last_event_seen = edicts[1].s.event;
    edicts[1].s.event = 6;
}

// "sv WORD ...": each word exercises import slots.
void ServerCommand() {
    const char* word = gi.argv(1);
    if (!strcmp(word, "error")) {
        // The print that follows reveals whether the host's error function came back to the
        // module.
        gi.error("fake failure %d", 7);
        gi.debug_printf("error returned\n");
    } else if (!strcmp(word, "args")) {
        gi.debug_printf("argc %d argv1 [%s] argv2 [%s] args [%s]\n", gi.argc(), gi.argv(1), gi.argv(2), gi.args());
    } else if (!strcmp(word, "queue")) {
        // The raw text after "queue", ended with a newline as the game does.
        const char* rest = strchr(gi.args(), ' ');
        // The text starts after the first blank, so "queue say hi" queues "say hi". With no blank,
        // only a newline is queued.
        char line[256];
        snprintf(line, sizeof line, "%s\n", rest ? rest + 1 : "");
        gi.add_command_string(line);
    } else if (!strcmp(word, "frames")) {
        gi.debug_printf("frames %d last_event %d thinks %d\n", frames, last_event_seen, thinks);
    } else if (!strcmp(word, "cvar")) {
        ConsoleVar* v = gi.cvar(gi.argv(2), gi.argv(3), atoi(gi.argv(4)));
        gi.debug_printf("cvar %s = [%s] %g\n", v->name, v->string, v->value);
    } else if (!strcmp(word, "set")) {
        ConsoleVar* v = gi.cvar_set(gi.argv(2), gi.argv(3));
        gi.debug_printf("set %s = [%s]\n", v->name, v->string);
    } else if (!strcmp(word, "forceset")) {
        ConsoleVar* v = gi.cvar_forceset(gi.argv(2), gi.argv(3));
        gi.debug_printf("forceset %s = [%s]\n", v->name, v->string);
    } else if (!strcmp(word, "centre")) {
        gi.center_printf(reinterpret_cast<Edict*>(&edicts[atoi(gi.argv(2))]), "%s\n", gi.argv(3));
    } else if (!strcmp(word, "print")) {
        gi.client_printf(reinterpret_cast<Edict*>(&edicts[atoi(gi.argv(2))]), atoi(gi.argv(3)), "%s\n", gi.argv(4));
    } else if (!strcmp(word, "echo")) {
        // No entity is given, so this print is not addressed to a single client.
        gi.client_printf(nullptr, 2, "%s\n", gi.argv(2));
    } else if (!strcmp(word, "bot")) {
        // A bot takes a client slot the host knows nothing about.
        int n = atoi(gi.argv(2));
        // The slot is marked in use without a ClientConnect call. Its text goes to string 1312 + n
        // - 1, which is 1313 for slot 2.
        edicts[n].s.inuse = 1;
        gi.configstring(1312 + n - 1, "Botty\\male/grunt");
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) GameExports* GetGameAPI(HostImports* imports) {
    // The table is copied, so later calls do not depend on the caller's struct staying alive.
    memcpy(&gi, imports, sizeof gi);
    globals.apiversion = FAKE_API_VERSION;
    globals.Init = Init;
    globals.Shutdown = Shutdown;
    globals.SpawnEntities = SpawnEntities;
    globals.ClientConnect = ClientConnect;
    globals.ClientBegin = ClientBegin;
    globals.ClientUserinfoChanged = ClientUserinfoChanged;
    globals.ClientDisconnect = ClientDisconnect;
    globals.ClientCommand = ClientCommand;
    globals.ClientThink = ClientThink;
    globals.RunFrame = RunFrame;
    globals.ServerCommand = ServerCommand;
    globals.edict_size = FAKE_EDICT_SIZE;
    return &globals;
}
