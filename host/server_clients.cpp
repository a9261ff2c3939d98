// Human clients: connect, disconnect, userinfo, typed commands, server
// commands, movement commands, and the console lines the module queues.
#include "server.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/protocol.h"
#include "server_internal.h"

namespace host {

namespace {

// Value of an info-string key ("\key\value\key\value"), "" when missing.
std::string info_value(const std::string& info, const std::string& key) {
    // Walks the string pair by pair: at sits on the key, key_end on the backslash after it and
    // value_end on the one after the value. With "\name\Bob\msg\1" and key "msg" the second round
    // returns "1". The first match wins, and a last key with no value ends the search with "".
    size_t at = 0;
    while (at < info.size()) {
        if (info[at] == '\\') ++at;
        size_t key_end = info.find('\\', at);
        if (key_end == std::string::npos) return "";
        size_t value_end = info.find('\\', key_end + 1);
        if (value_end == std::string::npos) value_end = info.size();
        if (info.compare(at, key_end - at, key) == 0) return info.substr(key_end + 1, value_end - key_end - 1);
        at = value_end;
    }
    return "";
}

// The info string with key set to value (replacing any earlier pair).
std::string info_with(const std::string& info, const std::string& key, const std::string& value) {
    // Copies every pair whose key differs and then appends the new pair, so the key occurs once
    // and comes last. A trailing key without a value is dropped.
    std::string out;
    size_t at = 0;
    while (at < info.size()) {
        if (info[at] == '\\') ++at;
        size_t key_end = info.find('\\', at);
        if (key_end == std::string::npos) break;
        size_t value_end = info.find('\\', key_end + 1);
        if (value_end == std::string::npos) value_end = info.size();
        if (info.compare(at, key_end - at, key) != 0) out += "\\" + info.substr(at, value_end - at);
        at = value_end;
    }
    return out + "\\" + key + "\\" + value;
}


}  // namespace

// ---- clients ----

int Server::find_client(const std::string& key) const {
    // Without a loaded module no slot can match. 0 means "not found" throughout, since client
    // numbers start at 1.
    if (key.empty() || !exports_) return 0;
    char* end = nullptr;
    long number = strtol(key.c_str(), &end, 10);
    // A key that is a number in full is taken only as a slot number, so a player named "12" cannot
    // be found by that name. Out of range gives 0.
    if (end && *end == 0) return (number >= 1 && number <= maxclients_) ? int(number) : 0;
    for (int n = 1; n <= maxclients_; ++n)
        if (impl_->humans[n].connected && strcasecmp(impl_->humans[n].name.c_str(), key.c_str()) == 0) return n;
    // The second pass also finds players the host did not connect itself: slots whose entity is in
    // use, matched by the name client_name() reads from the skin config string.
    for (int n = 1; n <= maxclients_; ++n) {
        EdictShared* e = edict(n);
        if (e && e->inuse && strcasecmp(client_name(n).c_str(), key.c_str()) == 0) return n;
    }
    return 0;
}

bool Server::is_human(int client) const {
    return client >= 1 && client <= maxclients_ && impl_->humans[client].connected;
}

// The skin config string comes first: text such as "Bob\male/grunt" yields "Bob". The name given
// at connect serves only while that string is empty, and "client N" is the last resort, so the
// result is never empty for a bad number.
std::string Server::client_name(int client) const {
    if (client >= 1 && client <= maxclients_) {
        const std::string& skin = configstring(slot_player_skins + client - 1);
        if (!skin.empty()) return skin.substr(0, skin.find('\\'));
        if (impl_->humans[client].connected) return impl_->humans[client].name;
    }
    return "client " + std::to_string(client);
}

std::string Server::userinfo(int client) const {
    return is_human(client) ? impl_->humans[client].userinfo : std::string();
}

int Server::connect(const std::string& name, const std::string& extra) {
    Impl& impl = *impl_;
    current_server = this;
    if (!level_running_) {
        impl.outf("connect: no level is running\n");
        return 0;
    }
    // A backslash separates info-string fields, so a name holding one would be read back as extra
    // keys and values.
    if (name.empty() || name.find_first_of("\\\"") != std::string::npos) {
        impl.outf("connect: bad name \"%s\"\n", name.c_str());
        return 0;
    }
    std::string info = extra;
    if (!info.empty() && info[0] != '\\') info = "\\" + info;
    if (info_value(info, "skin").empty()) info = info_with(info, "skin", "male/grunt");
    // Set last, so the name argument replaces any "name" pair that came in with extra.
    info = info_with(info, "name", name);
    constexpr size_t userinfo_limit = 511;
    if (info.size() > userinfo_limit) {
        impl.outf("connect: userinfo longer than %zu characters\n", userinfo_limit);
        return 0;
    }
    int slot = 0;
    for (int n = 1; n <= maxclients_; ++n) {
        EdictShared* e = edict(n);
        // A slot must be free on both sides: no human in the host's record and an entity the
        // module does not use. The lowest such slot wins.
        if (!impl.humans[n].connected && e && !e->inuse) {
            slot = n;
            break;
        }
    }
    if (!slot) {
        impl.outf("connect: server is full\n");
        return 0;
    }
    // The module gets a writable copy, zero-filled and larger than the 511 characters allowed, so
    // the text is terminated and a refusal can add its "rejmsg" pair. The host's own info string
    // stays as it was.
    char buffer[1024] = {};
    memcpy(buffer, info.data(), info.size());
    Edict* ent = edict_pointer(slot);
    int admitted = 0;
    if (!HOST_GUARDED_CALL(impl, admitted = exports_->ClientConnect(ent, buffer))) return 0;
    buffer[sizeof buffer - 1] = 0;
    if (!admitted) {
        std::string reason = info_value(buffer, "rejmsg");
        impl.outf("connection refused for %s: %s\n", name.c_str(),
                  reason.empty() ? "refused by the game" : reason.c_str());
        impl.run_queued();
        return 0;
    }
    HumanClient& h = impl.humans[slot];
    // The whole record is replaced, so no movement command or userinfo of an earlier player in
    // this slot carries over.
    h = HumanClient{};
    h.connected = true;
    h.name = name;
    h.userinfo = info;
    h.message_level = atoi(info_value(info, "msg").c_str());
    impl.layouts[slot].clear();
    // If ClientBegin raises an error the player stays connected and the slot is still returned,
    // but begun remains false: frames skip the client and client_command() refuses it.
    if (!HOST_GUARDED_CALL(impl, exports_->ClientBegin(ent))) return slot;
    h.begun = true;
    impl.run_queued();
    return slot;
}

bool Server::disconnect(int client) {
    Impl& impl = *impl_;
    current_server = this;
    if (!is_human(client)) {
        impl.outf("disconnect: client %d is not a connected player\n", client);
        return false;
    }
    // The host's record is emptied before the module is told, so is_human() is already false
    // during ClientDisconnect and stays false if that call fails. The result is true either way.
    impl.humans[client] = HumanClient{};
    if (exports_) HOST_GUARDED_CALL(impl, exports_->ClientDisconnect(edict_pointer(client)));
    impl.run_queued();
    return true;
}

bool Server::set_userinfo(int client, const std::string& userinfo_in) {
    Impl& impl = *impl_;
    current_server = this;
    if (!is_human(client)) {
        impl.outf("userinfo: client %d is not a connected player\n", client);
        return false;
    }
    std::string info = userinfo_in;
    if (!info.empty() && info[0] != '\\') info = "\\" + info;
    // Checked after the leading backslash is added, so that character counts towards the limit.
    if (info.size() > 511) {
        impl.outf("userinfo: longer than 511 characters\n");
        return false;
    }
    HumanClient& h = impl.humans[client];
    h.userinfo = info;
    // Without a "name" pair the earlier name stays. The message level has no such fallback: a
    // missing "msg" gives atoi("") and so 0.
    if (std::string name = info_value(info, "name"); !name.empty()) h.name = name;
    h.message_level = atoi(info_value(info, "msg").c_str());
    char buffer[1024] = {};
    memcpy(buffer, info.data(), info.size());
    bool ok = HOST_GUARDED_CALL(impl, exports_->ClientUserinfoChanged(edict_pointer(client), buffer));
    impl.run_queued();
    return ok;
}

bool Server::client_command(int client, const std::string& line) {
    Impl& impl = *impl_;
    current_server = this;
    if (!is_human(client) || !impl.humans[client].begun || !level_running_) {
        impl.outf("cmd: client %d is not in the game\n", client);
        return false;
    }
    // ClientCommand receives only the entity; the words of the line are left in impl.command.
    // Queued lines wait until the call is over, because one of them may parse over this command.
    impl.command.parse(line);
    if (impl.command.argc() == 0) {
        impl.outf("cmd: no command given\n");
        return false;
    }
    bool ok = HOST_GUARDED_CALL(impl, exports_->ClientCommand(edict_pointer(client)));
    impl.run_queued();
    return ok;
}

bool Server::server_command(const std::string& args) {
    Impl& impl = *impl_;
    current_server = this;
    // Server commands need the module but no running level, so the module is loaded here on first
    // use.
    if (!exports_ && !load_module()) return false;
    if (!exports_) return false;
    // The "sv" in front fills word 0, so the first word of args becomes word 1: "foo 3" is parsed
    // as "sv", "foo", "3".
    impl.command.parse("sv " + args);
    bool ok = HOST_GUARDED_CALL(impl, exports_->ServerCommand());
    impl.run_queued();
    return ok;
}

bool Server::set_move(int client, const UserCmd& cmd) {
    if (!is_human(client)) {
        impl_->outf("move: client %d is not a connected player\n", client);
        return false;
    }
    // The command is kept, not queued: every later frame sends it again until another set_move()
    // replaces it or the client's record is reset.
    impl_->humans[client].cmd = cmd;
    return true;
}

UserCmd make_move(int forward, int side, int up, int buttons, float pitch, float yaw) {
    // Limits instead of wrapping: 40000 becomes 32767.
    auto clamp16 = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
    // A full turn is 65536 units and the mask wraps whole turns away: 90 degrees gives 16384, 270
    // gives 49152, stored as -16384, the same value as for -90, and 360 gives 0.
    auto angle16 = [](float degrees) { return int16_t(int(lround(degrees * 65536.0 / 360.0)) & 0xffff); };
    UserCmd cmd{};
    cmd.msec = 100;
    // Only the low eight bits of buttons are kept.
    cmd.buttons = uint8_t(buttons);
    cmd.angles[0] = angle16(pitch);
    cmd.angles[1] = angle16(yaw);
    cmd.forwardmove = clamp16(forward);
    cmd.sidemove = clamp16(side);
    cmd.upmove = clamp16(up);
    return cmd;
}

// ---- queued console lines ----

void Server::Impl::run_queued() {
    // A queued line may call connect() or another method that ends in run_queued(). The nested
    // call returns at once, and the outer loop picks up whatever was added, in order.
    if (running_queue) return;
    running_queue = true;
    // A level load queues nothing by itself; the bound only stops a module
    // that queues a command from every command it is given.
    int budget = 64;
    while (!queued.empty() && budget-- > 0) {
        // The line is copied and removed before it runs, since running it may add to the queue.
        std::string line = queued.front();
        queued.pop_front();
        server.execute(line);
    }
    // Reached with lines left only after 64 have run; exactly 64 lines finish without a warning.
    if (!queued.empty()) {
        warn("too many queued commands; " + std::to_string(queued.size()) + " dropped");
        queued.clear();
    }
    running_queue = false;
}

}  // namespace host
