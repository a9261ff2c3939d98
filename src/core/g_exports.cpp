// The one exported entry point and the export table. Every entry the host
// calls is wrapped so that no C++ exception can leave the module: an
// unexpected one ends the level through the host's error slot.
#include <cstring>
#include <exception>

#include "core/core.h"
#include "player/player.h"
#include "world/world.h"

namespace {

// Does not return: game_error passes the formatted text, cut to 1023 characters, to gi.error and
// aborts should that call come back. The handlers in guarded therefore need no return value.
[[noreturn]] void escaped(const char* entry, const char* what) {
    game_error("%s: internal failure: %s", entry, what);
}

// Entry is a template argument, so each wrapper calls its target directly; name serves only the
// error text. The deduced return type is that of Entry, and void works too.
template <auto Entry, typename... Args>
auto guarded(const char* name, Args... args) {
    try {
        return Entry(args...);
    } catch (const std::exception& e) {
        escaped(name, e.what());
    } catch (...) {
        // Catches thrown values not derived from std::exception, which have no what() text.
        escaped(name, "unknown exception");
    }
}

void export_InitGame() { guarded<InitGame>("InitGame"); }
void export_ShutdownGame() { guarded<ShutdownGame>("ShutdownGame"); }
void export_SpawnEntities(const char* mapname, const char* entities, const char* spawnpoint) {
    guarded<SpawnEntities>("SpawnEntities", mapname, entities, spawnpoint);
}
// Saving and loading games is not supported.
void export_WriteGame(const char*, int) {}
void export_ReadGame(const char*) {}
void export_WriteLevel(const char*) {}
void export_ReadLevel(const char*) {}
int export_ClientConnect(Edict* ent, char* userinfo) {
    // Turns any true result into exactly 1 for the int slot.
    return guarded<ClientConnect>("ClientConnect", ent, userinfo) ? 1 : 0;
}
void export_ClientBegin(Edict* ent) { guarded<ClientBegin>("ClientBegin", ent); }
void export_ClientUserinfoChanged(Edict* ent, char* userinfo) {
    guarded<ClientUserinfoChanged>("ClientUserinfoChanged", ent, userinfo);
}
// The label names the host's slot, not the function ClientLeave that runs.
void export_ClientDisconnect(Edict* ent) { guarded<ClientLeave>("ClientDisconnect", ent); }
void export_ClientCommand(Edict* ent) { guarded<ClientCommand>("ClientCommand", ent); }
void export_ClientThink(Edict* ent, UserCmd* cmd) { guarded<ClientThink>("ClientThink", ent, cmd); }
void export_RunFrame() { guarded<G_RunFrame>("G_RunFrame"); }
void export_ServerCommand() { guarded<ServerCommand>("ServerCommand"); }

}  // namespace

// C linkage keeps the symbol name unmangled, so the host can look it up.
extern "C" __attribute__((visibility("default"))) GameExports* GetGameAPI(HostImports* imports) {
    // Must precede InitGame, which already calls through gi. The host's table must hold at least
    // sizeof(gi) bytes.
    memcpy(&gi, imports, sizeof(gi));

    globals.apiversion = game_api_version;
    globals.Init = export_InitGame;
    globals.Shutdown = export_ShutdownGame;
    globals.SpawnEntities = export_SpawnEntities;
    globals.WriteGame = export_WriteGame;
    globals.ReadGame = export_ReadGame;
    globals.WriteLevel = export_WriteLevel;
    globals.ReadLevel = export_ReadLevel;
    globals.ClientConnect = export_ClientConnect;
    globals.ClientBegin = export_ClientBegin;
    globals.ClientUserinfoChanged = export_ClientUserinfoChanged;
    globals.ClientDisconnect = export_ClientDisconnect;
    globals.ClientCommand = export_ClientCommand;
    globals.ClientThink = export_ClientThink;
    globals.RunFrame = export_RunFrame;
    globals.ServerCommand = export_ServerCommand;
    // The byte stride between entities. The edicts pointer and both entity counts are filled in
    // later, by InitGame.
    globals.edict_size = sizeof(Edict);
    return &globals;
}
