// The recorder: reads the host's recorded events, the clients' player
// states and the entities after each frame and writes them as JSON lines.
// Kills, pickups and flag events are recognised from what the host sees: the
// obituary and flag texts on the server console, and the pickup sounds.
#include "recorder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/protocol.h"
#include "server.h"
#include "server_internal.h"

namespace host {

namespace {

// ---- JSON text ----

// Bytes 0x80-0xff (the game's high-bit characters) become U+0080-U+00FF, so
// every byte of a text survives and the line stays valid UTF-8.
void put_string(std::string& out, std::string_view s) {
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

void put_number(std::string& out, double v) {
    // JSON has no notation for infinity or NaN, so such a value becomes null and the line stays
    // parseable.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    // One decimal is finer than anything a player can see on a map.
    double rounded = std::round(v * 10) / 10;
    // Whole results drop the decimal: 12.34 gives "12.3", while 7.96 rounds to 8.0 and gives "8".
    // A small negative such as -0.04 rounds to negative zero, which the comparison with 0 replaces
    // so that "-0" is not printed.
    if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", rounded == 0 ? 0.0 : rounded);
    else
        std::snprintf(buf, sizeof buf, "%.1f", rounded);
    out += buf;
}

void put_int(std::string& out, long v) { out += std::to_string(v); }

void put_vec(std::string& out, const vec3& v) {
    out += '[';
    put_number(out, v.x);
    out += ',';
    put_number(out, v.y);
    out += ',';
    put_number(out, v.z);
    out += ']';
}

// Builds one JSON object in a buffer it only refers to. The constructor writes the opening brace
// with the type and frame, so later members can start with a comma without checking. There is no
// closing destructor: the caller must call end(), and must do so before starting another Line on
// the same buffer, or the two objects would run into each other.
struct Line {
    std::string& out;
    bool first = true;
    Line(std::string& o, const char* type, long frame) : out(o) {
        out += "{\"t\":";
        put_string(out, type);
        out += ",\"f\":";
        put_int(out, frame);
    }
    // Returns the buffer so that the value can be appended directly after the colon. The key is
    // copied without escaping, so it must be plain text free of quotes and backslashes.
    std::string& key(const char* k) {
        out += ",\"";
        out += k;
        out += "\":";
        return out;
    }
    void str(const char* k, std::string_view v) { put_string(key(k), v); }
    void num(const char* k, double v) { put_number(key(k), v); }
    void integer(const char* k, long v) { put_int(key(k), v); }
    void vec(const char* k, const vec3& v) { put_vec(key(k), v); }
    // The newline ends the record, which is what keeps the output at one object per line.
    void end() { out += "}\n"; }
};

// ---- what the texts mean ----

// The obituaries the module prints on the console, by means of death:
// "VICTIM TEXT." for deaths by the world or by oneself, and
// "VICTIM TEXT ATTACKER SUFFIX" for kills.
struct Obituary {
    // Compared with what follows the victim's name and one space. Neither the full stop of a death
    // without an attacker nor the newline belongs in the table; the matching code adds them.
    const char* text;
    // An empty suffix differs from null: it still marks a kill, with the attacker's name running
    // up to the newline.
    const char* suffix;  // null: a death without an attacker ("VICTIM TEXT.")
    const char* means;
};
// Rows are tried from the top and the first fit wins. Several share their text and are told apart
// by the suffix alone: "was blown away by" means super_shotgun or airfist depending on how the
// line ends.
constexpr Obituary obituaries[] = {
    {"sank like a rock", nullptr, "water"},
    {"melted", nullptr, "slime"},
    {"does a back flip into the lava", nullptr, "lava"},
    {"was squished", nullptr, "crush"},
    {"cratered", nullptr, "falling"},
    {"suicides", nullptr, "suicide"},
    {"blew up", nullptr, "explosive"},
    {"was in the wrong place", nullptr, "trigger_hurt"},
    {"found a way out", nullptr, "exit"},
    {"got blasted", nullptr, "target_blaster"},
    {"tripped on her own grenade", nullptr, "grenade_splash"},
    {"tripped on his own grenade", nullptr, "grenade_splash"},
    {"blew herself up", nullptr, "rocket_splash"},
    {"blew himself up", nullptr, "rocket_splash"},
    {"should have used a smaller gun", nullptr, "bfg_blast"},
    {"tried to put the pin back in", nullptr, "held_grenade"},
    {"used the wrong end of her explosive super shotgun", nullptr, "eshell_splash"},
    {"used the wrong end of his explosive super shotgun", nullptr, "eshell_splash"},
    {"killed herself", nullptr, "suicide"},
    {"killed himself", nullptr, "suicide"},
    {"is killed by her own rocket turret", nullptr, "rocket_turret"},
    {"is killed by his own rocket turret", nullptr, "rocket_turret"},
    {"fries her brains on her own laser mine", nullptr, "laser_mine"},
    {"fries his brains on his own laser mine", nullptr, "laser_mine"},
    {"died", nullptr, "unknown"},
    {"was blasted by", "", "blaster"},
    {"was gunned down by", "", "shotgun"},
    {"was blown away by", "'s super shotgun", "super_shotgun"},
    {"was machinegunned by", "", "machinegun"},
    {"was cut in half by", "'s chaingun", "chaingun"},
    {"was popped by", "'s grenade", "grenade"},
    {"was shredded by", "'s shrapnel", "grenade_splash"},
    {"ate", "'s rocket", "rocket"},
    {"almost dodged", "'s rocket", "rocket_splash"},
    {"was melted by", "'s hyperblaster", "hyperblaster"},
    {"was railed by", "", "railgun"},
    {"saw the pretty lights from", "'s BFG", "bfg_laser"},
    {"was disintegrated by", "'s BFG blast", "bfg_blast"},
    {"couldn't hide from", "'s BFG", "bfg_effect"},
    {"caught", "'s handgrenade", "handgrenade"},
    {"didn't see", "'s handgrenade", "handgrenade_splash"},
    {"has been telefragged by", " !", "telefrag"},
    {"feels", "'s pain", "held_grenade"},
    {"was gutted by", "'s grappling hook", "grapple"},
    {"was nailed by", "'s arrow", "arrow"},
    {"was flattened by", "'s explosive super shotgun", "explosive_super_shotgun"},
    {"was blown away by", "'s airgun", "airfist"},
    {"was kissed by", "'s proxy mine", "proximity_mine"},
    {"was the target of", "'s homing missile", "homing_missile"},
    {"was cut in half by", "'s buzzsaw", "buzzsaw"},
    {"was sucked in by", "'s gravity vortex", "vortex"},
    {"was killed by", "'s kamikaze bomb", "kamikaze"},
    {"was cut in half", "'s bastard sword", "sword"},
    {"was caught by", "'s turret", "laser_turret"},
    {"couldn't hide from", "'s chainsaw", "chainsaw"},
    {"couldn't stand all the poison off", "'s poison grenade", "poison_grenade"},
    {"couldn't stand the light off", "'s flash grenade", "flash_grenade"},
    {"couldn't stand all the poison off", "'s poison arrow", "poison_arrow"},
    {"was shot by", "", "ak42"},
    {"was pulverized by", "'s explosive blast", "eshell_splash"},
    {"eats a rocket from", "'s rocket turret", "rocket_turret"},
    {"almost snuck away from", "'s rocket turret", "rocket_turret_splash"},
    {"sees the light from", "'s laser mine", "laser_mine"},
};

struct FlagText {
    const char* before;  // text after "PLAYER " (or the start for no player)
    const char* after;   // text after the team name
    // True when the message starts with a player's name, which then has to belong to a connected
    // client.
    bool player;
    const char* action;
};
constexpr FlagText flag_texts[] = {
    {"got the ", " flag!\n", true, "take"},
    {"captured the ", " flag!\n", true, "capture"},
    {"returned the ", " flag!\n", true, "return"},
    {"lost the ", " flag!\n", true, "drop"},
    {"The ", " flag has returned!\n", false, "auto_return"},
};

// substr shortens the count to what is there, so a text shorter than the head compares unequal and
// needs no length test.
bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }
// The length test has to come first: with a longer tail the unsigned subtraction would wrap and
// substr would throw for a position past the end.
bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A snapshot of the names in use, taken from the player skin config strings, where the name is the
// part before the backslash. Slots not in use or without such a string are left out.
struct ClientNames {
    std::vector<std::pair<int, std::string>> names;  // longest first
    explicit ClientNames(Server& s) {
        for (int n = 1; n <= s.max_clients(); ++n) {
            EdictShared* e = s.edict(n);
            if (!e || !e->inuse) continue;
            std::string skin = s.configstring(slot_player_skins + n - 1);
            if (skin.empty()) continue;
            names.emplace_back(n, skin.substr(0, skin.find('\\')));
        }
        // Longest first matters when one name begins another: with "Al" and "Al Green" present,
        // "Al Green died." must be tried against the longer name first. The stable sort keeps
        // names of equal length in slot order.
        std::stable_sort(names.begin(), names.end(),
                         [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    }
    // Needs an exact match. Client numbers start at 1, so 0 can mean that nobody has the name; if
    // two clients share one, the lower slot is returned.
    int find(std::string_view name) const {
        for (const auto& [n, s] : names)
            if (s == name) return n;
        return 0;
    }
};

// ---- the frame's clients ----

std::string team_of(Server& s, int n) {
    // The team is read from the skin's name, so a client whose skin contains neither marker gets
    // an empty string, which callers treat as having no team.
    std::string skin = s.configstring(slot_player_skins + n - 1);
    if (skin.find("ctf_r") != std::string::npos) return "red";
    if (skin.find("ctf_b") != std::string::npos) return "blue";
    return "";
}

// The view weapon's model: "models/weapons/v_rocket/tris.md2" -> "rocket".
std::string weapon_of(Server& s, const PlayerState& ps) {
    // An empty result stands for no view weapon, and also for a model path without "/v_".
    if (ps.gunindex <= 0) return "";
    std::string model = s.model_name(ps.gunindex);
    size_t start = model.find("/v_");
    if (start == std::string::npos) return "";
    // Steps over the three characters of "/v_" so that the search for the next slash starts inside
    // the weapon's name.
    start += 3;
    size_t end = model.find('/', start);
    return model.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// "models/objects/rocket/tris.md2" -> "rocket".
std::string model_kind(const std::string& model) {
    // The result is the directory holding the file, found between the last two slashes. In the
    // example they are at 14 and 21, so six characters are taken from position 15.
    size_t last = model.find_last_of('/');
    // A path without a directory is returned whole. Testing for 0 also keeps last - 1 below from
    // wrapping round.
    if (last == std::string::npos || last == 0) return model;
    size_t before = model.find_last_of('/', last - 1);
    return model.substr(before == std::string::npos ? 0 : before + 1, last - (before == std::string::npos ? 0 : before + 1));
}

}  // namespace

// Covers a recorder dropped without finish(), which sets file_ to null after closing, so the file
// is not closed twice. Write errors go unreported on this path.
Recorder::~Recorder() {
    if (file_) std::fclose(file_);
}

bool Recorder::open(const std::string& path, std::string& error) {
    // Binary mode keeps newlines as single bytes on platforms that would translate them, so the
    // byte count agrees with the text handed over.
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // Kept for the error message in finish().
    path_ = path;
    return true;
}

void Recorder::emit() {
    // The buffer may hold many finished lines at once. The result of fwrite is not examined here
    // because a failure stays recorded in the stream until finish() asks for it. Without an open
    // file the text is simply dropped.
    if (file_ && !line_.empty()) {
        std::fwrite(line_.data(), 1, line_.size(), file_);
        bytes_ += long(line_.size());
    }
    line_.clear();
}

void Recorder::write_header(Server& s) {
    // Written by hand rather than through Line because the header starts with its format and
    // version and has no type or frame.
    line_ += "{\"format\":\"ravok-recording\",\"version\":1,\"map\":";
    put_string(line_, s.map_name());
    line_ += ",\"seed\":";
    put_int(line_, long(s.options().seed));
    line_ += ",\"frame_seconds\":0.1,\"maxclients\":";
    put_int(line_, s.max_clients());
    line_ += ",\"module\":{\"gamename\":";
    put_string(line_, s.cvar_string("gamename"));
    line_ += ",\"gamedate\":";
    put_string(line_, s.cvar_string("gamedate"));
    line_ += ",\"api_version\":";
    put_int(line_, s.exports() ? s.exports()->apiversion : 0);
    const std::string& path = s.impl().loaded_path;
    line_ += ",\"path\":";
    put_string(line_, path);
    struct stat st {};
    line_ += ",\"bytes\":";
    // The size is 0 when no path is known or the file cannot be examined; the empty path is tested
    // first, so stat is not called for it.
    put_int(line_, !path.empty() && stat(path.c_str(), &st) == 0 ? long(st.st_size) : 0);
    line_ += "},\"settings\":{";
    bool first = true;
    // The settings become one object keyed by variable name. Entries without a name are skipped
    // before the comma is written, so they leave no gap, and a missing value is written as an
    // empty string.
    for (const auto& v : s.impl().cvars) {
        if (!v || !v->name) continue;
        if (!first) line_ += ',';
        first = false;
        put_string(line_, v->name);
        line_ += ':';
        put_string(line_, v->string ? v->string : "");
    }
    line_ += "}}\n";
    emit();
    // Stops after_frame() and finish() from writing a second header. Setting map_ as well keeps
    // the first map from being reported as a level change.
    header_ = true;
    map_ = s.map_name();
}

void Recorder::write_events(Server& s) {
    // Taken once for the whole batch, so all messages in it are matched against the names as they
    // are now, after the frame.
    ClientNames names(s);
    // Adds to a slot's count, starting from zero when the slot's name has changed, so a newcomer
    // does not inherit the frags of whoever held the slot before. A kill gives the attacker 1, or
    // -1 if both are on the same named team; a death without an attacker, or by one's own hand,
    // costs the victim 1. Humans are counted too, but write_frame() takes their figure from the
    // status bar.
    auto tally = [&](int n, int delta) {
        std::string name = s.client_name(n);
        FragTally& t = tallies_[n];
        if (t.name != name) t = {name, 0};
        t.frags += delta;
    };
    // The place is where the entity is when the events are written, not where it was when the
    // message was printed.
    auto position = [&](int n) {
        EdictShared* e = s.edict(n);
        return e ? e->origin : vec3{};
    };
    // Adds at most one further line for a console text: a kill if an obituary fits, otherwise a
    // flag event if one of those fits, otherwise nothing.
    auto console_meaning = [&](long frame, const std::string& text) {
        // A kill: "VICTIM ..." where VICTIM is a client's name.
        for (const auto& [victim, name] : names.names) {
            // The added space keeps "Bob" from matching a message about "Bobby". If no obituary
            // fits the rest, the shorter names are still tried.
            if (!starts_with(text, name + " ")) continue;
            std::string_view rest = std::string_view(text).substr(name.size() + 1);
            for (const Obituary& o : obituaries) {
                int attacker = 0;
                std::string_view attacker_name;
                if (!o.suffix) {
                    if (rest != std::string(o.text) + ".\n") continue;
                } else {
                    std::string head = std::string(o.text) + " ", tail = std::string(o.suffix) + "\n";
                    // The last test rejects a head and tail that share characters. For "has been
                    // telefragged by !" and its newline, both claim the space before the
                    // exclamation mark: 26 characters against 24 + 3, and the length computed
                    // below would wrap.
                    if (!starts_with(rest, head) || !ends_with(rest, tail) || rest.size() < head.size() + tail.size())
                        continue;
                    // What lies between head and tail is the name. For "Ann was popped by Bob's
                    // grenade" the rest has 28 characters with its newline, the head 14 and the
                    // tail 11, which leaves the three of "Bob".
                    attacker_name = rest.substr(head.size(), rest.size() - head.size() - tail.size());
                    attacker = names.find(attacker_name);
                    // An attacker who is not a known client makes the row fail, so an ordinary
                    // message that happens to contain the words is not taken for a kill.
                    if (!attacker) continue;
                }
                // The module keeps no status bar for bots, so their frags
                // are counted here from the obituaries.
                if (attacker && attacker != victim)
                    tally(attacker, team_of(s, attacker) != "" && team_of(s, attacker) == team_of(s, victim) ? -1 : 1);
                else
                    tally(victim, -1);
                // For a death without an attacker, the attacker is 0 and the name empty; the
                // members are still written, so kill lines have the same shape.
                Line l(line_, "kill", frame);
                l.integer("victim", victim);
                l.str("victim_name", name);
                l.integer("attacker", attacker);
                l.str("attacker_name", attacker_name);
                l.str("means", o.means);
                l.vec("p", position(victim));
                // Drops the newline, which both kinds of match have already required at the end.
                l.str("text", std::string_view(text).substr(0, text.size() - 1));
                l.end();
                return;
            }
        }
        for (const FlagText& f : flag_texts) {
            int player = 0;
            std::string_view rest = text;
            std::string_view player_name;
            if (f.player) {
                // The name and the words after it are tested together, so a client whose name
                // merely begins the message is passed over.
                for (const auto& [n, name] : names.names) {
                    if (starts_with(text, name + " " + f.before)) {
                        player = n;
                        player_name = std::string_view(text).substr(0, name.size());
                        rest = std::string_view(text).substr(name.size() + 1);
                        break;
                    }
                }
                if (!player) continue;
            }
            if (!starts_with(rest, f.before) || !ends_with(rest, f.after)) continue;
            // For "got the RED flag!" with its newline, 18 characters less 8 and 7 leave "RED". If
            // the two parts shared a space the length would wrap, substr would return the
            // remaining text, and the team test below would reject it.
            std::string_view team = rest.substr(std::strlen(f.before), rest.size() - std::strlen(f.before) - std::strlen(f.after));
            if (team != "RED" && team != "BLUE") continue;
            Line l(line_, "flag", frame);
            l.str("action", f.action);
            l.str("team", team == "RED" ? "red" : "blue");
            l.integer("player", player);
            l.str("player_name", player_name);
            // A flag that returned by itself has no player, so its line has player 0, an empty
            // name and no position.
            if (player) l.vec("p", position(player));
            l.end();
            return;
        }
    };

    for (const Event& event : s.events()) {
        if (const auto* e = std::get_if<ConsolePrintEvent>(&event)) {
            // The raw text is recorded and its line closed before console_meaning() runs, because
            // that may start a line of its own in the same buffer. A derived line therefore
            // directly follows its source.
            Line l(line_, "console", e->frame);
            l.str("text", e->text);
            l.end();
            console_meaning(e->frame, e->text);
        } else if (const auto* e = std::get_if<ClientPrintEvent>(&event)) {
            Line l(line_, "print", e->frame);
            l.integer("to", e->client);
            l.integer("level", e->level);
            l.str("text", e->text);
            l.end();
        } else if (const auto* e = std::get_if<CenterPrintEvent>(&event)) {
            Line l(line_, "centerprint", e->frame);
            l.integer("to", e->client);
            l.str("text", e->text);
            l.end();
        } else if (const auto* e = std::get_if<SoundEvent>(&event)) {
            Line l(line_, "sound", e->frame);
            l.integer("e", e->entity);
            l.integer("ch", e->channel);
            l.str("name", e->sound);
            l.vec("p", e->origin);
            l.end();
            // Taking an item sounds on the item channel of the player who
            // took it, and the status bar names the item.
            bool pickup_sound = e->sound.find("pkup") != std::string::npos || ends_with(e->sound, "_health.wav");
            // Sounds can come from entities that are not clients, so the pointer is tested before
            // a pickup is written.
            PlayerState* ps = s.player_state(e->entity);
            if (e->channel == channel_item && pickup_sound && ps) {
                Line p(line_, "pickup", e->frame);
                p.integer("player", e->entity);
                p.str("player_name", s.client_name(e->entity));
                int slot = ps->stats[8];  // an item name's config string, or 0
                // Only an index within the item names is looked up. Anything else, including 0,
                // gives an empty item, and the pickup is still recorded.
                p.str("item", slot >= slot_item_names && slot < slot_player_skins ? s.configstring(slot) : "");
                p.vec("p", e->origin);
                p.end();
            }
        } else if (const auto* e = std::get_if<TempEffectEvent>(&event)) {
            Line l(line_, "effect", e->frame);
            l.integer("code", e->code);
            l.str("name", temp_effect_name(e->code));
            l.vec("p", e->pos);
            l.vec("p2", e->pos2);
            l.vec("dir", e->dir);
            l.end();
        } else if (const auto* e = std::get_if<MuzzleFlashEvent>(&event)) {
            Line l(line_, "flash", e->frame);
            l.integer("e", e->entity);
            l.integer("flash", e->flash);
            l.end();
        } else if (const auto* e = std::get_if<ConfigStringEvent>(&event)) {
            Line l(line_, "configstring", e->frame);
            l.integer("slot", e->slot);
            l.str("text", e->text);
            l.end();
        } else if (const auto* e = std::get_if<ErrorEvent>(&event)) {
            Line l(line_, "error", e->frame);
            l.str("text", e->text);
            l.end();
        } else if (const auto* e = std::get_if<HostWarningEvent>(&event)) {
            Line l(line_, "warning", e->frame);
            l.str("text", e->text);
            l.end();
        }
        // Limits the buffer during a long batch. This is a point between whole lines, since each
        // branch has ended what it began.
        if (line_.size() > 65536) emit();
    }
    emit();
    // Must follow the loop, which reads the events in place. Clearing them is what keeps the next
    // call from recording them again.
    s.clear_events();
}

void Recorder::write_frame(Server& s) {
    // Only opens and closes the object; the nested arrays between are appended straight to line_,
    // the buffer that Line refers to. It relies on write_events() having emptied that buffer.
    Line l(line_, "frame", s.frames_run());
    line_ += ",\"players\":[";
    bool first = true;
    for (int n = 1; n <= s.max_clients(); ++n) {
        EdictShared* e = s.edict(n);
        PlayerState* ps = s.player_state(n);
        if (!e || !e->inuse || !ps) continue;
        std::string skin = s.configstring(slot_player_skins + n - 1);
        if (skin.empty()) continue;
        if (!first) line_ += ',';
        first = false;
        line_ += "{\"n\":";
        put_int(line_, n);
        line_ += ",\"name\":";
        put_string(line_, skin.substr(0, skin.find('\\')));
        line_ += ",\"team\":";
        put_string(line_, team_of(s, n));
        // Bots have no status bar: their health and armor are not to be
        // seen, and their frags are counted from the obituaries.
        const bool human = s.is_human(n);
        // Health counts only for humans, because a bot's value would be no evidence of death. The
        // state below is chosen in order: a spectator stays a spectator even at zero health, and
        // dead takes precedence over frozen.
        const bool dead = ps->pm_type == move_dead || ps->pm_type == move_gibbed || (human && ps->stats[1] <= 0);
        line_ += ",\"state\":";
        // Frozen: held in place, as everyone is at the intermission.
        put_string(line_, ps->pm_type == move_spectator ? "spectator"
                          : dead                       ? "dead"
                          : ps->pm_type == move_frozen ? "frozen"
                                                       : "alive");
        line_ += ",\"bot\":";
        line_ += human ? "false" : "true";
        line_ += ",\"p\":";
        put_vec(line_, e->origin);
        line_ += ",\"a\":";
        put_vec(line_, ps->viewangles);
        line_ += ",\"health\":";
        if (human)
            put_int(line_, ps->stats[1]);
        else
            line_ += "null";
        line_ += ",\"armor\":";
        if (human)
            put_int(line_, ps->stats[5]);
        else
            line_ += "null";
        line_ += ",\"weapon\":";
        put_string(line_, weapon_of(s, *ps));
        line_ += ",\"frags\":";
        if (human) {
            put_int(line_, ps->stats[14]);
        } else {
            // A tally left by a former holder of the slot no longer matches the name and is shown
            // as 0. Looking it up with find avoids creating an entry for a bot that has not
            // scored.
            auto t = tallies_.find(n);
            put_int(line_, t != tallies_.end() && t->second.name == s.client_name(n) ? t->second.frags : 0);
        }
        line_ += '}';
    }
    line_ += "],\"proj\":[";
    first = true;
    // Projectiles: solid boxes with a model, owned by a player.
    for (int n = s.max_clients() + 1; n < s.num_edicts(); ++n) {
        EdictShared* e = s.edict(n);
        if (!e || !e->inuse || e->client || !e->owner || e->solid != 2 || e->modelindex <= 0) continue;
        int owner = s.impl().entity_number(e->owner);
        // The owner has to be in a client slot, numbered from 1 to max_clients; anything owned by
        // another entity is left out.
        if (owner < 1 || owner > s.max_clients()) continue;
        std::string model = s.model_name(e->modelindex);
        if (model.empty() || model[0] == '*') continue;
        if (!first) line_ += ',';
        first = false;
        line_ += "{\"e\":";
        put_int(line_, n);
        line_ += ",\"kind\":";
        put_string(line_, model_kind(model));
        line_ += ",\"o\":";
        put_int(line_, owner);
        line_ += ",\"p\":";
        put_vec(line_, e->origin);
        line_ += '}';
    }
    line_ += "]";
    l.end();
    emit();
    // Counts frame lines only, not the header, events or level changes.
    ++frames_;
}

void Recorder::after_frame(Server& s) {
    if (!file_) return;
    if (!header_) {
        write_header(s);
    } else if (s.map_name() != map_) {
        // Frags counted on the old map are dropped before the new batch is read, and the level
        // line comes ahead of that batch.
        map_ = s.map_name();
        tallies_.clear();
        Line l(line_, "level", s.frames_run());
        l.str("map", map_);
        l.end();
        emit();
    }
    // Events go first because they update the tallies that write_frame() prints: a bot's kill is
    // already in the frag count of the same frame.
    write_events(s);
    write_frame(s);
}

bool Recorder::finish(Server& s, std::string& error) {
    // Without an open file there is nothing to do, so a second call succeeds as well.
    if (!file_) return true;
    if (!header_) write_header(s);
    // Whatever happened after the last frame (the shutdown's prints).
    write_events(s);
    // The error flag has to be read before fclose, after which the stream may not be touched.
    // fclose is checked separately because it writes out what is still buffered, and that can be
    // the first write to fail, for instance on a full disk.
    bool ok = !std::ferror(file_);
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    if (!ok) error = "could not write all of \"" + path_ + "\"";
    return ok;
}

}  // namespace host
