// The host console: tokenising lines as a console does, and the command set
// of dmhost. Every command is one row of the table below (name, usage, what
// it does, whether it needs a running level, and its routine); "help", the
// did-you-mean for typos and the reference docs all read the table.
#include <nlohmann/json.hpp>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/protocol.h"
#include "level_check.h"
#include "name_match.h"
#include "server_internal.h"

namespace host {

namespace {

using json = nlohmann::json;

// Splits a console line into words, finds the table row named by the first word and runs its
// routine. Server::execute builds a ConsoleLine around the server and the parsed words, refuses
// rows that need a level when none runs, and hands it to the routine. Routines print through the
// server's Impl, as text or as one JSON object per line, and return false on failure.
// Server::exec_file feeds a file's lines back into execute and stops at the first false, so that
// result decides whether a script goes on.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// CommandLine::arg returns a reference, so a missing word needs a string that outlives every
// caller.
const std::string no_argument;

// Whole-token numbers only: "12x" and "" are not numbers.
bool parse_long(const std::string& text, long& out) {
    // strtol stops at once on empty text and leaves end on the terminator, which the test below
    // could take for a complete number.
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number fail.
    errno = 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    // Anything left after the digits refuses the word, and out keeps its old value. Callers rely
    // on that: cmd_sv starts its count at 0 and still has 0 after a bad word.
    if (errno || !end || *end) return false;
    out = v;
    return true;
}

bool parse_float(const std::string& text, float& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    float v = strtof(text.c_str(), &end);
    // strtof reads "inf" and "nan" without an error, so they have to be refused here; "1e99" is
    // already caught through errno.
    if (errno || !end || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

std::string vec_text(const vec3& v) {
    char buffer[96];
    // One decimal is enough for display; snprintf cuts text that would not fit the buffer.
    snprintf(buffer, sizeof buffer, "(%.1f %.1f %.1f)", v.x, v.y, v.z);
    return buffer;
}

json vec_json(const vec3& v) { return json::array({v.x, v.y, v.z}); }

}  // namespace

void CommandLine::parse(const std::string& line) {
    // Both results are emptied first, so one CommandLine can parse line after line.
    argv.clear();
    args.clear();
    size_t at = 0, n = line.size();
    while (true) {
        while (at < n && is_blank(line[at])) ++at;
        if (at >= n) break;
        // With one word stored, the position is at the start of the second, so args is taken here
        // once. For say "a b" c the words are say, a b and c, while args is "a b" c with its
        // quotes. A line of one word leaves args empty.
        if (argv.size() == 1) {
            // The raw rest of the line, quotes kept.
            size_t end = n;
            while (end > at && is_blank(line[end - 1])) --end;
            args = line.substr(at, end - at);
        }
        std::string token;
        // A quote counts at the start of a word only: a"b c" gives the two words a"b and c". There
        // is no escape character, an unclosed quote runs to the end of the line, and a pair of
        // quotes with nothing between them is stored as an empty word.
        if (line[at] == '"') {
            ++at;
            while (at < n && line[at] != '"') token += line[at++];
            if (at < n) ++at;  // closing quote
        } else {
            while (at < n && !is_blank(line[at])) token += line[at++];
        }
        argv.push_back(std::move(token));
    }
}

const std::string& CommandLine::arg(int n) const {
    // An index outside the words gives empty text, so routines can read optional words without
    // checking the count first.
    return (n >= 0 && n < int(argv.size())) ? argv[size_t(n)] : no_argument;
}

std::string CommandLine::rest_after(const std::string& line, int words) {
    // Skips words by the same quoting rules as parse, and the two must stay in step, or a routine
    // would check one word and pass on another. With 2 words skipped, cmd 1 say "a b" gives say "a
    // b". If the line has fewer words, the result is empty.
    size_t at = 0, n = line.size();
    for (int w = 0; w < words; ++w) {
        while (at < n && is_blank(line[at])) ++at;
        if (at < n && line[at] == '"') {
            ++at;
            while (at < n && line[at] != '"') ++at;
            if (at < n) ++at;
        } else {
            while (at < n && !is_blank(line[at])) ++at;
        }
    }
    while (at < n && is_blank(line[at])) ++at;
    size_t end = n;
    while (end > at && is_blank(line[end - 1])) --end;
    return line.substr(at, end - at);
}

// ---- the command table ----

// A console line being run: what every command routine is given.
struct ConsoleLine {
    // These references point at objects of the execute call that made this one, so a ConsoleLine
    // must not be kept after that call returns.
    Server& server;
    Server::Impl& impl;
    const CommandLine& cl;
    const std::string& line;

    const std::string& arg(int n) const { return cl.arg(n); }
    int argc() const { return cl.argc(); }
    bool json() const { return server.options_.json; }
    bool usage() const;
    // One object on one line, so a reader can parse the output line by line.
    void emit(const nlohmann::json& object) const { impl.out(object.dump() + "\n"); }
    // A client by number or name; 0 with a message naming the command.
    int client(const std::string& key) const {
        // Client slots start at 1, which leaves 0 free to mean none. Callers use that in "n &&
        // ...", so nothing further runs after the message printed here.
        int n = server.find_client(key);
        if (!n) impl.errf("%s: no client \"%s\"\n", arg(0).c_str(), key.c_str());
        return n;
    }
    // Hands out the server's own flag: cmd_quit sets it through this reference, and exec_file
    // reads it before its next line.
    bool& quit() const { return server.quit_requested_; }
    long& map_failures() const { return server.map_failures_; }
    bool quiet() const { return server.options_.quiet; }
    const ServerOptions& options() const { return server.options_; }
    // Null until execute has matched a row; usage() then takes its text from it.
    const ConsoleCommand* command = nullptr;
};

namespace {

// The closest name within two edits (and closer than the word is long), or "".
std::string closest(const std::string& word, const std::vector<std::string>& names) {
    std::string best;
    // Starting at 3 admits distances of 0 to 2, and the strict comparison keeps the earlier name
    // on a tie.
    size_t best_distance = 3;
    for (const std::string& name : names) {
        size_t d = edit_distance(word, name);
        // The second limit stops short words from matching almost anything: a word of one or two
        // letters may differ by one edit, a longer one by two. So "stats" finds "status", one
        // letter away.
        if (d < best_distance && d < std::max<size_t>(word.size(), 2)) {
            best = name;
            best_distance = d;
        }
    }
    return best;
}

std::string flag_letters(int flags) {
    // Every flag has a fixed column, with a dash when it is off, so lists line up: a saved
    // server-info setting reads A-S--.
    std::string letters;
    letters += (flags & setting_saved) ? 'A' : '-';
    letters += (flags & setting_user_info) ? 'U' : '-';
    letters += (flags & setting_server_info) ? 'S' : '-';
    letters += (flags & setting_read_only) ? 'R' : '-';
    letters += (flags & setting_latched) ? 'L' : '-';
    return letters;
}

std::vector<const ConsoleVar*> sorted_cvars(const Server::Impl& impl) {
    std::vector<const ConsoleVar*> list;
    // The list borrows the records that impl.cvars owns, so it is for use at once and not for
    // keeping.
    for (const auto& record : impl.cvars) list.push_back(record.get());
    std::sort(list.begin(), list.end(), [](const ConsoleVar* a, const ConsoleVar* b) {
        // Compares bytes, so capital letters sort before small ones.
        return strcmp(a->name, b->name) < 0;
    });
    return list;
}

int bot_count(const Server& s) {
    int bots = 0;
    // Clients take entity slots 1 to max_clients. A slot in use that is not a person's counts as a
    // bot.
    for (int n = 1; n <= s.max_clients(); ++n) {
        EdictShared* e = s.edict(n);
        if (e && e->inuse && !s.is_human(n)) ++bots;
    }
    return bots;
}

// ---- routines ----

bool cmd_help(ConsoleLine& c);

bool cmd_set(ConsoleLine& c) {
    // Two words show a setting and three change it. A value with blanks therefore has to be
    // quoted, or the extra words end in the usage message.
    if (c.argc() == 2) {
        ConsoleVar* v = c.server.find_cvar(c.arg(1));
        if (!v) {
            std::vector<std::string> names;
            for (const auto& record : c.impl.cvars) names.push_back(record->name);
            std::string near = closest(c.arg(1), names);
            c.impl.errf("set: no setting \"%s\"%s%s%s\n", c.arg(1).c_str(), near.empty() ? "" : "; did you mean \"",
                        near.c_str(), near.empty() ? "" : "\"?");
            return false;
        }
        if (c.json()) {
            nlohmann::json j{{"setting", v->name}, {"value", v->string}, {"flags", flag_letters(v->flags)}};
            // latched_string is null unless a value is waiting for the next level, so the field is
            // left out when nothing is pending.
            if (v->latched_string) j["next_level"] = v->latched_string;
            c.emit(j);
        } else {
            c.impl.outf("\"%s\" is \"%s\" %s%s%s%s\n", v->name, v->string, flag_letters(v->flags).c_str(),
                        v->latched_string ? " (next level: \"" : "", v->latched_string ? v->latched_string : "",
                        v->latched_string ? "\")" : "");
        }
        return true;
    }
    if (c.argc() != 3) return c.usage();
    const std::string& name = c.arg(1);
    // Before the module is loaded its settings need not exist yet, so an unknown name is accepted
    // without a message. Afterwards a name close to an existing one is refused: with a setting
    // "ctf" present, "ctf2" is one edit away. A name close to none gets a warning and is still
    // set.
    if (!c.server.find_cvar(name) && c.server.module_loaded()) {
        // Once the game has made its settings, a new name is most likely a typo.
        std::vector<std::string> names;
        for (const auto& record : c.impl.cvars) names.push_back(record->name);
        std::string near = closest(name, names);
        if (!near.empty()) {
            c.impl.errf("set: no setting \"%s\"; did you mean \"%s\"? (not set)\n", name.c_str(), near.c_str());
            return false;
        }
        c.impl.errf("set: \"%s\" is a new setting the game does not use\n", name.c_str());
    }
    return c.server.set_cvar(name, c.arg(2));
}

bool cmd_cvarlist(ConsoleLine& c) {
    if (c.argc() > 2) return c.usage();
    const std::string& prefix = c.arg(1);
    int shown = 0;
    for (const ConsoleVar* v : sorted_cvars(c.impl)) {
        // A missing prefix has length 0, and comparing no characters counts as equal, so every
        // setting is listed. Letter case is ignored.
        if (strncasecmp(v->name, prefix.c_str(), prefix.size()) != 0) continue;
        ++shown;
        if (c.json()) {
            nlohmann::json j{{"setting", v->name}, {"value", v->string}, {"flags", flag_letters(v->flags)}};
            if (v->latched_string) j["next_level"] = v->latched_string;
            c.emit(j);
        } else {
            c.impl.outf("%s %-24s \"%s\"%s%s%s\n", flag_letters(v->flags).c_str(), v->name, v->string,
                        v->latched_string ? " next level \"" : "", v->latched_string ? v->latched_string : "",
                        v->latched_string ? "\"" : "");
        }
    }
    // The summary is plain text and would break a stream of JSON lines, so it is left out there.
    if (!c.json()) c.impl.outf("%d settings (flags: A archive, U user info, S server info, R read-only, L latched)\n", shown);
    return true;
}

bool cmd_serverinfo(ConsoleLine& c) {
    if (c.argc() != 1) return c.usage();
    nlohmann::json j = nlohmann::json::object();
    for (const ConsoleVar* v : sorted_cvars(c.impl)) {
        if (!(v->flags & setting_server_info)) continue;
        if (c.json())
            j[v->name] = v->string;
        else
            c.impl.outf("%-24s %s\n", v->name, v->string);
    }
    // Unlike cvarlist, this gathers all the settings into one object, and emits it even when it is
    // empty.
    if (c.json()) c.emit({{"serverinfo", j}});
    return true;
}

bool cmd_map(ConsoleLine& c) {
    if (c.argc() != 2) return c.usage();
    if (c.server.load_map(c.arg(1))) return true;
    // Counted on the server as well as returned, so a failed load can still be seen after later
    // commands have succeeded. A usage mistake is not counted.
    ++c.map_failures();
    return false;
}

bool cmd_maps(ConsoleLine& c) {
    if (c.argc() != 1) return c.usage();
    std::vector<std::string> names = c.server.map_names();
    if (c.json()) {
        c.emit({{"maps", names}});
    } else {
        for (const std::string& name : names) c.impl.outf("%s\n", name.c_str());
    }
    return true;
}

// Server commands the module runs; those that end or change the level need one.
bool cmd_sv(ConsoleLine& c) {
    if (c.argc() < 2) return c.usage();
    std::string word = c.arg(1);
    // The cast matters: tolower is undefined for negative values, which a plain char can hold. The
    // lowered word serves the tests here; the module gets the line as it was typed.
    for (char& ch : word) ch = char(tolower(static_cast<unsigned char>(ch)));
    // "ml" with 1 or 2 is held to the same rule as the commands that change the level, while "ml"
    // alone or with another word may run without one.
    bool level_changing = word == "addbots" || word == "killbot" || word == "nextmap" ||
                          (word == "ml" && (c.arg(2) == "1" || c.arg(2) == "2"));
    if (level_changing && !c.server.level_running()) {
        c.impl.errf("sv %s: no level is running (load one with \"map NAME\")\n", word.c_str());
        return false;
    }
    // The result of server_command does not tell whether a bot came or went, so the bots are
    // counted before and after.
    int bots_before = bot_count(c.server);
    bool ok = c.server.server_command(CommandLine::rest_after(c.line, 1));
    if (!ok) return false;
    int bots_after = bot_count(c.server);
    // An equal count means that nobody joined, for example 3 before and 3 after.
    if (word == "addbots" && bots_after <= bots_before) {
        long count = 0;
        // Picks the likelier reason. "sv addbots x" and "sv addbots 0" blame the count; "sv
        // addbots 4" with no bot gained gets the plain message.
        if (!parse_long(c.arg(2), count) || count <= 0)
            c.impl.errf("sv addbots: no bot added: the count \"%s\" is not a number above 0\n", c.arg(2).c_str());
        else
            c.impl.errf("sv addbots: no bot added\n");
        return false;
    }
    if (word == "killbot" && bots_after >= bots_before) {
        c.impl.errf("sv killbot: no bot named \"%s\"\n", c.arg(2).c_str());
        return false;
    }
    return true;
}

bool cmd_connect(ConsoleLine& c) {
    if (c.argc() < 2 || c.argc() > 3) return c.usage();
    // connect returns the slot, with 0 for a refusal. Without a third word the userinfo passed is
    // empty.
    return c.server.connect(c.arg(1), c.arg(2)) != 0;
}

bool cmd_disconnect(ConsoleLine& c) {
    if (c.argc() != 2) return c.usage();
    int n = c.client(c.arg(1));
    return n && c.server.disconnect(n);
}

// People are disconnected; a bot is removed as "sv killbot" removes it, which
// takes every bot of that name, so a shared name is refused.
bool cmd_kick(ConsoleLine& c) {
    if (c.argc() != 2) return c.usage();
    int n = c.client(c.arg(1));
    if (!n) return false;
    if (c.server.is_human(n)) return c.server.disconnect(n);
    EdictShared* e = c.server.edict(n);
    // A slot number can name a place that nobody occupies, and killbot needs the name of a bot in
    // the game.
    if (!e || !e->inuse) {
        c.impl.errf("kick: client %d is not in the game\n", n);
        return false;
    }
    std::string name = c.server.client_name(n);
    for (int other = 1; other <= c.server.max_clients(); ++other) {
        EdictShared* o = c.server.edict(other);
        // Names are compared without letter case, so with bots "Ace" and "ACE" kicking either one
        // is refused. A person who shares the name does not count.
        if (other != n && o && o->inuse && !c.server.is_human(other) &&
            strcasecmp(c.server.client_name(other).c_str(), name.c_str()) == 0) {
            c.impl.errf("kick: more than one bot is named \"%s\"; \"sv killbot %s\" removes them all\n",
                        name.c_str(), name.c_str());
            return false;
        }
    }
    // The name is joined to the command without quotes, so a blank would split it and a quote
    // would change how it is read.
    if (name.find_first_of(" \t\"") != std::string::npos) {
        c.impl.errf("kick: the bot name \"%s\" cannot be passed to killbot\n", name.c_str());
        return false;
    }
    return c.server.server_command("killbot " + name);
}

bool cmd_cmd(ConsoleLine& c) {
    if (c.argc() < 3) return c.usage();
    int n = c.client(c.arg(1));
    // Takes the text from the raw line, not from the parsed words, so the quotes and inner blanks
    // a player typed are kept.
    return n && c.server.client_command(n, CommandLine::rest_after(c.line, 2));
}

bool cmd_userinfo(ConsoleLine& c) {
    // The userinfo has to be a single word, so one that contains blanks must be quoted.
    if (c.argc() != 3) return c.usage();
    int n = c.client(c.arg(1));
    return n && c.server.set_userinfo(n, c.arg(2));
}

// "console: TEXT" to every player in the game, as a chat line.
bool cmd_say(ConsoleLine& c) {
    if (c.argc() < 2) return c.usage();
    std::string text = "console: " + CommandLine::rest_after(c.line, 1) + "\n";
    c.impl.out(text);
    c.impl.console_print_seen(text);
    for (int n = 1; n <= c.server.max_clients(); ++n) {
        EdictShared* e = c.server.edict(n);
        // Bots and empty slots get no copy of the line.
        if (!e || !e->inuse || !c.server.is_human(n)) continue;
        // The event is built only while recording. It takes a copy of the text, so moving the
        // event away leaves the text whole for client_output and for the next player.
        if (c.impl.recording()) {
            ClientPrintEvent ev;
            ev.client = n;
            ev.level = print_chat;
            ev.text = text;
            ev.broadcast = true;
            c.impl.record(std::move(ev));
        }
        c.impl.client_output(n, "", text);
    }
    return true;
}

bool cmd_move(ConsoleLine& c) {
    // Counting "move" itself, 5 words give the three speeds, 6 add the buttons and 8 add both
    // angles. Seven would be a pitch without a yaw, so it is refused.
    if (c.argc() != 5 && c.argc() != 6 && c.argc() != 8) return c.usage();
    long moves[4] = {0, 0, 0, 0};
    // Stops at the last word given and leaves the rest at 0: "move 1 400 0 0" reads three numbers
    // and holds no button.
    for (int i = 0; i < 4 && 2 + i < c.argc(); ++i) {
        if (!parse_long(c.arg(2 + i), moves[i])) {
            c.impl.errf("move: bad number \"%s\"\n", c.arg(2 + i).c_str());
            return false;
        }
    }
    float angles[2] = {0, 0};
    // The angles are words 6 and 7, so this loop does nothing in the shorter forms.
    for (int i = 0; i < 2 && 6 + i < c.argc(); ++i) {
        if (!parse_float(c.arg(6 + i), angles[i])) {
            c.impl.errf("move: bad number \"%s\"\n", c.arg(6 + i).c_str());
            return false;
        }
    }
    // Checked before the conversion to int: 255 passes and 256 is refused, so the buttons fit in
    // one byte.
    if (moves[3] < 0 || moves[3] > 255) {
        c.impl.errf("move: bad buttons \"%s\"\n", c.arg(5).c_str());
        return false;
    }
    int n = c.client(c.arg(1));
    return n && c.server.set_move(n, make_move(int(moves[0]), int(moves[1]), int(moves[2]), int(moves[3]),
                                               angles[0], angles[1]));
}

bool cmd_wait(ConsoleLine& c) {
    long frames = 1;
    if (c.argc() > 2) return c.usage();
    // Zero is allowed and asks for no frames.
    if (c.argc() == 2 && (!parse_long(c.arg(1), frames) || frames < 0)) {
        c.impl.errf("wait: bad number \"%s\"\n", c.arg(1).c_str());
        return false;
    }
    // The result is not passed on, so "wait" succeeds even when the level stops early. In a
    // script, exec_file checks for a module error before the next line.
    c.server.run_frames(frames);
    return true;
}

bool cmd_status(ConsoleLine& c) {
    if (c.argc() != 1) return c.usage();
    Server& s = c.server;
    std::vector<ClientStatus> clients = s.client_statuses();
    bool ctf = s.cvar_value("ctf") != 0;
    // Index 0 is RED and 1 is BLUE, in both forms of the output.
    std::array<int, 2> caps = s.captures();
    if (c.json()) {
        nlohmann::json list = nlohmann::json::array();
        for (const ClientStatus& cs : clients)
            list.push_back({{"client", cs.number}, {"name", cs.name}, {"bot", cs.bot}, {"frags", cs.frags},
                            {"health", cs.health}, {"seconds", cs.seconds}, {"team", cs.team},
                            {"origin", vec_json(cs.origin)}});
        // nlohmann::json reads a braced list of pairs as an object when the first item of every
        // pair is a string, so the shape of the braces decides the shape of the output.
        nlohmann::json j{{"status", {{"map", s.map_name()}, {"frame", s.frames_run()},
                                     {"level_time", s.level_time()}, {"clients", list}}}};
        if (ctf) j["status"]["captures"] = {{"RED", caps[0]}, {"BLUE", caps[1]}};
        c.emit(j);
        return true;
    }
    // With no map loaded the name is empty and "(none)" is printed, as "status" does not need a
    // level.
    c.impl.outf("map %s, frame %ld\n", s.map_name().empty() ? "(none)" : s.map_name().c_str(), s.frames_run());
    for (const ClientStatus& cs : clients) {
        // Seconds are cut to whole ones and then split: 125.7 prints as 2:05.
        c.impl.outf("%3d %-15s frags %d health %d time %d:%02d%s%s origin %s%s\n", cs.number, cs.name.c_str(),
                    cs.frags, cs.health, int(cs.seconds) / 60, int(cs.seconds) % 60, cs.team.empty() ? "" : " team ",
                    cs.team.c_str(), vec_text(cs.origin).c_str(), cs.bot ? " (bot)" : "");
    }
    if (ctf) c.impl.outf("captures RED %d BLUE %d\n", caps[0], caps[1]);
    return true;
}

bool dump_entities(ConsoleLine& c) {
    Server& s = c.server;
    for (int n = 0; n < s.num_edicts(); ++n) {
        EdictShared* e = s.edict(n);
        // Unused slots are left out, so the numbers shown may have gaps; each is still the true
        // slot index.
        if (!e->inuse) continue;
        std::string model = s.model_name(e->modelindex);
        if (c.json()) {
            c.emit({{"entity", n}, {"model", e->modelindex}, {"model_name", model}, {"origin", vec_json(e->origin)},
                    {"angles", vec_json(e->angles)}, {"solid", e->solid}, {"svflags", e->svflags},
                    {"effects", e->effects}, {"frame", e->frame}, {"skin", e->skinnum}, {"event", e->event}});
            continue;
        }
        // The model name and its quotes are left out together when it is empty, so the index
        // stands alone.
        c.impl.outf("%4d model %d%s%s%s origin %s angles %s solid %d svflags %d effects %u frame %d skin %d "
                    "event %d\n",
                    n, e->modelindex, model.empty() ? "" : " \"", model.c_str(), model.empty() ? "" : "\"",
                    vec_text(e->origin).c_str(), vec_text(e->angles).c_str(), e->solid, e->svflags, e->effects,
                    e->frame, e->skinnum, e->event);
    }
    return true;
}

bool dump_configstrings(ConsoleLine& c) {
    for (int slot = 0; slot < max_configstrings; ++slot) {
        const std::string& text = c.server.configstring(slot);
        // Empty slots are skipped in both forms; a slot that is not listed has no text.
        if (text.empty()) continue;
        if (c.json())
            c.emit({{"configstring", slot}, {"text", text}});
        else
            c.impl.outf("%4d %s\n", slot, text.c_str());
    }
    return true;
}

bool dump_client(ConsoleLine& c, int n) {
    PlayerState* ps = c.server.player_state(n);
    // The slot may have no player state to read, so this test has to come before either form of
    // output.
    if (!ps) {
        c.impl.errf("dump: client %d has no player state\n", n);
        return false;
    }
    if (c.json()) {
        // The pm_ values go out as stored, without conversion, so they need not be in the units of
        // the origin that "status" prints. The 32 stats are copied into ints so that they come out
        // as numbers.
        c.emit({{"client", n}, {"name", c.server.client_name(n)}, {"pm_type", ps->pm_type},
                {"pm_origin", {ps->pm_origin[0], ps->pm_origin[1], ps->pm_origin[2]}},
                {"pm_velocity", {ps->pm_velocity[0], ps->pm_velocity[1], ps->pm_velocity[2]}},
                {"pm_flags", ps->pm_flags}, {"pm_time", ps->pm_time}, {"gravity", ps->pm_gravity},
                {"viewangles", vec_json(ps->viewangles)}, {"viewoffset", vec_json(ps->viewoffset)},
                {"gunindex", ps->gunindex}, {"gunframe", ps->gunframe}, {"fov", ps->fov}, {"rdflags", ps->rdflags},
                {"blend", {ps->blend[0], ps->blend[1], ps->blend[2], ps->blend[3]}},
                {"stats", std::vector<int>(ps->stats, ps->stats + 32)}});
        return true;
    }
    c.impl.outf("client %d %s\n", n, c.server.client_name(n).c_str());
    c.impl.outf("  pm_type %d origin (%d %d %d) velocity (%d %d %d) pm_flags %d pm_time %d gravity %d\n",
                ps->pm_type, ps->pm_origin[0], ps->pm_origin[1], ps->pm_origin[2], ps->pm_velocity[0],
                ps->pm_velocity[1], ps->pm_velocity[2], ps->pm_flags, ps->pm_time, ps->pm_gravity);
    c.impl.outf("  viewangles %s viewoffset %s gunindex %d gunframe %d fov %.1f rdflags %d\n",
                vec_text(ps->viewangles).c_str(), vec_text(ps->viewoffset).c_str(), ps->gunindex, ps->gunframe,
                ps->fov, ps->rdflags);
    c.impl.outf("  blend (%.2f %.2f %.2f %.2f)\n", ps->blend[0], ps->blend[1], ps->blend[2], ps->blend[3]);
    std::string stats = "  stats";
    for (int i = 0; i < 32; ++i) stats += " " + std::to_string(ps->stats[i]);
    c.impl.outf("%s\n", stats.c_str());
    return true;
}

bool dump_layout(ConsoleLine& c, int n, bool raw) {
    const std::string& layout = c.server.last_layout(n);
    // Raw gives the layout text as last sent, for checking the program itself; otherwise
    // render_layout turns it into the rows a player would see.
    if (raw) {
        if (c.json())
            c.emit({{"layout", n}, {"raw", layout}});
        else
            c.impl.outf("layout %d: %s\n", n, layout.c_str());
        return true;
    }
    std::vector<std::string> rows = render_layout(c.server, n, layout);
    if (c.json()) {
        c.emit({{"layout", n}, {"rows", rows}});
        return true;
    }
    // A layout without rows is reported as "(none)" and still counts as success.
    c.impl.outf("layout %d:%s\n", n, rows.empty() ? " (none)" : "");
    for (const std::string& row : rows) c.impl.outf("  %s\n", row.c_str());
    return true;
}

bool cmd_dump(ConsoleLine& c) {
    const std::string& what = c.arg(1);
    // Each form tests its own word count, so a known word with too many or too few arguments falls
    // through to the usage message at the end.
    if (what == "entities" && c.argc() == 2) return dump_entities(c);
    if (what == "configstrings" && c.argc() == 2) return dump_configstrings(c);
    if (what == "client" && c.argc() == 3) {
        int n = c.client(c.arg(2));
        return n && dump_client(c, n);
    }
    // A fourth word must be exactly "raw", which is why the count alone can pass for the flag
    // below.
    if (what == "layout" && (c.argc() == 3 || (c.argc() == 4 && c.arg(3) == "raw"))) {
        int n = c.client(c.arg(2));
        return n && dump_layout(c, n, c.argc() == 4);
    }
    return c.usage();
}

// The level check of a map (default: the one running); the game in this
// program is not disturbed (a linked-in module is not started again).
bool cmd_check(ConsoleLine& c) {
    // Without an argument there must be a current map to check; otherwise the usage message is all
    // that can be given.
    if (c.argc() > 2 || (c.argc() == 1 && c.server.map_name().empty())) return c.usage();
    std::string map = c.argc() == 2 ? c.arg(1) : c.server.map_name();
    // The last argument is true when no entry point was given, meaning that the module is not
    // linked into this program.
    LevelCheckReport report = check_level(c.options(), map, c.options().entry_point == nullptr);
    // The check may leave another server as the current one, so this puts back the one whose
    // console is running.
    current_server = &c.server;
    c.impl.out(report.text());
    // The report is printed as text even in JSON mode. Errors alone decide the result, so a script
    // stops at a level that has them.
    return report.errors() == 0;
}

bool cmd_exec(ConsoleLine& c) {
    if (c.argc() != 2) return c.usage();
    return c.server.exec_file(c.arg(1));
}

bool cmd_quit(ConsoleLine& c) {
    if (c.argc() != 1) return c.usage();
    // Sets the flag and no more: the caller has to look at it between lines, as exec_file does.
    c.quit() = true;
    return true;
}

}  // namespace

const std::vector<ConsoleCommand>& console_commands() {
    // Built on the first call and kept for the whole run, so the row pointer in a ConsoleLine
    // stays valid. The order here is the order "help" prints. A row marked false is run without a
    // level too, so its routine has to cope with that itself, as cmd_sv does.
    static const std::vector<ConsoleCommand> table = {
        {"help", "help [COMMAND]", "list the commands, or show one command's usage", false, cmd_help},
        {"set", "set NAME [VALUE]", "set a setting, or show its value and flags", false, cmd_set},
        {"cvarlist", "cvarlist [PREFIX]", "list the settings (those beginning with PREFIX) with their flags",
         false, cmd_cvarlist},
        {"serverinfo", "serverinfo", "list the server-info settings", false, cmd_serverinfo},
        {"map", "map NAME", "load the map NAME (NAME.lvl, any letter case when only one map matches)", false,
         cmd_map},
        {"gamemap", "gamemap NAME", "load the map NAME (the game's own level changes)", false, cmd_map},
        {"maps", "maps", "list the maps there are", false, cmd_maps},
        {"sv", "sv COMMAND [ARGS...]", "server command of the game: addbots, killbot, nextmap, ml, test", false,
         cmd_sv},
        {"connect", "connect NAME [USERINFO]", "connect a player", true, cmd_connect},
        {"disconnect", "disconnect CLIENT", "disconnect a player", false, cmd_disconnect},
        {"kick", "kick CLIENT", "remove a player or a bot", true, cmd_kick},
        {"cmd", "cmd CLIENT TEXT...", "a command typed by a player", true, cmd_cmd},
        {"userinfo", "userinfo CLIENT USERINFO", "change a player's userinfo", false, cmd_userinfo},
        {"say", "say TEXT", "print \"console: TEXT\" to every player", true, cmd_say},
        {"move", "move CLIENT FORWARD SIDE UP [BUTTONS [PITCH YAW]]", "the movement a player sends every frame",
         false, cmd_move},
        {"wait", "wait [FRAMES]", "run frames (default 1)", true, cmd_wait},
        {"status", "status", "the map and every client: frags, health, time, team", false, cmd_status},
        {"dump", "dump entities | dump configstrings | dump client CLIENT | dump layout CLIENT [raw]",
         "the entities, config strings, a player's state or the layout last sent to a player", false, cmd_dump},
        {"check", "check [MAP]", "check a level (a map name or a .lvl file; default: the one running)", false,
         cmd_check},
        {"exec", "exec FILE", "run the console lines of FILE", false, cmd_exec},
        {"quit", "quit", "stop", false, cmd_quit},
    };
    return table;
}

namespace {

bool cmd_help(ConsoleLine& c) {
    // Declared ahead of the table and defined after it, because the table holds this routine and
    // the routine reads the table.
    if (c.argc() > 2) return c.usage();
    const auto& table = console_commands();
    if (c.argc() == 2) {
        for (const ConsoleCommand& row : table) {
            if (c.arg(1) != row.name) continue;
            c.impl.outf("usage: %s\n  %s%s\n", row.usage, row.help, row.needs_level ? " (needs a level)" : "");
            return true;
        }
        c.impl.errf("help: no command \"%s\"\n", c.arg(1).c_str());
        return false;
    }
    // Usages are padded to 52 columns; a longer one, such as that of "dump", pushes its help text
    // to the right.
    for (const ConsoleCommand& row : table) c.impl.outf("%-52s %s\n", row.usage, row.help);
    c.impl.outf("CLIENT is a slot number or a name; \"#\", \";\" and \"//\" begin comment lines.\n");
    return true;
}

}  // namespace

bool ConsoleLine::usage() const {
    impl.errf("usage: %s\n", command ? command->usage : "");
    // The fixed false lets a routine print its usage and fail in one statement, "return
    // c.usage()".
    return false;
}

bool Server::execute(const std::string& line) {
    Impl& impl = *impl_;
    // Set before anything runs, since the last command may have gone to another server in this
    // program.
    current_server = this;
    CommandLine cl;
    cl.parse(line);
    // A blank line succeeds, so scripts may contain them.
    if (cl.argc() == 0) return true;
    const std::string& word = cl.arg(0);
    // The mark may be joined to the text, as in "#note". A first word that is an empty pair of
    // quotes is fine here: index 0 of an empty std::string reads as a null character, and the word
    // ends up as an unknown command.
    if (word[0] == '#' || word[0] == ';' || word.rfind("//", 0) == 0) return true;  // comment lines of scripts
    // Comes after the blank and comment tests, so such lines leave the collected texts alone.
    impl.console_texts_this_frame.clear();
    ConsoleLine c{*this, impl, cl, line};
    for (const ConsoleCommand& row : console_commands()) {
        // Command names must match exactly, letter case included; "MAP" is not "map".
        if (word != row.name) continue;
        // Has to be set before the routine runs, or usage() would print an empty usage.
        c.command = &row;
        if (row.needs_level && !level_running_) {
            impl.errf("%s: no level is running\n", row.name);
            return false;
        }
        return row.run(c);
    }
    std::vector<std::string> names;
    for (const ConsoleCommand& row : console_commands()) names.push_back(row.name);
    std::string near = closest(word, names);
    if (!near.empty())
        impl.errf("unknown command \"%s\"; did you mean \"%s\"?\n", word.c_str(), near.c_str());
    else
        impl.errf("unknown command \"%s\" (\"help\" lists the commands)\n", word.c_str());
    return false;
}

bool Server::exec_file(const std::string& name) {
    Impl& impl = *impl_;
    namespace fs = std::filesystem;
    fs::path path(name);
    // Relative names start from the launch directory, also for a file run by another file; they
    // are not relative to that file.
    if (path.is_relative()) path = fs::path(options_.launch_dir) / path;
    std::ifstream in(path);
    if (!in) {
        impl.errf("exec: cannot open %s\n", path.string().c_str());
        return false;
    }
    // A file that runs itself would otherwise never end. Eight files may be open inside each
    // other; the ninth is refused, and that failure then ends each of the outer ones in turn.
    if (impl.exec_depth >= 8) {
        impl.errf("exec: %s: files run each other too deeply\n", path.string().c_str());
        return false;
    }
    // Paired with the decrement after the loop. The loop leaves by break and not by return, or the
    // depth would stay raised and later files would be refused.
    ++impl.exec_depth;
    std::string text;
    bool ok = true;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        // Tested before each line, because the line before may have asked to quit or stopped the
        // level with a module error. Either one ends the file early with ok still true; an error
        // with the level still running does not.
        if (quit_requested_ || (error_happened() && !level_running_)) break;
        // The first failing line ends the file, since later lines may depend on it. The number in
        // the message counts from 1.
        if (!execute(text)) {
            impl.errf("exec: %s:%d failed: %s\n", path.string().c_str(), number, text.c_str());
            ok = false;
            break;
        }
    }
    --impl.exec_depth;
    return ok;
}

}  // namespace host
