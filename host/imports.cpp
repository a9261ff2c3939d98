// The 44 import slots handed to the module. Each is a plain function that
// forwards to the current Server; the table carries no context of its own.
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "pmove.h"
#include "server_internal.h"

namespace host {

// Supplies the table of functions through which the module calls the host. The slots find their
// server through this pointer when they are called, so it must be set before the module runs.
// Print, sound and configstring slots turn their arguments into events while recording is on;
// world slots bring the world up to date where they depend on entity state and then query or
// change it. The write slots pass message bytes to the server one value at a time, and multicast
// or unicast then says who receives them.
Server* current_server = nullptr;

namespace {

// Shared limit for formatted text: at most 8191 characters and the terminating zero, with the rest
// cut off.
constexpr size_t print_buffer_size = 8192;

// Dereferences the pointer without a check, so it may be used only while a server is current.
Server::Impl& cur() { return current_server->impl(); }

// Host time spent inside import slots, so a frame's module time can exclude
// it. Only the outermost slot counts (pmove calls back into the module's
// trace callback, which calls the trace slot again).
struct ImportTimer {
    Server::Impl& impl;
    Clock::time_point start;
    explicit ImportTimer(Server::Impl& i) : impl(i) {
        // The depth goes from 0 to 1 only for the outermost slot. When pmove leads to a trace, the
        // depth runs 1, 2, 1, and the inner timer neither reads the clock nor sets its start.
        if (impl.import_depth++ == 0) start = Clock::now();
    }
    ~ImportTimer() {
        // Mirrors the constructor: time is added only when the depth falls back to 0, so nested
        // slots are not counted twice.
        if (--impl.import_depth == 0) impl.import_time += Clock::now() - start;
    }
};

std::string vformat(const char* fmt, va_list ap) {
    char buffer[print_buffer_size];
    if (!fmt) return std::string();
    // vsnprintf returns the length the full text would have had, not what it stored. For a 10000
    // character text n is 10000, and the min below brings it to 8191 so the string does not read
    // past the buffer.
    int n = vsnprintf(buffer, sizeof buffer, fmt, ap);
    if (n < 0) return std::string();
    return std::string(buffer, std::min(size_t(n), sizeof buffer - 1));
}

void slot_broadcast_printf(int printlevel, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    Server::Impl& impl = cur();
    // The host's own output gets the text once, however many clients are in the game.
    impl.out(text);
    // Client entities are numbered from 1, and slots not in use are skipped. With three clients in
    // play, one broadcast makes three print events.
    for (int n = 1; n <= current_server->max_clients(); ++n) {
        EdictShared* e = current_server->edict(n);
        if (!e || !e->inuse) continue;
        if (impl.recording()) {
            ClientPrintEvent ev;
            ev.client = n;
            ev.level = printlevel;
            ev.text = text;
            // Marks the event as one copy of a broadcast; client_printf leaves this field alone.
            ev.broadcast = true;
            impl.record(std::move(ev));
        }
    }
}

void slot_debug_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    Server::Impl& impl = cur();
    impl.out(text);
    impl.console_print_seen(text);
    if (impl.recording()) {
        ConsolePrintEvent ev;
        // The text is moved away here, so both uses of it above must come first.
        ev.text = std::move(text);
        impl.record(std::move(ev));
    }
}

void slot_client_printf(Edict* ent, int printlevel, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    Server::Impl& impl = cur();
    // A null entity means the server console: the text takes the same path as debug_printf and the
    // print level is not looked at.
    if (!ent) {
        impl.out(text);
        impl.console_print_seen(text);
        if (impl.recording()) {
            ConsolePrintEvent ev;
            ev.text = std::move(text);
            impl.record(std::move(ev));
        }
        return;
    }
    int n = impl.entity_number(ent);
    // The number must be known to be a client slot before it indexes humans below.
    if (!impl.is_client_slot(n)) {
        impl.warn("client_printf to entity " + std::to_string(n) + ", which is not a client");
        return;
    }
    const HumanClient& human = impl.humans[n];
    // Only a connected human has a message level to filter by. With a level of 2, a print of level
    // 1 is dropped before it is recorded or shown; for other client slots every level passes.
    if (human.connected && printlevel < human.message_level) return;
    if (impl.recording()) {
        ClientPrintEvent ev;
        ev.client = n;
        ev.level = printlevel;
        // Copied rather than moved, because client_output still needs the text after the event is
        // recorded.
        ev.text = text;
        impl.record(std::move(ev));
    }
    impl.client_output(n, "", text);
}

void slot_center_printf(Edict* ent, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    Server::Impl& impl = cur();
    // Unlike client_printf there is no console fallback and no level filter: the target must be a
    // client slot, and the text then reaches it whatever its message level.
    int n = impl.entity_number(ent);
    if (!impl.is_client_slot(n)) {
        impl.warn("center_printf to entity " + std::to_string(n) + ", which is not a client");
        return;
    }
    if (impl.recording()) {
        CenterPrintEvent ev;
        ev.client = n;
        ev.text = text;
        impl.record(std::move(ev));
    }
    impl.client_output(n, " center", text);
}

void record_sound(bool positioned, const vec3* origin, Edict* ent, int channel, int soundindex, float volume,
                  float attenuation, float timeofs) {
    Server::Impl& impl = cur();
    // Sounds have no effect here besides the event, so without recording there is nothing to do.
    if (!impl.recording()) return;
    SoundEvent ev;
    ev.positioned = positioned;
    // -1 stands for a sound without an entity, which only the positioned slot lets through.
    ev.entity = ent ? impl.entity_number(ent) : -1;
    ev.channel = channel;
    ev.soundindex = soundindex;
    // The name is resolved now and stored beside the index, so a reader of the event needs no
    // access to the sound table.
    ev.sound = current_server->sound_name(soundindex);
    ev.volume = volume;
    ev.attenuation = attenuation;
    ev.timeofs = timeofs;
    // A given origin wins over the entity's own position. With neither, the event keeps its
    // initial origin.
    if (origin)
        ev.origin = *origin;
    else if (ent)
        ev.origin = reinterpret_cast<EdictShared*>(ent)->origin;
    impl.record(std::move(ev));
}

void slot_sound(Edict* ent, int channel, int soundindex, float volume, float attenuation, float timeofs) {
    // The position of a plain sound comes from its entity, so there is nothing to record without
    // one.
    if (!ent) {
        cur().warn("sound without an entity");
        return;
    }
    record_sound(false, nullptr, ent, channel, soundindex, volume, attenuation, timeofs);
}

void slot_positioned_sound(const vec3* origin, Edict* ent, int channel, int soundindex, float volume,
                           float attenuation, float timeofs) {
    record_sound(true, origin, ent, channel, soundindex, volume, attenuation, timeofs);
}

void slot_configstring(int num, const char* text) {
    Server::Impl& impl = cur();
    // The slot number comes from the module and is checked against the table size before it is
    // used as an index.
    if (num < 0 || num >= int(impl.configstrings.size())) {
        impl.warn("configstring: bad slot " + std::to_string(num));
        return;
    }
    // Null text clears the slot, and the event below takes its text from the stored string, so
    // both agree.
    impl.configstrings[num] = text ? text : "";
    if (impl.recording()) {
        ConfigStringEvent ev;
        ev.slot = num;
        ev.text = impl.configstrings[num];
        impl.record(std::move(ev));
    }
}

// The text stays in a plain buffer: nothing with a destructor may be live
// here when error() jumps back to the host's guard.
[[noreturn]] void slot_error(const char* fmt, ...) {
    char text[print_buffer_size];
    // Keeps the buffer a valid empty string when fmt is null and nothing is formatted.
    text[0] = 0;
    va_list ap;
    va_start(ap, fmt);
    if (fmt) vsnprintf(text, sizeof text, fmt, ap);
    // Must come before error(), which does not return here.
    va_end(ap);
    cur().error(text);
    // Tells the compiler that control ends at error(), as [[noreturn]] promises; if error() ever
    // returned, behaviour would be undefined.
    __builtin_unreachable();
}

// Models, sounds and images are numbered in separate lists, so the same index can stand for a
// different name in each.
int slot_modelindex(const char* name) { return cur().register_name(cur().models, name); }
int slot_soundindex(const char* name) { return cur().register_name(cur().sounds, name); }
int slot_imageindex(const char* name) { return cur().register_name(cur().images, name); }

void slot_setmodel(Edict* ent, const char* name) {
    Server::Impl& impl = cur();
    if (!ent || !name) {
        impl.warn("setmodel without an entity or a name");
        return;
    }
    ImportTimer timer(impl);
    // The name is registered first because set_model needs the index that belongs to it.
    int index = impl.register_name(impl.models, name);
    impl.sync_world();
    // The world learns which model index names which inline model, so brush
    // entities collide and count in point contents.
    if (!current_server->world().set_model(ent, name, index))
        impl.warn(std::string("setmodel: no inline model \"") + name + "\"");
}

TraceResult slot_trace(const vec3* start, const vec3* mins, const vec3* maxs, const vec3* end, Edict* passent,
                       int contentmask) {
    Server::Impl& impl = cur();
    ImportTimer timer(impl);
    impl.sync_world();
    vec3 s = start ? *start : vec3{};
    // A missing end falls back to the start, which makes the trace a test of one spot. Null mins
    // and maxs are passed on as they are.
    vec3 e = end ? *end : s;
    return current_server->world().trace(s, mins, maxs, e, passent, contentmask);
}

int slot_pointcontents(const vec3* point) {
    Server::Impl& impl = cur();
    ImportTimer timer(impl);
    // Brings the world up to date with the entities before they are tested; the other slots that
    // depend on entity positions do the same.
    impl.sync_world();
    return current_server->world().point_contents(point ? *point : vec3{});
}

int slot_in_pvs(const vec3* p1, const vec3* p2) {
    ImportTimer timer(cur());
    // A missing point counts as not visible; in_phs gives the same answer for hearing.
    if (!p1 || !p2) return 0;
    return current_server->world().in_pvs(*p1, *p2) ? 1 : 0;
}

int slot_in_phs(const vec3* p1, const vec3* p2) {
    ImportTimer timer(cur());
    if (!p1 || !p2) return 0;
    return current_server->world().in_phs(*p1, *p2) ? 1 : 0;
}

void slot_set_area_portal_state(int portalnum, int open) {
    // Any nonzero value opens the portal, not just 1.
    current_server->world().set_area_portal_state(portalnum, open != 0);
}

int slot_areas_connected(int area1, int area2) {
    return current_server->world().areas_connected(area1, area2) ? 1 : 0;
}

void slot_linkentity(Edict* ent) {
    Server::Impl& impl = cur();
    if (!ent) {
        impl.warn("linkentity without an entity");
        return;
    }
    ImportTimer timer(impl);
    // The world is synced before the entity is linked, so the link is made against current state.
    impl.sync_world();
    current_server->world().link(ent);
}

void slot_unlinkentity(Edict* ent) {
    Server::Impl& impl = cur();
    // Unlinking nothing is quietly ignored, while linking nothing earns a warning.
    if (!ent) return;
    ImportTimer timer(impl);
    current_server->world().unlink(ent);
}

int slot_box_edicts(const vec3* mins, const vec3* maxs, Edict** list, int maxcount, int areatype) {
    Server::Impl& impl = cur();
    // Returns 0 without touching the list when a box corner or the list is missing or there is no
    // room for a result.
    if (!mins || !maxs || !list || maxcount <= 0) return 0;
    ImportTimer timer(impl);
    impl.sync_world();
    return current_server->world().box_edicts(*mins, *maxs, list, maxcount, areatype);
}

void slot_pmove(PmoveRecord* pm) {
    if (!pm) return;
    Server::Impl& impl = cur();
    // Spans the whole move, including the callbacks into the module that pmove makes; slots called
    // from there see a depth above 0 and add no time of their own.
    ImportTimer timer(impl);
    impl.sync_world();
    // The world may answer for whole regions only when the record's probes
    // are this host's own point contents.
    host::pmove(pm, pm->pointcontents == slot_pointcontents ? &current_server->world() : nullptr);
}

void slot_multicast(const vec3* origin, int to) {
    ImportTimer timer(cur());
    // The delivery holds only the addressing. The message itself was built beforehand by the write
    // slots, so they must be called before this one.
    Delivery d;
    d.multicast = true;
    d.origin = origin ? *origin : vec3{};
    d.destination = to;
    cur().send(d);
}

void slot_unicast(Edict* ent, int reliable) {
    Server::Impl& impl = cur();
    ImportTimer timer(impl);
    Delivery d;
    // A null entity is sent on as target -1, so send() must deal with that value.
    d.target = ent ? impl.entity_number(ent) : -1;
    d.reliable = reliable != 0;
    impl.send(d);
}

void slot_write_char(int c) {
    // Only the low 8 bits are kept, so -1 is written as the byte 0xff.
    int8_t v = int8_t(c);
    cur().write_bytes(&v, 1);
}
void slot_write_byte(int c) {
    // Values outside 0 to 255 wrap: 300 is written as 44.
    uint8_t v = uint8_t(c);
    cur().write_bytes(&v, 1);
}
void slot_write_short(int c) {
    // Low byte first whatever the machine's own order: 0x1234 becomes 34 12, and -2 becomes fe ff.
    uint8_t v[2] = {uint8_t(c & 0xff), uint8_t((c >> 8) & 0xff)};
    cur().write_bytes(v, 2);
}
void slot_write_long(int c) {
    // Made unsigned first so that the shifts below work on plain bits and not on a sign.
    uint32_t u = uint32_t(c);
    uint8_t v[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    cur().write_bytes(v, 4);
}
// Floats go out as the machine holds them, without the byte ordering done for shorts and longs, so
// the reader must share this machine's layout.
void slot_write_float(float f) { cur().write_bytes(&f, 4); }
void slot_write_string(const char* s) {
    if (!s) s = "";
    // The terminating zero is part of the message, since no length is written and the reader needs
    // it to find the end. Null text becomes that single zero byte.
    cur().write_bytes(s, strlen(s) + 1);
}
// Positions, directions and angles travel as 32-bit floats: this host is
// their only reader, so nothing is lost to packing. Directions need not be
// unit vectors (sparks send scaled or zero vectors).
void slot_write_position(const vec3* pos) {
    // A null pointer still writes a full zero vector, so the fields after it stay where the reader
    // expects them.
    vec3 v = pos ? *pos : vec3{};
    cur().write_bytes(&v, sizeof v);
}
void slot_write_dir(const vec3* dir) {
    vec3 v = dir ? *dir : vec3{};
    cur().write_bytes(&v, sizeof v);
}
void slot_write_angle(float f) { cur().write_bytes(&f, 4); }

void* slot_tag_malloc(int size, int tag) { return cur().tag_malloc(size, tag); }
void slot_tag_free(void* block) { cur().tag_free(block); }
void slot_free_tags(int tag) { cur().free_tags(tag); }

ConsoleVar* slot_cvar(const char* name, const char* value, int flags) { return cur().cvar_get(name, value, flags); }
// Differs from the forceset slot only in the third argument, which is false here and true there.
ConsoleVar* slot_cvar_set(const char* name, const char* value) { return cur().cvar_set(name, value, false, false); }
ConsoleVar* slot_cvar_forceset(const char* name, const char* value) {
    return cur().cvar_set(name, value, true, false);
}

int slot_argc() { return cur().command.argc(); }
const char* slot_argv(int n) { return cur().command.arg(n).c_str(); }
// The pointer leads into the current command's own storage, so the module must copy the text if it
// wants it after that command changes.
const char* slot_args() { return cur().command.args.c_str(); }

void slot_add_command_string(const char* text) {
    Server::Impl& impl = cur();
    if (!text) return;
    // The event keeps the text whole, as the module gave it, before it is split into lines.
    if (impl.recording()) {
        QueuedCommandEvent ev;
        ev.text = text;
        impl.record(std::move(ev));
    }
    // One queued line per line of text; a ';' is not a separator here, so a
    // map name taken from a file cannot smuggle in a second command.
    std::string line;
    // The loop also visits the terminating zero, so a last line without a newline is still queued.
    // "a\r\nb" queues "a" and "b": the empty piece between the two line ends is skipped.
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == '\r' || *p == 0) {
            if (!line.empty()) impl.queued.push_back(line);
            line.clear();
            if (*p == 0) break;
        } else {
            line += *p;
        }
    }
}

// Does nothing, but gives the table a real function so the module can call the slot.
void slot_debug_graph(float, int) {}

}  // namespace

HostImports make_imports() {
    // Value initialisation starts every slot at null, so a slot added to the struct but not
    // assigned here is a null pointer and not garbage.
    HostImports gi{};
    gi.broadcast_printf = slot_broadcast_printf;
    gi.debug_printf = slot_debug_printf;
    gi.client_printf = slot_client_printf;
    gi.center_printf = slot_center_printf;
    gi.sound = slot_sound;
    gi.positioned_sound = slot_positioned_sound;
    gi.configstring = slot_configstring;
    gi.error = slot_error;
    gi.modelindex = slot_modelindex;
    gi.soundindex = slot_soundindex;
    gi.imageindex = slot_imageindex;
    gi.setmodel = slot_setmodel;
    gi.trace = slot_trace;
    gi.pointcontents = slot_pointcontents;
    gi.in_pvs = slot_in_pvs;
    gi.in_phs = slot_in_phs;
    gi.set_area_portal_state = slot_set_area_portal_state;
    gi.areas_connected = slot_areas_connected;
    gi.linkentity = slot_linkentity;
    gi.unlinkentity = slot_unlinkentity;
    gi.box_edicts = slot_box_edicts;
    gi.pmove = slot_pmove;
    gi.multicast = slot_multicast;
    gi.unicast = slot_unicast;
    gi.write_char = slot_write_char;
    gi.write_byte = slot_write_byte;
    gi.write_short = slot_write_short;
    gi.write_long = slot_write_long;
    gi.write_float = slot_write_float;
    gi.write_string = slot_write_string;
    gi.write_position = slot_write_position;
    gi.write_dir = slot_write_dir;
    gi.write_angle = slot_write_angle;
    gi.tag_malloc = slot_tag_malloc;
    gi.tag_free = slot_tag_free;
    gi.free_tags = slot_free_tags;
    gi.cvar = slot_cvar;
    gi.cvar_set = slot_cvar_set;
    gi.cvar_forceset = slot_cvar_forceset;
    gi.argc = slot_argc;
    gi.argv = slot_argv;
    gi.args = slot_args;
    gi.add_command_string = slot_add_command_string;
    gi.debug_graph = slot_debug_graph;
    return gi;
}

}  // namespace host
