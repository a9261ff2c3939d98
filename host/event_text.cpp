// Sounds, temporary effects and muzzle flashes as dmhost --events shows them.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "core/protocol.h"
#include "server_internal.h"

namespace host {

namespace {

// Turns one recorded event into a line of text or a JSON object. The caller passes any event; the
// code tries the sound, temporary effect and muzzle flash kinds in turn, and each branch builds
// its own result and returns at once. Flash codes are looked up with the silenced bit masked off,
// so a silenced shot keeps its weapon's name and the bit is reported separately. A code missing
// from the table reads as "unknown".
const char* flash_name(int code) {
    static const struct {
        int code;
        const char* name;
    } names[] = {
        {flash_machinegun, "machinegun"}, {flash_shotgun, "shotgun"},         {flash_chaingun1, "chaingun1"},
        {flash_chaingun2, "chaingun2"},   {flash_chaingun3, "chaingun3"},     {flash_railgun, "railgun"},
        {flash_rocket, "rocket"},         {flash_grenade, "grenade"},         {flash_login, "login"},
        {flash_logout, "logout"},         {flash_bfg, "bfg"},                 {flash_super_shotgun, "super shotgun"},
        {flash_hyperblaster, "hyperblaster"}, {flash_ak42, "ak42"},
    };
    for (const auto& row : names)
        if (row.code == (code & ~flash_silenced)) return row.name;
    return "unknown";
}

std::string vec(const vec3& v) {
    char buffer[96];
    // One decimal is enough for reading; the JSON form goes through vec_json instead and keeps the
    // coordinates unrounded.
    snprintf(buffer, sizeof buffer, "(%.1f %.1f %.1f)", v.x, v.y, v.z);
    return buffer;
}

nlohmann::json vec_json(const vec3& v) { return nlohmann::json::array({v.x, v.y, v.z}); }

}  // namespace

std::string describe_event(const Server& server, const Event& event, bool as_json) {
    // Bounds the text form only: snprintf cuts a longer line at 511 characters, while the JSON
    // branches build their own strings.
    char line[512];
    if (const SoundEvent* e = std::get_if<SoundEvent>(&event)) {
        if (as_json)
            return nlohmann::json{{"event", "sound"}, {"frame", e->frame}, {"sound", e->sound}, {"entity", e->entity},
                                  {"origin", vec_json(e->origin)}, {"channel", e->channel}, {"volume", e->volume},
                                  {"attenuation", e->attenuation}, {"positioned", e->positioned}}
                .dump();
        snprintf(line, sizeof line, "event %ld sound \"%s\" entity %d at %s channel %d volume %.2f attenuation %.1f",
                 e->frame, e->sound.c_str(), e->entity, vec(e->origin).c_str(), e->channel, e->volume,
                 e->attenuation);
        return line;
    }
    if (const TempEffectEvent* e = std::get_if<TempEffectEvent>(&event)) {
        if (as_json)
            return nlohmann::json{{"event", "effect"}, {"frame", e->frame},  {"effect", temp_effect_name(e->code)},
                                  {"code", e->code},   {"pos", vec_json(e->pos)}, {"pos2", vec_json(e->pos2)},
                                  {"dir", vec_json(e->dir)}, {"entity", e->entity}, {"count", e->count}}
                .dump();
        // The strings returned by vec() are temporaries that live until the end of this full
        // statement, so their c_str() pointers hold for the whole call.
        snprintf(line, sizeof line, "event %ld effect %s (%d) at %s to %s dir %s", e->frame,
                 temp_effect_name(e->code), e->code, vec(e->pos).c_str(), vec(e->pos2).c_str(), vec(e->dir).c_str());
        return line;
    }
    if (const MuzzleFlashEvent* e = std::get_if<MuzzleFlashEvent>(&event)) {
        // The position is looked up on the entity now, not taken from the event, so an entity that
        // has moved since the flash shows its new place. Without an entity the position is all
        // zeros.
        EdictShared* ent = server.edict(e->entity);
        vec3 at = ent ? ent->origin : vec3{};
        bool silenced = (e->flash & flash_silenced) != 0;
        if (as_json)
            return nlohmann::json{{"event", "flash"},    {"frame", e->frame},  {"flash", flash_name(e->flash)},
                                  {"code", e->flash},    {"entity", e->entity}, {"origin", vec_json(at)},
                                  {"silenced", silenced}}
                .dump();
        // The client name is asked for only when the number is in 1 to max_clients; other entities
        // get empty parentheses.
        snprintf(line, sizeof line, "event %ld flash %s%s entity %d (%s) at %s", e->frame, flash_name(e->flash),
                 silenced ? " silenced" : "", e->entity,
                 e->entity >= 1 && e->entity <= server.max_clients() ? server.client_name(e->entity).c_str() : "",
                 vec(at).c_str());
        return line;
    }
    // Any other kind of event has no description here and gives an empty string.
    return "";
}

}  // namespace host
