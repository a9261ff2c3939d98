// What bots say and how they gesture: the chat lines read from "botchat.txt"
// at every level start, printed to the people in the game.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "player/player.h"
#include "shared/shared.h"
#include "world/world.h"

char* chat_text[chat_sections][chat_lines_per_section];
int chat_linecount[chat_sections] = {-1, -1, -1, -1};

namespace {

constexpr int chat_path_size = 256;
constexpr int chat_line_length = chat_line_size - 1;

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void skip_to_line_end(FILE* file) {
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
}

void clear_chat_table() {
    for (int s = 0; s < chat_sections; ++s) {
        for (char*& line : chat_text[s]) line = nullptr;
        chat_linecount[s] = -1;
    }
}

// Reads one chat line that starts with `first`, up to the end of its line;
// a line longer than a block holds is cut.
void read_chat_line(FILE* file, int first, char* line) {
    int length = 0;
    line[length++] = char(first);
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        if (c == '\r') continue;
        if (length < chat_line_length) line[length++] = char(c);
    }
    line[length] = '\0';
}

void store_chat_line(int section, const char* text) {
    if (section < 0 || section >= chat_sections) return;
    int index = chat_linecount[section] + 1;
    if (index >= chat_lines_per_section) return;
    // The lines live as long as the level: the next level start releases
    // them with the rest of the level's memory before reading the file again.
    char* block = static_cast<char*>(gi.tag_malloc(chat_line_size, tag_level));
    if (!block) return;
    std::memset(block, 0, chat_line_size);
    std::memcpy(block, text, std::strlen(text) + 1);
    chat_text[section][index] = block;
    chat_linecount[section] = index;
}

// Slots with people in them; bots are never sent text.
bool hears_chat(Edict* speaker, Edict* ent, bool team_only) {
    if (!ent->inuse || !ent->client) return false;
    if (ent->classname && std::strcmp(ent->classname, "bot") == 0) return false;
    return !team_only || TeamMembers(speaker, ent);
}

}  // namespace

void Load_BotChat() {
    bots_forget_last_level();

    ConsoleVar* gamedir = gi.cvar("game", "", 0);
    const char* dir = gamedir && gamedir->string ? gamedir->string : "";
    char path[chat_path_size];
    int length = std::snprintf(path, sizeof path, "./%s/botchat.txt", dir);
    FILE* file = length > 0 && length < int(sizeof path) ? std::fopen(path, "r") : nullptr;
    if (!file) game_error("%s", "Can't open botchat.txt!\n");

    clear_chat_table();
    int section = -1;
    char line[chat_line_size];
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == ';') {
            skip_to_line_end(file);
        } else if (c == '[') {
            if (++section >= chat_sections) break;
            skip_to_line_end(file);
        } else if (is_letter(c) || c == '%') {
            read_chat_line(file, c, line);
            store_chat_line(section, line);
        }
    }
    std::fclose(file);
}

void Bot_Say(Edict* speaker, bool team_only, const char* fmt, ...) {
    if (!botchat || botchat->value == 0) return;
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);

    if (dedicated && dedicated->value != 0) gi.debug_printf("%s", text);
    for (int n = 1; n <= game.maxclients; ++n) {
        Edict* ent = g_edicts + n;
        if (hears_chat(speaker, ent, team_only)) gi.client_printf(ent, print_chat, "%s", text);
    }
}

void Bot_Wave(Edict* bot, int gesture, float seconds) {
    struct Gesture {
        int first, last;
    };
    static constexpr Gesture gestures[] = {
        {71, 83},    // flip off
        {83, 94},    // salute
        {94, 111},   // taunt
        {111, 122},  // wave
        {122, 134},  // point
    };
    Client* client = bot->client;
    if (!client) return;
    if (client->fakedeath_on || bot->health < 1 || (client->pm_flags & moveflag_ducked) ||
        client->anim_priority == ANIM_WAVE)
        return;
    const Gesture& chosen = gestures[gesture >= 0 && gesture < 4 ? gesture : 4];
    client->anim_priority = ANIM_WAVE;
    bot->frame = chosen.first;
    client->anim_end = chosen.last;
    client->bot_gesture_time = level.time + seconds;
}
