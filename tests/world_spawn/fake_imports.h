// A small import table for calling the spawner's parts directly: console
// text, config strings, settings and level memory are recorded; the error
// slot throws so a test can observe that it did not return.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/records.h"

namespace fake {

// Gives code under test a working import table without a host: the functions below record what
// they are asked to do in one shared State. A test calls install() first, which clears the earlier
// records and points gi, g_edicts, game and globals at storage the State owns; calls made through
// gi then land in these recorders, and the test reads state() afterwards. Message bytes and
// positions gather in a pending message until multicast() files it. Settings outlive install(), so
// ConsoleVar pointers handed out earlier stay good. A call to gi.error leaves as this exception,
// carrying the formatted text.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The name and string pointers in var point into the two strings beside it, so a Setting has to
// stay where it was built; the map holds it through a unique_ptr for that.
struct Setting {
    ConsoleVar var{};
    std::string name, text;
};

struct Sound {
    Edict* ent;
    int channel;
    std::string name;
    float volume, attenuation, timeofs;
};

struct Multicast {
    std::vector<int> bytes;
    std::vector<vec3> positions;
    vec3 origin;
    int to;
};

struct State {
    std::string console;
    std::string printed;  // client_printf, any target
    std::vector<std::string> models, sounds;
    std::vector<Sound> played;
    Multicast pending;
    std::vector<Multicast> multicasts;
    std::map<int, std::string> configstrings;
    std::map<std::string, std::unique_ptr<Setting>> settings;
    std::vector<void*> level_blocks;
    std::vector<Edict> edicts;
    std::vector<Client> clients;
};

// A static local of an inline function is one object for the whole program, so every source file
// that includes this header shares the same records.
inline State& state() {
    static State s;
    return s;
}

inline std::string format(const char* fmt, va_list args) {
    // Text beyond 4095 characters is cut off, as vsnprintf keeps the last byte for the terminator.
    char text[4096];
    std::vsnprintf(text, sizeof text, fmt, args);
    return text;
}

inline void debug_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    state().console += format(fmt, args);
    va_end(args);
}

[[noreturn]] inline void error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The text is built before va_end because the throw leaves the function at once, and the
    // exception keeps its own copy.
    std::string text = format(fmt, args);
    va_end(args);
    throw HostError(text);
}

inline void client_printf(Edict*, int, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    state().printed += format(fmt, args);
    va_end(args);
}

// Numbers start at 1, so 0 is never handed out. The first name gets 1, a second one 2, and asking
// for the first again still gives 1.
inline int register_name(std::vector<std::string>& names, const char* name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i) + 1;
    names.push_back(name);
    return int(names.size());
}
inline int modelindex(const char* name) { return register_name(state().models, name); }
inline int soundindex(const char* name) { return register_name(state().sounds, name); }
inline void setmodel(Edict* ent, const char* name) { ent->modelindex = modelindex(name); }

inline void sound(Edict* ent, int channel, int index, float volume, float attenuation, float timeofs) {
    // Undoes the 1-based numbering to store the name instead of the index; at() throws for 0 or an
    // index that was never registered.
    state().played.push_back({ent, channel, state().sounds.at(size_t(index - 1)), volume, attenuation, timeofs});
}

// Linking keeps the box fields current, as the host does.
inline void linkentity(Edict* ent) {
    ent->absmin = ent->origin + ent->mins;
    ent->absmax = ent->origin + ent->maxs;
    ent->size = ent->maxs - ent->mins;
    ent->linkcount++;
}
inline void unlinkentity(Edict*) {}

inline void write_byte(int c) { state().pending.bytes.push_back(c); }
inline void write_position(const vec3* pos) { state().pending.positions.push_back(*pos); }
inline void multicast(const vec3* origin, int to) {
    Multicast& m = state().pending;
    m.origin = *origin;
    m.to = to;
    state().multicasts.push_back(m);
    // Starting afresh keeps this message's bytes out of the next one.
    m = Multicast{};
}

inline void configstring(int num, const char* text) { state().configstrings[num] = text; }

inline void* tag_malloc(int size, int tag) {
    void* block = std::calloc(1, size_t(size));
    if (tag == tag_level) state().level_blocks.push_back(block);
    return block;
}

inline void free_tags(int tag) {
    if (tag != tag_level) return;
    for (void* block : state().level_blocks) std::free(block);
    state().level_blocks.clear();
}

inline ConsoleVar* set_setting(const char* name, const char* value) {
    auto& slot = state().settings[name];
    if (!slot) {
        slot = std::make_unique<Setting>();
        slot->name = name;
    }
    slot->text = value;
    // The pointers are taken again after each assignment, since a longer text may have moved the
    // string's buffer. The address of var itself does not change, so earlier holders see the new
    // value.
    slot->var.name = slot->name.data();
    slot->var.string = slot->text.data();
    slot->var.value = float(std::atof(value));
    return &slot->var;
}

inline ConsoleVar* cvar(const char* name, const char* value, int) {
    auto found = state().settings.find(name);
    // An existing setting wins over the default passed here, so a test can choose a value before
    // the code under test asks for it.
    if (found != state().settings.end()) return &found->second->var;
    return set_setting(name, value);
}

// Installs the table and a fresh entity array; every other slot stays null,
// so a call the test did not expect fails loudly.
inline void install(int max_entities = 64, int max_clients = 4) {
    free_tags(tag_level);
    State& s = state();
    s.console.clear();
    s.configstrings.clear();
    s.printed.clear();
    s.models.clear();
    s.sounds.clear();
    s.played.clear();
    s.multicasts.clear();
    s.pending = Multicast{};
    // The array is sized once and never grows during a test, which keeps g_edicts and entity
    // pointers valid until the next install().
    s.edicts.assign(size_t(max_entities), Edict{});
    s.clients.assign(size_t(max_clients), Client{});
    gi = HostImports{};
    gi.debug_printf = debug_printf;
    gi.error = error;
    gi.configstring = configstring;
    gi.tag_malloc = tag_malloc;
    gi.free_tags = free_tags;
    gi.client_printf = client_printf;
    gi.modelindex = modelindex;
    gi.soundindex = soundindex;
    gi.setmodel = setmodel;
    gi.sound = sound;
    gi.linkentity = linkentity;
    gi.unlinkentity = unlinkentity;
    gi.write_byte = write_byte;
    gi.write_position = write_position;
    gi.multicast = multicast;
    gi.cvar = cvar;
    gi.cvar_set = set_setting;
    gi.cvar_forceset = set_setting;
    g_edicts = s.edicts.data();
    game.maxentities = max_entities;
    game.maxclients = max_clients;
    game.clients = s.clients.data();
    game.num_items = 0;  // no catalogue rows: classes go to the spawn table
    globals.edicts = g_edicts;
    // Slot 0 is the world and the clients follow it, so with the default 4 clients the count
    // starts at 5.
    globals.num_edicts = max_clients + 1;
    globals.max_edicts = max_entities;
    st = SpawnTemps{};
}

}  // namespace fake
