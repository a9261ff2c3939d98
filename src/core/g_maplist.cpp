// Map rotation lists, the message of the day and the server console commands.
#include <cstdio>
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "shared/shared.h"
#include "world/world.h"

MapList maplist;
char motd[motd_size];

namespace {

constexpr int path_size = 256;
constexpr int maplist_line_size = 34;  // characters per line, line break included
constexpr int motd_read_size = 79;      // characters per read
constexpr int motd_limit = 559;

// Every console text here goes to the server console at print level 2.
#define console(...) gi.client_printf(nullptr, print_high, __VA_ARGS__)

// "./" + the game directory + the rest; false when it does not fit.
bool game_path(char* out, const char* middle, const char* name, const char* extension) {
    ConsoleVar* gamedir = gi.cvar("game", "", 0);
    const char* dir = gamedir && gamedir->string ? gamedir->string : "";
    int n = snprintf(out, path_size, "./%s%s%s%s", dir, middle, name, extension);
    return n >= 0 && n < path_size;
}

void strip_line_breaks(char* line) {
    size_t len = strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
}

void print_map(int i) {
    console("...%s,ctf=%c,lightsoff=%c\n", maplist.names[i], maplist.ctf[i], maplist.lightsoff[i]);
}

void start_rotation(int mode, const char* announcement) {
    if (maplist.count == 0) {
        console("You have to load a maplist first!\n\n");
        return;
    }
    maplist.mode = mode;
    maplist.current = -1;
    console("%s", announcement);
    EndDMLevel();
}

// A list is a file of the game's maplists folder: its name may not lead to
// any other path. (A name too long for the path is refused as missing.)
bool is_plain_list_name(const char* name) {
    if (std::strstr(name, "..")) return false;
    for (const char* c = name; *c; ++c) {
        unsigned char u = static_cast<unsigned char>(*c);
        if (u < 32 || u == 127 || u == '/' || u == '\\' || u == ':') return false;
    }
    return true;
}

void Svcmd_ml_f() {
    const char* arg = gi.argv(2);
    if (!arg) arg = "";
    if (Q_stricmp(arg, "0") == 0) {
        ClearMaplist();
        console("Map rotation OFF!\n\n");
    } else if (Q_stricmp(arg, "1") == 0) {
        start_rotation(1, "Sequential map rotation ON!\n\n");
    } else if (Q_stricmp(arg, "2") == 0) {
        start_rotation(2, "Random map rotation ON!\n\n");
    } else if (!arg[0]) {
        if (maplist.count == 0) {
            console("Load a maplist with <sv ml maplistname>!\n\n");
            return;
        }
        console("Current maplist:\n");
        for (int i = 0; i < maplist.count; i++) print_map(i);
        console("\n");
    } else if (!is_plain_list_name(arg)) {
        console("\"%s\" is not a plain map list name\n\n", arg);
    } else {
        ClearMaplist();
        LoadMaplist(arg);
    }
}

}  // namespace

void ClearMaplist() {
    maplist.count = 0;
    for (int i = 0; i < max_maplist_maps; i++) {
        maplist.names[i][0] = 0;
        maplist.ctf[i] = '0';
        maplist.lightsoff[i] = '0';
    }
    maplist.mode = 0;
    maplist.current = -1;
}

void LoadMaplist(const char* listname) {
    char path[path_size];
    FILE* file = nullptr;
    bool fits = listname && game_path(path, "/maplists/", listname, ".txt");
    if (fits) file = fopen(path, "r");
    if (!file) {
        if (!fits) snprintf(path, sizeof(path), "%s", listname ? listname : "");
        console("Could not find file \"%s\".\n\n", path);
        return;
    }

    char line[maplist_line_size + 1];
    int line_number = 0;
    while (maplist.count < max_maplist_maps && fgets(line, sizeof(line), file)) {
        line_number++;
        size_t len = strlen(line);
        if (len == sizeof(line) - 1 && line[len - 1] != '\n') {
            // A full read: the line is whole when only its line break (or the
            // end of the file) follows. Otherwise it is too long for a map
            // list line: drop the rest of it rather than reading its tail as
            // another map.
            bool more_text = false;
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n')
                if (c != '\r') more_text = true;
            if (more_text) {
                console("Map list line %d is too long, skipped\n", line_number);
                continue;
            }
        }
        if (len <= 4 || line[0] == ';') continue;
        strip_line_breaks(line);
        len = strlen(line);
        if (len < 4) continue;  // only line breaks, or too short for name and flags

        size_t name_len = len - 3;
        char name[32];
        if (name_len > sizeof(name) - 1) name_len = sizeof(name) - 1;
        memcpy(name, line, name_len);
        name[name_len] = 0;
        if (!is_plain_map_name(name)) {
            console("Map list line %d: \"%s\" is not a plain map name, skipped\n", line_number, name);
            continue;
        }
        int i = maplist.count++;
        memcpy(maplist.names[i], name, name_len + 1);
        maplist.ctf[i] = line[len - 2];
        maplist.lightsoff[i] = line[len - 1];
        print_map(i);
    }
    fclose(file);

    if (maplist.count > 0)
        console("%i map(s) loaded.\n\n", maplist.count);
    else
        console("No maps listed in %s\n\n", path);
}

void LoadMOTD() {
    char path[path_size];
    FILE* file = nullptr;
    if (game_path(path, "/motd.txt", "", "")) file = fopen(path, "r");
    if (!file) {
        console("Could not find file \"%s\".\n\n", path);
        return;
    }
    size_t total = 0;
    char piece[motd_read_size + 1];
    motd[0] = 0;
    while (fgets(piece, sizeof(piece), file)) {
        strip_line_breaks(piece);
        size_t len = strlen(piece);
        if (total + len > motd_limit) {
            console("MOTD is too long (> 560 chars), truncated\n");
            break;
        }
        memcpy(motd + total, piece, len);
        total += len;
        motd[total] = 0;
    }
    fclose(file);
}

void Svcmd_Test_f() { console("Svcmd_Test_f()\n"); }

void Svcmd_nextmap_f() {
    bprintf2(print_high, "Advancing to next level.\n");
    EndDMLevel();
}

void ServerCommand() {
    const char* word = gi.argv(1);
    if (!word) word = "";
    if (Q_stricmp(word, "test") == 0)
        Svcmd_Test_f();
    else if (Q_stricmp(word, "addbots") == 0)
        Svcmd_addbots_f();
    else if (Q_stricmp(word, "killbot") == 0)
        Svcmd_killbot_f(gi.argv(2));
    else if (Q_stricmp(word, "nextmap") == 0)
        Svcmd_nextmap_f();
    else if (Q_stricmp(word, "ml") == 0)
        Svcmd_ml_f();
    else if (Q_stricmp(word, "buildnodes") == 0)
        Svcmd_buildnodes_f();
    else
        console("Unknown server command \"%s\"\n", word);
}
