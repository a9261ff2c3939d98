// The message buffer the write slots fill, and its delivery: multicast and
// unicast decode the buffer into typed events. Nothing malformed is dropped
// silently: it is reported on the console as "bad message: ..." and recorded.
#include <cstring>

#include "core/protocol.h"
#include "server_internal.h"

namespace host {

namespace {

// Field layouts of the temporary effects.
enum class EffectFields { pos_dir, pos_pos, pos, count_pos_dir_color, cable };

// Ties an effect's code to the layout decode must read and to the name used in reports. An effect
// whose layout already exists needs only a new row.
struct EffectRow {
    int code;
    EffectFields fields;
    const char* name;
};

constexpr EffectRow effect_rows[] = {
    {fx_bullet_impact, EffectFields::pos_dir, "bullet_impact"},
    {fx_blood, EffectFields::pos_dir, "blood"},
    {fx_bolt_impact, EffectFields::pos_dir, "bolt_impact"},
    {fx_rail_trail, EffectFields::pos_pos, "rail_trail"},
    {fx_pellet_impact, EffectFields::pos_dir, "pellet_impact"},
    {fx_explosion, EffectFields::pos, "explosion"},
    {fx_explosion_b, EffectFields::pos, "explosion_b"},
    {fx_rocket_explosion, EffectFields::pos, "rocket_explosion"},
    {fx_grenade_explosion, EffectFields::pos, "grenade_explosion"},
    {fx_sparks, EffectFields::pos_dir, "sparks"},
    {fx_splash, EffectFields::count_pos_dir_color, "splash"},
    {fx_bubble_trail, EffectFields::pos_pos, "bubble_trail"},
    {fx_screen_sparks, EffectFields::pos_dir, "screen_sparks"},
    {fx_shield_sparks, EffectFields::pos_dir, "shield_sparks"},
    {fx_bullet_sparks, EffectFields::pos_dir, "bullet_sparks"},
    {fx_laser_sparks, EffectFields::count_pos_dir_color, "laser_sparks"},
    {fx_water_explosion, EffectFields::pos, "water_explosion"},
    {fx_water_grenade_explosion, EffectFields::pos, "water_grenade_explosion"},
    {fx_big_blast, EffectFields::pos, "big_blast"},
    {fx_big_blast_large, EffectFields::pos, "big_blast_large"},
    {fx_beam, EffectFields::pos_pos, "beam"},
    {fx_cable, EffectFields::cable, "cable"},
};

// Scans the table from the top, so a code listed twice would give its first row. Callers must
// handle the null returned for a code with no row.
const EffectRow* find_effect(int code) {
    for (const EffectRow& row : effect_rows)
        if (row.code == code) return &row;
    return nullptr;
}

// Reads the buffer; every read reports whether the bytes were there.
struct Reader {
    // A reference, not a copy: the buffer has to stay unchanged while a Reader is in use, which is
    // why send clears it only after decode returns.
    const std::vector<uint8_t>& data;
    size_t at = 0;
    // Once false it stays false and later reads take nothing, so a caller can read a run of fields
    // and check once at the end.
    bool ok = true;

    // All or nothing: with 2 bytes left, asking for 3 copies none, leaves the position where it
    // was and marks the reader failed.
    bool take(void* out, size_t n) {
        if (!ok || at + n > data.size()) {
            ok = false;
            return false;
        }
        memcpy(out, data.data() + at, n);
        at += n;
        return true;
    }
    int byte() {
        uint8_t v = 0;
        take(&v, 1);
        return v;
    }
    int16_t short16() {
        uint8_t v[2] = {0, 0};
        take(v, 2);
        // Low byte first, then reinterpreted as signed: bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF
        // give -1.
        return int16_t(uint16_t(v[0] | (v[1] << 8)));
    }
    vec3 vector() {
        vec3 v;
        // Copies the vector's raw memory, so the writer must have put it in the buffer in the same
        // in-memory form.
        take(&v, sizeof v);
        return v;
    }
    bool string(std::string& out) {
        if (!ok) return false;
        // The search is bounded by the bytes left, so a string without its NUL fails instead of
        // running past the buffer.
        const void* end = memchr(data.data() + at, 0, data.size() - at);
        if (!end) {
            ok = false;
            return false;
        }
        size_t n = static_cast<const uint8_t*>(end) - (data.data() + at);
        out.assign(reinterpret_cast<const char*>(data.data() + at), n);
        // Steps over the NUL as well; an empty string still uses up one byte.
        at += n + 1;
        return true;
    }
    // Looks only at the position, which a failed read does not advance, so a loop on this must
    // also leave when ok turns false.
    bool done() const { return at >= data.size(); }
};

}  // namespace

const char* temp_effect_name(int code) {
    const EffectRow* row = find_effect(code);
    return row ? row->name : "unknown";
}

// Appends a whole write or none of it; filling the buffer exactly to capacity is allowed. After
// one write fails, later ones are ignored until send resets the flag, since a smaller one might
// still fit and leave a gap between fields.
void Server::Impl::write_bytes(const void* data, size_t n) {
    if (message_overflow) return;
    if (message.size() + n > message_capacity) {
        message_overflow = true;
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    message.insert(message.end(), p, p + n);
}

void Server::Impl::send(const Delivery& delivery_in) {
    // A working copy, because the recipients are filled in here or in decode while the caller's
    // delivery is const.
    Delivery delivery = delivery_in;
    auto report = [&](const std::string& reason) {
        errf("bad message: %s\n", reason.c_str());
        if (recording()) {
            BadMessageEvent ev;
            ev.reason = reason;
            ev.bytes = message;
            record(std::move(ev));
        }
    };
    // Tested before emptiness: if the very first write was too big, the buffer is empty, but
    // overflow is the true cause.
    if (message_overflow) {
        report("overflow: more than " + std::to_string(message_capacity) + " bytes written");
    } else if (message.empty()) {
        report(delivery.multicast ? "multicast of an empty message" : "unicast of an empty message");
    } else if (delivery.multicast) {
        // Must come before decode, because resolve_recipients treats every destination other than
        // dest_hearable as a sight test.
        if (delivery.destination != dest_hearable && delivery.destination != dest_visible) {
            report("multicast to unknown destination " + std::to_string(delivery.destination));
        } else {
            // Who a multicast reaches is worked out only when something
            // needs it (a recorded event or a layout), in decode.
            decode(delivery, false);
        }
    } else if (!is_client_slot(delivery.target)) {
        report("unicast to entity " + std::to_string(delivery.target) + ", which is not a client");
    } else {
        delivery.recipients.push_back(delivery.target);
        // The single recipient is already known, so true keeps decode from running the multicast
        // search.
        decode(delivery, true);
    }
    // Reached on every path, good or bad, so the next message starts from an empty buffer with the
    // overflow flag down.
    message.clear();
    message_overflow = false;
}

// The human clients a multicast reaches: only they are sent anything, so
// bots cost no line of sight. Sight lines are kept for the frame, as many
// messages of a frame leave from the same spot towards the same clients.
void Server::Impl::resolve_recipients(Delivery& delivery) {
    sync_world();
    // Slots count from 1 up to and including maxclients_, and the same number indexes both humans
    // and the entities.
    for (int n = 1; n <= server.maxclients_; ++n) {
        if (!humans[n].connected) continue;
        EdictShared* e = server.edict(n);
        if (!e || !e->inuse) continue;
        bool reaches = delivery.destination == dest_hearable ? server.world_.in_phs(delivery.origin, e->origin)
                                                             : sight_line(delivery.origin, e->origin);
        if (reaches) delivery.recipients.push_back(n);
    }
}

bool Server::Impl::sight_line(const vec3& from, const vec3& to) {
    // Six plain floats compared bit for bit, in order: the same two points swapped form a
    // different key, and so do 0.0 and -0.0. A missed match costs only another lookup.
    const float key[6] = {from.x, from.y, from.z, to.x, to.y, to.z};
    for (const SightLine& s : frame_sight_lines)
        if (std::memcmp(s.key, key, sizeof key) == 0) return s.clear;
    SightLine line;
    std::memcpy(line.key, key, sizeof key);
    line.clear = server.world_.in_pvs(from, to);
    // When the list is full the answer is still worked out and returned, just not remembered.
    if (frame_sight_lines.size() < max_frame_sight_lines) frame_sight_lines.push_back(line);
    return line.clear;
}

// Walks the buffer message by message, since one delivery may carry several. It stops at the first
// bad one, but events already recorded and layouts already stored from earlier messages stand.
void Server::Impl::decode(Delivery& delivery, bool resolved) {
    auto recipients = [&]() -> const std::vector<int>& {
        // Resolves at most once per buffer; a second run would append the same clients again.
        if (!resolved) {
            resolve_recipients(delivery);
            resolved = true;
        }
        return delivery.recipients;
    };
    // Events copy the delivery only when they are recorded.
    auto delivery_for_event = [&]() -> Delivery {
        if (!recording()) return Delivery{};
        // Fills in the recipients before the copy is made, otherwise a recorded multicast would
        // show none.
        recipients();
        return delivery;
    };
    Reader r{message};
    auto bad = [&](const std::string& reason) {
        errf("bad message: %s\n", reason.c_str());
        if (recording()) {
            BadMessageEvent ev;
            ev.reason = reason;
            // The whole buffer is kept, not just the failing message, so the byte offset in the
            // reason can be looked up in it.
            ev.bytes = message;
            record(std::move(ev));
        }
    };
    while (!r.done()) {
        // Offset of the message's code byte. A muzzle flash takes 1 + 2 + 1 = 4 bytes, so a
        // message cut short right after a leading one is reported at byte 4.
        size_t start = r.at;
        int code = r.byte();
        switch (code) {
            case msg_muzzle_flash: {
                MuzzleFlashEvent ev;
                ev.delivery = delivery_for_event();
                ev.entity = r.short16();
                ev.flash = r.byte();
                if (!r.ok) return bad("muzzle flash truncated at byte " + std::to_string(start));
                if (recording()) record(std::move(ev));
                break;
            }
            case msg_temp_effect: {
                TempEffectEvent ev;
                ev.delivery = delivery_for_event();
                ev.code = r.byte();
                // Checked before the lookup, because a missing code byte reads as 0 and would be
                // taken for effect 0.
                if (!r.ok) return bad("temporary effect truncated at byte " + std::to_string(start));
                const EffectRow* row = find_effect(ev.code);
                if (!row) return bad("unknown temporary effect " + std::to_string(ev.code));
                // The reads in each case must follow the order in which the fields were written;
                // nothing in the buffer marks where one ends.
                switch (row->fields) {
                    case EffectFields::pos_dir:
                        ev.pos = r.vector();
                        // A direction takes up a full vector here, just as a position does.
                        ev.dir = r.vector();
                        break;
                    case EffectFields::pos_pos:
                        ev.pos = r.vector();
                        ev.pos2 = r.vector();
                        break;
                    case EffectFields::pos:
                        ev.pos = r.vector();
                        break;
                    case EffectFields::count_pos_dir_color:
                        ev.count = r.byte();
                        ev.pos = r.vector();
                        ev.dir = r.vector();
                        ev.color = r.byte();
                        break;
                    case EffectFields::cable:
                        ev.entity = r.short16();
                        ev.pos = r.vector();
                        ev.pos2 = r.vector();
                        ev.pos3 = r.vector();
                        break;
                }
                if (!r.ok)
                    return bad(std::string("temporary effect ") + row->name + " truncated at byte " +
                               std::to_string(start));
                if (recording()) record(std::move(ev));
                break;
            }
            case msg_layout: {
                LayoutEvent ev;
                ev.delivery = delivery_for_event();
                if (!r.string(ev.text)) return bad("layout without its terminating NUL");
                // Needs the recipients even when nothing is being recorded, as the stored layouts
                // change either way.
                for (int n : recipients())
                    if (n < int(layouts.size())) layouts[n] = ev.text;
                // Comes after the loop because the move may empty the text that the loop copies to
                // each client.
                if (recording()) record(std::move(ev));
                break;
            }
            case msg_inventory: {
                InventoryEvent ev;
                ev.delivery = delivery_for_event();
                // The message carries no item count: it must hold one short for each element of
                // counts.
                for (auto& count : ev.counts) count = r.short16();
                if (!r.ok) return bad("inventory truncated at byte " + std::to_string(start));
                if (recording()) record(std::move(ev));
                break;
            }
            default:
                // The length of an unknown message cannot be told, so there is no way to find
                // where the next one starts.
                return bad("unknown message code " + std::to_string(code) + " at byte " + std::to_string(start));
        }
    }
}

}  // namespace host
