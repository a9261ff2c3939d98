// The host console: tokenising lines as a console does, and the command set
// of dmhost (set, map, sv, connect, disconnect, cmd, userinfo, move, wait,
// status, dump, quit, plus "gamemap" for the module's queued level changes).
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/protocol.h"
#include "level_check.h"
#include "server_internal.h"

namespace host {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const std::string no_argument;

// Whole-token numbers only: "12x" and "" are not numbers.
bool parse_long(const std::string& text, long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (errno || !end || *end) return false;
    out = v;
    return true;
}

bool parse_float(const std::string& text, float& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    float v = strtof(text.c_str(), &end);
    if (errno || !end || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

std::string vec_text(const vec3& v) {
    char buffer[96];
    snprintf(buffer, sizeof buffer, "(%.1f %.1f %.1f)", v.x, v.y, v.z);
    return buffer;
}

}  // namespace

void CommandLine::parse(const std::string& line) {
    argv.clear();
    args.clear();
    size_t at = 0, n = line.size();
    while (true) {
        while (at < n && is_blank(line[at])) ++at;
        if (at >= n) break;
        if (argv.size() == 1) {
            // The raw rest of the line, quotes kept.
            size_t end = n;
            while (end > at && is_blank(line[end - 1])) --end;
            args = line.substr(at, end - at);
        }
        std::string token;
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
    return (n >= 0 && n < int(argv.size())) ? argv[size_t(n)] : no_argument;
}

std::string CommandLine::rest_after(const std::string& line, int words) {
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

bool Server::execute(const std::string& line) {
    Impl& impl = *impl_;
    current_server = this;
    CommandLine cl;
    cl.parse(line);
    if (cl.argc() == 0) return true;
    const std::string& word = cl.arg(0);
    if (word[0] == '#' || word.rfind("//", 0) == 0) return true;  // comment lines of scripts
    auto usage = [&](const char* text) {
        impl.outf("usage: %s\n", text);
        return false;
    };
    if (word == "check") {
        if (cl.argc() > 2 || (cl.argc() == 1 && map_name_.empty())) return usage("check [MAP]");
        std::string map = cl.argc() == 2 ? cl.arg(1) : map_name_;
        LevelCheckReport report = check_level(options_, map, options_.entry_point == nullptr);
        current_server = this;
        impl.out(report.text());
        return report.errors() == 0;
    }
    auto client_arg = [&](const char* command, const std::string& key) {
        int n = find_client(key);
        if (!n) impl.outf("%s: no client \"%s\"\n", command, key.c_str());
        return n;
    };

    if (word == "set") {
        if (cl.argc() != 3) return usage("set NAME VALUE");
        return set_cvar(cl.arg(1), cl.arg(2));
    }
    if (word == "map" || word == "gamemap") {
        if (cl.argc() != 2) return usage("map NAME");
        return load_map(cl.arg(1));
    }
    if (word == "sv") {
        if (cl.argc() < 2) return usage("sv COMMAND [ARGS...]");
        return server_command(CommandLine::rest_after(line, 1));
    }
    if (word == "connect") {
        if (cl.argc() < 2 || cl.argc() > 3) return usage("connect NAME [USERINFO]");
        return connect(cl.arg(1), cl.arg(2)) != 0;
    }
    if (word == "disconnect") {
        if (cl.argc() != 2) return usage("disconnect CLIENT");
        int n = client_arg("disconnect", cl.arg(1));
        return n && disconnect(n);
    }
    if (word == "cmd") {
        if (cl.argc() < 3) return usage("cmd CLIENT TEXT...");
        int n = client_arg("cmd", cl.arg(1));
        return n && client_command(n, CommandLine::rest_after(line, 2));
    }
    if (word == "userinfo") {
        if (cl.argc() != 3) return usage("userinfo CLIENT USERINFO");
        int n = client_arg("userinfo", cl.arg(1));
        return n && set_userinfo(n, cl.arg(2));
    }
    if (word == "move") {
        if (cl.argc() != 5 && cl.argc() != 6 && cl.argc() != 8)
            return usage("move CLIENT FORWARD SIDE UP [BUTTONS [PITCH YAW]]");
        long moves[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4 && 2 + i < cl.argc(); ++i) {
            if (!parse_long(cl.arg(2 + i), moves[i])) {
                impl.outf("move: bad number \"%s\"\n", cl.arg(2 + i).c_str());
                return false;
            }
        }
        float angles[2] = {0, 0};
        for (int i = 0; i < 2 && 6 + i < cl.argc(); ++i) {
            if (!parse_float(cl.arg(6 + i), angles[i])) {
                impl.outf("move: bad number \"%s\"\n", cl.arg(6 + i).c_str());
                return false;
            }
        }
        if (moves[3] < 0 || moves[3] > 255) {
            impl.outf("move: bad buttons \"%s\"\n", cl.arg(5).c_str());
            return false;
        }
        int n = client_arg("move", cl.arg(1));
        return n && set_move(n, make_move(int(moves[0]), int(moves[1]), int(moves[2]), int(moves[3]), angles[0],
                                          angles[1]));
    }
    if (word == "wait") {
        long frames = 1;
        if (cl.argc() > 2) return usage("wait [FRAMES]");
        if (cl.argc() == 2 && (!parse_long(cl.arg(1), frames) || frames < 0)) {
            impl.outf("wait: bad number \"%s\"\n", cl.arg(1).c_str());
            return false;
        }
        if (!level_running_) {
            impl.outf("wait: no level is running\n");
            return false;
        }
        run_frames(frames);
        return true;
    }
    if (word == "status") {
        if (cl.argc() != 1) return usage("status");
        impl.outf("map %s, frame %ld\n", map_name_.empty() ? "(none)" : map_name_.c_str(), frames_run_);
        for (int n = 1; n <= maxclients_; ++n) {
            EdictShared* e = edict(n);
            if (!e || (!e->inuse && !is_human(n))) continue;
            PlayerState* ps = player_state(n);
            impl.outf("%3d %-15s frags %d health %d origin %s%s\n", n, client_name(n).c_str(),
                      ps ? ps->stats[14] : 0, ps ? ps->stats[1] : 0, vec_text(e->origin).c_str(),
                      is_human(n) ? "" : " (bot)");
        }
        return true;
    }
    if (word == "dump") {
        const std::string& what = cl.arg(1);
        if (what == "entities" && cl.argc() == 2) {
            for (int n = 0; n < num_edicts(); ++n) {
                EdictShared* e = edict(n);
                if (!e->inuse) continue;
                std::string model = model_name(e->modelindex);
                impl.outf("%4d model %d%s%s%s origin %s angles %s solid %d svflags %d effects %u frame %d skin %d "
                          "event %d\n",
                          n, e->modelindex, model.empty() ? "" : " \"", model.c_str(), model.empty() ? "" : "\"",
                          vec_text(e->origin).c_str(), vec_text(e->angles).c_str(), e->solid, e->svflags, e->effects,
                          e->frame, e->skinnum, e->event);
            }
            return true;
        }
        if (what == "configstrings" && cl.argc() == 2) {
            for (int slot = 0; slot < max_configstrings; ++slot)
                if (!configstring(slot).empty()) impl.outf("%4d %s\n", slot, configstring(slot).c_str());
            return true;
        }
        if (what == "client" && cl.argc() == 3) {
            int n = client_arg("dump", cl.arg(2));
            if (!n) return false;
            PlayerState* ps = player_state(n);
            if (!ps) {
                impl.outf("dump: client %d has no player state\n", n);
                return false;
            }
            impl.outf("client %d %s\n", n, client_name(n).c_str());
            impl.outf("  pm_type %d origin (%d %d %d) velocity (%d %d %d) pm_flags %d pm_time %d gravity %d\n",
                      ps->pm_type, ps->pm_origin[0], ps->pm_origin[1], ps->pm_origin[2], ps->pm_velocity[0],
                      ps->pm_velocity[1], ps->pm_velocity[2], ps->pm_flags, ps->pm_time, ps->pm_gravity);
            impl.outf("  viewangles %s viewoffset %s gunindex %d gunframe %d fov %.1f rdflags %d\n",
                      vec_text(ps->viewangles).c_str(), vec_text(ps->viewoffset).c_str(), ps->gunindex,
                      ps->gunframe, ps->fov, ps->rdflags);
            impl.outf("  blend (%.2f %.2f %.2f %.2f)\n", ps->blend[0], ps->blend[1], ps->blend[2], ps->blend[3]);
            std::string stats = "  stats";
            for (int i = 0; i < 32; ++i) stats += " " + std::to_string(ps->stats[i]);
            impl.outf("%s\n", stats.c_str());
            return true;
        }
        if (what == "layout" && cl.argc() == 3) {
            int n = client_arg("dump", cl.arg(2));
            if (!n) return false;
            impl.outf("layout %d: %s\n", n, last_layout(n).c_str());
            return true;
        }
        return usage("dump entities | dump configstrings | dump client CLIENT | dump layout CLIENT");
    }
    if (word == "quit") {
        quit_requested_ = true;
        return true;
    }
    impl.outf("unknown command \"%s\"\n", word.c_str());
    return false;
}

}  // namespace host
