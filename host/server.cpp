// The host Server: the module loader, levels, human clients, the frame loop
// and the read-back used by dmhost and the tests.
#include "server.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/protocol.h"
#include "server_internal.h"

#ifndef RAVOK_DEFAULT_BASEDIR
// Being relative, this fallback is resolved against the working directory in force when the Server
// is made.
#define RAVOK_DEFAULT_BASEDIR "data"
#endif

namespace host {

namespace fs = std::filesystem;

namespace {

// configstring() and last_layout() return references, so an out-of-range request needs an empty
// string that outlives the call.
const std::string empty_text;

// The path comes from the /proc/self/exe link, so this works on Linux; where the link cannot be
// read, the current directory stands in.
std::string program_directory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
}

// Paths are made absolute early because load_module() changes the working directory, after which a
// relative path would point elsewhere. Normalising is purely textual and follows no links. If the
// conversion fails, the path comes back unchanged.
std::string absolute_path(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// Value of an info-string key ("\key\value\key\value"), "" when missing.
std::string info_value(const std::string& info, const std::string& key) {
    // Each pass handles one pair, and at may stand on the separator or on the first letter of the
    // key. With "\name\Bob\skin\x", the key starts at 1, key_end is 5 and value_end is 9, so
    // asking for "name" gives "Bob". The first of several equal keys wins, and a last key without
    // a value ends the search with "".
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
    // The other pairs are copied in their order and the new pair goes last: setting name to Bo in
    // "\name\Al\skin\x" gives "\skin\x\name\Bo". Duplicates of the key vanish, as does a trailing
    // key without a value. The value is inserted as it is, so a backslash in it would start a new
    // key.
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

// A map name names a file under maps/: no directories, no parent steps.
bool safe_map_name(const std::string& name) {
    // Refusing a leading dot also covers "..", and '$' is refused because load_map() uses it to
    // split off the spawn point.
    if (name.empty() || name.size() > 63 || name[0] == '.') return false;
    // The cast to unsigned char matters where char is signed: bytes of 128 and up would otherwise
    // be negative, count as less than 32 and be refused as control characters.
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '$' || static_cast<unsigned char>(c) < 32) return false;
    return true;
}

// Nearest-rank percentile. The vector is taken by value because nth_element reorders it, and the
// caller's timings must keep their order. For 150 values the rank is ceil(148.5) = 149, so k is
// 148, the second largest; for 50 values it is the largest.
double percentile99(std::vector<float> values) {
    if (values.empty()) return 0;
    size_t k = size_t(std::ceil(0.99 * double(values.size()))) - 1;
    k = std::min(k, values.size() - 1);
    std::nth_element(values.begin(), values.begin() + long(k), values.end());
    return values[k];
}

double mean(const std::vector<float>& values) {
    if (values.empty()) return 0;
    double sum = 0;
    for (float v : values) sum += v;
    return sum / double(values.size());
}

}  // namespace

// ---- output ----

void Server::Impl::out(std::string_view text) {
    if (text.empty()) return;
    // The kept text and the echo are independent, so output can go to both, to one or to neither.
    if (server.options_.keep_console) server.console_.append(text);
    if (server.options_.echo) {
        fwrite(text.data(), 1, text.size(), stdout);
    }
}

void Server::Impl::outf(const char* fmt, ...) {
    char buffer[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buffer, sizeof buffer, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length the full text would have had, so it is cut to what the buffer
    // really holds: a 3000-character result is passed on as its first 2047 characters.
    out(std::string_view(buffer, std::min(size_t(n), sizeof buffer - 1)));
}

void Server::Impl::warn(const std::string& text) {
    // The text goes through "%s" so that a percent sign in a module's name or message is not taken
    // as a format.
    outf("%s\n", text.c_str());
    if (recording()) {
        HostWarningEvent ev;
        ev.text = text;
        record(std::move(ev));
    }
}

// Each line of a print to a client as "[NAME] text" ("[NAME center] text").
// A print without a line break is held until the line is complete, so that a
// line the module sends in pieces is shown whole; centre prints stand alone.
void Server::Impl::client_output(int client, std::string_view tag, std::string_view text) {
    std::string name = server.client_name(client);
    bool centre = !tag.empty();
    std::string pending;
    // A non-empty tag marks a centre print. It neither picks up nor disturbs the unfinished line
    // held for the client, which continues with the next ordinary print.
    if (!centre) {
        pending = std::move(pending_client_text[client]);
        pending_client_text.erase(client);
    }
    pending.append(text);
    std::string lines;
    size_t at = 0;
    // If "Hel" and then "lo\nX" arrive for Bob, the first call prints nothing and holds "Hel"; the
    // second prints "[Bob] Hello" and holds "X". For a centre print the rest without a line break
    // counts as a complete line instead.
    while (at < pending.size()) {
        size_t end = pending.find('\n', at);
        if (end == std::string::npos) {
            if (!centre) {
                pending_client_text[client] = pending.substr(at);
                break;
            }
            end = pending.size();
        }
        lines += "[" + name + std::string(tag) + "] ";
        lines.append(pending, at, end - at);
        lines += '\n';
        at = end + 1;
    }
    if (!lines.empty()) out(lines);
}

// The inverse of edict(): the byte distance from the start of the array divided by the module's
// record size. A pointer before the array, past max_edicts or into the middle of a record gives
// -1, as do null and a missing module.
int Server::Impl::entity_number(const Edict* ent) const {
    GameExports* ex = server.exports_;
    if (!ent || !ex || !ex->edicts || ex->edict_size <= 0) return -1;
    ptrdiff_t offset = reinterpret_cast<const char*>(ent) - reinterpret_cast<const char*>(ex->edicts);
    if (offset < 0 || offset % ex->edict_size != 0) return -1;
    long n = long(offset / ex->edict_size);
    if (n >= ex->max_edicts) return -1;
    return int(n);
}

// The world holds its own copy of the entity count, while the module changes the count as it
// spawns entities. The copy therefore has to be refreshed around module calls.
void Server::Impl::sync_world() {
    if (server.exports_) server.world_.set_num_edicts(server.exports_->num_edicts);
}

// ---- registries ----

int Server::Impl::register_name(Registry& r, const char* name) {
    // Index 0 stands for "no such name": a null or empty name gets it, and so does a new name once
    // the registry is full. Registering a known name again returns its first index, even when the
    // registry is full.
    if (!name || !name[0]) return 0;
    auto it = r.indices.find(name);
    if (it != r.indices.end()) return it->second;
    if (int(r.names.size()) >= Registry::capacity) {
        warn(std::string(r.kind) + "index: too many " + r.kind + "s, \"" + name + "\" refused");
        return 0;
    }
    // The new index is the size before the append, which keeps names[index] and indices[name]
    // inverse to each other.
    int index = int(r.names.size());
    r.names.emplace_back(name);
    r.indices.emplace(name, index);
    return index;
}

// ---- error ----

void Server::Impl::error(const char* text) {
    // Control does not come back to the caller: the function ends in longjmp to the innermost
    // HOST_GUARDED_CALL, or in abort. Everything the host must know about the failure is therefore
    // stored before the jump.
    outf("ERROR: %s", text);
    if (!*text || text[strlen(text) - 1] != '\n') out("\n");
    // The block ends ev's lifetime before the longjmp below, which runs no destructors.
    if (recording()) {
        ErrorEvent ev;
        ev.text = text;
        record(std::move(ev));
    }
    ++server.error_count_;
    server.error_text_ = text;
    // Clearing this flag is what stops run_frames(), the settle frames and begin_humans() after
    // the guarded call has returned false.
    server.level_running_ = false;
    // A message the module had half written is dropped, so that its bytes do not end up at the
    // front of the next one.
    message.clear();
    message_overflow = false;
    if (guard_depth <= 0) {
        // Not inside a call into the module: nothing to return to.
        fflush(stdout);
        fprintf(stderr, "host: error outside a module call: %s\n", text);
        abort();
    }
    // guard_depth counts the active guards, so the innermost jump buffer sits at guard_depth - 1.
    // A nested module call thus ends alone, and its caller sees the failure.
    longjmp(*guards[guard_depth - 1], 1);
}

// ---- construction ----

Server::Server(ServerOptions options) : options_(std::move(options)), impl_(new Impl(*this)) {
    if (options_.basedir.empty()) options_.basedir = RAVOK_DEFAULT_BASEDIR;
    // All three paths are fixed here, before load_module() enters the module's working directory.
    // An empty workdir stays empty, because load_module() reads that as "use basedir".
    options_.basedir = absolute_path(options_.basedir);
    if (options_.module_path.empty()) options_.module_path = program_directory() + "/game.so";
    options_.module_path = absolute_path(options_.module_path);
    if (!options_.workdir.empty()) options_.workdir = absolute_path(options_.workdir);
    impl_->configstrings.assign(max_configstrings, std::string());
    // Model index 1 is the level itself: the world entity's model. It is
    // named at each level load.
    impl_->models.names.emplace_back();
    impl_->cvar_create("game", options_.game.c_str(), setting_server_info | setting_latched);
    if (options_.dedicated) impl_->cvar_create("dedicated", "1", 0);
    current_server = this;
}

Server::~Server() {
    // shutdown() makes this Server current for the module's last calls. Remembering the previous
    // one lets a Server be destroyed while another stays in use.
    Server* previous = current_server;
    shutdown();
    current_server = previous;
    // These are the blocks the module has not released. They are freed after shutdown(), because
    // the module's Shutdown may still use them.
    for (auto& [block, info] : impl_->blocks) free(block);
    for (auto& record : impl_->cvars) {
        free(record->name);
        free(record->string);
        free(record->latched_string);
    }
    // Without this, import slots would go on forwarding to a deleted Server.
    if (current_server == this) current_server = nullptr;
    delete impl_;
}

// ---- the loader ----

bool Server::load_module(std::string* error) {
    if (exports_) return true;
    Impl& impl = *impl_;
    // The shared way out for a refused module: it reports the text on the console, in error_text_
    // and to the caller, then unloads the library. module_refused keeps begin_level() from trying
    // the same module again at each map command.
    auto refuse = [&](const std::string& text) {
        impl.outf("%s\n", text.c_str());
        error_text_ = text;
        impl.module_refused = true;
        if (error) *error = text;
        if (impl.dl_handle) dlclose(impl.dl_handle);
        impl.dl_handle = nullptr;
        return false;
    };
    current_server = this;

    std::string path = options_.module_path;
    GetGameAPIFunction entry = options_.entry_point;
    const std::string module_label = entry ? std::string("(linked in)") : options_.module_path;
    if (!entry) {
        // A module left resident by an earlier Server (the loader may keep it)
        // would carry that run's globals; load a private copy instead.
        if (void* resident = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
            // RTLD_NOLOAD loads nothing, but a successful probe still takes a reference, which is
            // given back here.
            dlclose(resident);
            char name[] = "/tmp/ravok-module-XXXXXX";
            int fd = mkstemp(name);
            if (fd >= 0) {
                close(fd);
                std::error_code ec;
                // mkstemp has already created the file, so the copy must be allowed to overwrite
                // it. If the copy fails, path keeps naming the original module.
                fs::copy_file(path, name, fs::copy_options::overwrite_existing, ec);
                if (!ec) {
                    impl.scratch_module_copy = name;
                    path = name;
                }
            }
    }
    impl.dl_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!impl.dl_handle) {
        const char* why = dlerror();
        return refuse("cannot load module " + options_.module_path + ": " + (why ? why : "unknown reason"));
    }
    entry = reinterpret_cast<GetGameAPIFunction>(dlsym(impl.dl_handle, "GetGameAPI"));
    if (!entry) return refuse("refusing module " + options_.module_path + ": no GetGameAPI entry point");
    }

    // The module is given the address of this table, so it must outlive the call; hence static.
    // Later loads refill the same object, which works because the slots find their Server through
    // current_server.
    static HostImports imports;
    imports = make_imports();
    GameExports* ex = entry(&imports);
    if (!ex) return refuse("refusing module " + module_label + ": GetGameAPI returned nothing");
    // The version is tested before the other fields are used, since their layout is known only for
    // a matching version.
    if (ex->apiversion != game_api_version)
        return refuse("refusing module " + module_label + ": interface version " +
                      std::to_string(ex->apiversion) + ", expected " + std::to_string(game_api_version));
    // The host reads the module's entity records through its own EdictShared and Edict types, so a
    // different record size would make it read the wrong bytes.
    if (ex->edict_size != edict_record_size)
        return refuse("refusing module " + module_label + ": entity record size " +
                      std::to_string(ex->edict_size) + ", expected " + std::to_string(edict_record_size));
    impl.loaded_path = path;

    // The module opens its files as "./<game>/...".
    char cwd[4096];
    // Kept so that shutdown() can go back. If getcwd fails, saved_cwd stays empty and shutdown()
    // leaves the directory alone.
    if (getcwd(cwd, sizeof cwd)) impl.saved_cwd = cwd;
    const std::string& workdir = options_.workdir.empty() ? options_.basedir : options_.workdir;
    if (chdir(workdir.c_str()) != 0) impl.outf("cannot enter %s; files are read from the current directory\n",
                                                workdir.c_str());

    // Set before Init runs, because import slots called during start-up may look up entities
    // through exports_. When Init fails it is cleared again before refuse() unloads the library it
    // points into.
    exports_ = ex;
    if (!HOST_GUARDED_CALL(impl, ex->Init())) {
        // The module stopped inside its own start-up: it cannot be shut down
        // cleanly, only unloaded.
        exports_ = nullptr;
        return refuse("module " + module_label + " failed to start: " + error_text_);
    }
    // Client n uses entity n and entity 0 is the world, so at most max_edicts - 1 clients fit. The
    // second limit respects the records in use after Init: with maxclients 8 but num_edicts 5, the
    // result is 4. This is read after Init so that the module can set "maxclients" first.
    maxclients_ = std::clamp(int(cvar_value("maxclients")), 0, std::max(0, ex->max_edicts - 1));
    if (ex->num_edicts > 1) maxclients_ = std::min(maxclients_, ex->num_edicts - 1);
    // One element more than there are clients, so that both vectors are indexed directly by client
    // number; element 0 belongs to no client.
    impl.humans.assign(size_t(maxclients_) + 1, HumanClient{});
    impl.layouts.assign(size_t(maxclients_) + 1, std::string());
    world_.set_entities(ex->edicts, ex->edict_size, ex->max_edicts);
    impl.sync_world();
    impl.run_queued();
    return true;
}

void Server::shutdown() {
    Impl& impl = *impl_;
    if (!exports_) return;
    current_server = this;
    GameExports* ex = exports_;
    // The world lets go of the entity array while it still exists: the
    // module frees it in Shutdown.
    world_.set_entities(nullptr, edict_record_size, 0);
    // exports_ is still set during this call because the module may use import slots while
    // shutting down. It is cleared before dlclose, after which the table it points to is gone.
    HOST_GUARDED_CALL(impl, ex->Shutdown());
    exports_ = nullptr;
    level_running_ = false;
    if (impl.dl_handle) dlclose(impl.dl_handle);
    impl.dl_handle = nullptr;
    if (!impl.scratch_module_copy.empty()) {
        unlink(impl.scratch_module_copy.c_str());
        impl.scratch_module_copy.clear();
    }
    if (!impl.saved_cwd.empty() && chdir(impl.saved_cwd.c_str()) != 0) {
        impl.outf("cannot return to %s\n", impl.saved_cwd.c_str());
    }
    impl.saved_cwd.clear();
}

bool Server::guarded_call(void (*fn)(void*), void* context) {
    current_server = this;
    if (!fn) return false;
    // After an error the call ends by longjmp, so C++ objects with destructors should not be alive
    // inside fn when it reaches the error slot. Commands queued before the error are still run.
    bool ok = HOST_GUARDED_CALL(*impl_, fn(context));
    impl_->run_queued();
    return ok;
}

HostImports Server::imports() { return make_imports(); }

// ---- levels ----

bool Server::load_map(const std::string& name_in) {
    std::string name = name_in, spawnpoint;
    // "map$spawnpoint" names the spawn point to use, as a changelevel target may.
    if (size_t dollar = name.find('$'); dollar != std::string::npos) {
        // The spawn point is cut off first because the next line shortens name: "base$east" gives
        // the spawn point "east" and the map "base". The name check has to follow, since it
        // refuses '$'.
        spawnpoint = name.substr(dollar + 1);
        name = name.substr(0, dollar);
    }
    if (!safe_map_name(name)) {
        impl_->outf("map: bad map name \"%s\"\n", name_in.c_str());
        return false;
    }
    std::string path = options_.basedir + "/" + cvar_string("game") + "/maps/" + name + ".lvl";
    // The game directory of a pending "game" change applies to this load.
    if (ConsoleVar* g = find_cvar("game"); g && g->latched_string)
        path = options_.basedir + "/" + g->latched_string + "/maps/" + name + ".lvl";
    Level level;
    std::string error;
    // The file is read completely before begin_level() touches anything, so a missing or malformed
    // map leaves the running level as it was.
    if (!load_level_file(path, level, error)) {
        impl_->outf("map: cannot load %s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    return impl_->begin_level(name, spawnpoint, level);
}

bool Server::load_level_text(const std::string& mapname, const std::string& text) {
    Level level;
    std::string error;
    if (!parse_level(text, mapname + ".lvl", level, error)) {
        impl_->outf("map: cannot load %s: %s\n", mapname.c_str(), error.c_str());
        return false;
    }
    return impl_->begin_level(mapname, "", level);
}

bool Server::Impl::begin_level(const std::string& mapname, const std::string& spawnpoint, const Level& level) {
    Server& s = server;
    current_server = &s;
    if (!s.exports_) {
        if (module_refused) return false;
        if (!s.load_module()) return false;
        if (!s.exports_ || s.error_count_ > 0) {
            if (!s.exports_) return false;
        }
    }
    GameExports* ex = s.exports_;
    // Waiting values take effect before the level is set up, so the module sees the new ones in
    // SpawnEntities.
    cvar_apply_latched();
    latch_active = true;
    // Config strings and layouts belong to one level. They are emptied before SpawnEntities, which
    // fills in the new ones.
    configstrings.assign(max_configstrings, std::string());
    for (auto& text : layouts) text.clear();
    s.world_.load(level);
    s.world_.set_entities(ex->edicts, ex->edict_size, ex->max_edicts);
    sync_world();
    s.map_name_ = mapname;
    // The level's model slot is reused while other models keep their indices. Going from map a to
    // map b, the lookup entry "maps/a.lvl" is removed and "maps/b.lvl" takes the same index.
    // level_model is a reference into names, so the old entry must be erased before the text is
    // overwritten; the index test spares an entry that belongs to another slot.
    std::string& level_model = models.names[level_model_index];
    if (auto it = models.indices.find(level_model); it != models.indices.end() && it->second == level_model_index)
        models.indices.erase(it);
    level_model = "maps/" + mapname + ".lvl";
    models.indices[level_model] = level_model_index;
    // Players stay connected across the change but must begin again. Until begin_humans() runs,
    // the settle frames send them no ClientThink.
    for (HumanClient& h : humans) h.begun = false;
    message.clear();
    message_overflow = false;

    srand(s.options_.seed);
    std::string name = mapname;
    std::string entities = level.entity_text;
    std::string spot = spawnpoint;
    outf("------- Server Initialization -------\n");
    // Set before the call because error() clears it; setting it afterwards would hide a failure.
    s.level_running_ = true;
    bool ok = HOST_GUARDED_CALL(*this, ex->SpawnEntities(name.c_str(), entities.c_str(), spot.c_str()));
    if (!ok) {
        s.level_running_ = false;
        return false;
    }
    sync_world();
    for (int i = 0; i < s.options_.settle_frames && s.level_running_; ++i) run_one_frame();
    if (!s.level_running_) return false;
    begin_humans();
    run_queued();
    // Players beginning or queued commands may themselves have ended the level, so the flag is
    // read again here.
    return s.level_running_;
}

void Server::Impl::begin_humans() {
    GameExports* ex = server.exports_;
    for (int n = 1; n <= server.maxclients_ && server.level_running_; ++n) {
        HumanClient& h = humans[n];
        if (!h.connected || h.begun) continue;
        Edict* ent = server.edict_pointer(n);
        // An error ends the level, so the remaining players are left unbegun; they get their turn
        // at the next level start.
        if (!HOST_GUARDED_CALL(*this, ex->ClientBegin(ent))) return;
        h.begun = true;
    }
}

// ---- frames ----

void Server::Impl::run_one_frame() {
    Server& s = server;
    GameExports* ex = s.exports_;
    if (s.options_.realtime) {
        // Ten frames a second; a late frame does not make the next ones hurry.
        Clock::time_point now = Clock::now();
        if (next_realtime_frame > now) std::this_thread::sleep_until(next_realtime_frame);
        // With the next frame due at 1000 ms and now at 950, the frame sleeps and the following
        // one is due at 1100. With now at 1250 it starts at once and the following one is due at
        // 1350, not 1100.
        next_realtime_frame = std::max(now, next_realtime_frame) + std::chrono::milliseconds(100);
    }
    Clock::time_point start = Clock::now();
    import_time = Clock::duration::zero();
    module_time = Clock::duration::zero();

    // The one-frame event of every entity has been sent; clear it.
    for (int n = 0; n < ex->num_edicts; ++n) s.edict(n)->event = 0;

    bool ok = true;
    for (int n = 1; n <= s.maxclients_ && ok; ++n) {
        HumanClient& h = humans[n];
        if (!h.begun) continue;
        // The module gets a copy, so whatever it writes there does not change the move stored by
        // set_move(). The duration is forced to 100 ms to match the ten frames a second.
        UserCmd cmd = h.cmd;
        cmd.msec = 100;
        Edict* ent = s.edict_pointer(n);
        Clock::time_point t = Clock::now();
        ok = HOST_GUARDED_CALL(*this, ex->ClientThink(ent, &cmd));
        module_time += Clock::now() - t;
    }
    if (ok && s.level_running_) {
        Clock::time_point t = Clock::now();
        // ClientThink may have created entities, so the world's count is refreshed before the
        // module's frame uses it.
        sync_world();
        ok = HOST_GUARDED_CALL(*this, ex->RunFrame());
        module_time += Clock::now() - t;
    }
    // A frame in which the module failed is counted and timed too.
    ++s.frames_run_;
    sync_world();
    deliver_frame();

    Clock::time_point end = Clock::now();
    // module_time covers whole calls into the module, import_time the host's work inside them. For
    // a 500 us frame with 300 us of calls, 120 us of it in imports, the module is charged 180 us
    // and the host 320 us.
    auto in_module = module_time - import_time;
    if (in_module < Clock::duration::zero()) in_module = Clock::duration::zero();
    auto host_part = (end - start) - in_module;
    using us = std::chrono::duration<float, std::micro>;
    module_us.push_back(us(in_module).count());
    host_us.push_back(us(host_part).count());
    frame_seconds += std::chrono::duration<double>(end - start).count();
    if (module_us.size() == 1) first_frame_start = start;
    last_frame_end = end;
}

// After the frame: the players' states are what a client would be sent; the
// host keeps them in place in the module's records, and only the ping it
// owns is written.
void Server::Impl::deliver_frame() {
    for (int n = 1; n <= server.maxclients_; ++n) {
        if (!humans[n].begun) continue;
        if (PlayerState* ps = server.player_state(n)) ps->ping = 0;
    }
}

long Server::run_frames(long n) {
    Impl& impl = *impl_;
    current_server = this;
    long ran = 0;
    while (ran < n && level_running_ && exports_) {
        // The limit is compared with the frames run over the Server's life, not with those of this
        // call.
        if (options_.max_frames > 0 && frames_run_ >= options_.max_frames) break;
        impl.run_one_frame();
        ++ran;
        // Queued commands run between frames, when no module frame is on the stack, so a queued
        // map change can replace the level. The loop condition then checks again that a level is
        // running.
        impl.run_queued();
    }
    return ran;
}

FrameTiming Server::timing() const {
    FrameTiming t;
    t.frames = long(impl_->module_us.size());
    // A paced run lasts until its next frame would have started.
    Clock::time_point end = impl_->last_frame_end;
    // Three paced frames span little more than 0.2 s from first start to last end, which would
    // read as nearly 15 frames a second. Counting up to the next start gives about 0.3 s, hence
    // 10.
    if (options_.realtime) end = std::max(end, impl_->next_realtime_frame);
    t.seconds = t.frames ? std::chrono::duration<double>(end - impl_->first_frame_start).count() : 0;
    t.busy_seconds = impl_->frame_seconds;
    t.module_mean_us = mean(impl_->module_us);
    t.module_p99_us = percentile99(impl_->module_us);
    t.host_mean_us = mean(impl_->host_us);
    t.host_p99_us = percentile99(impl_->host_us);
    return t;
}

std::string Server::timing_summary() const {
    FrameTiming t = timing();
    double fps = t.seconds > 0 ? double(t.frames) / t.seconds : 0;
    char line[256];
    snprintf(line, sizeof line, "frames %ld, fps %.1f, module mean %.1f us p99 %.1f us, host mean %.1f us p99 %.1f us",
             t.frames, fps, t.module_mean_us, t.module_p99_us, t.host_mean_us, t.host_p99_us);
    return line;
}

// ---- clients ----

int Server::find_client(const std::string& key) const {
    if (key.empty() || !exports_) return 0;
    char* end = nullptr;
    long number = strtol(key.c_str(), &end, 10);
    // Text that is a number throughout is taken as a client number and not tried as a name, so a
    // player called "7" cannot be found by name. "7up" goes on to the name search.
    if (end && *end == 0) return (number >= 1 && number <= maxclients_) ? int(number) : 0;
    for (int n = 1; n <= maxclients_; ++n)
        if (impl_->humans[n].connected && strcasecmp(impl_->humans[n].name.c_str(), key.c_str()) == 0) return n;
    // The second pass also finds clients the host did not connect itself, such as bots, through
    // their entity records. Connected humans win when names are equal.
    for (int n = 1; n <= maxclients_; ++n) {
        EdictShared* e = edict(n);
        if (e && e->inuse && strcasecmp(client_name(n).c_str(), key.c_str()) == 0) return n;
    }
    return 0;
}

bool Server::is_human(int client) const {
    return client >= 1 && client <= maxclients_ && impl_->humans[client].connected;
}

std::string Server::client_name(int client) const {
    if (client >= 1 && client <= maxclients_) {
        // The player's config string starts with the name: "Bob\male/grunt" gives "Bob". It is
        // preferred because it holds what the module last published; the name given to connect()
        // is the fallback.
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
    // A backslash would split the info string into other pairs, and a quote would upset quoted
    // text, so both are refused.
    if (name.empty() || name.find_first_of("\\\"") != std::string::npos) {
        impl.outf("connect: bad name \"%s\"\n", name.c_str());
        return 0;
    }
    std::string info = extra;
    if (!info.empty() && info[0] != '\\') info = "\\" + info;
    if (info_value(info, "skin").empty()) info = info_with(info, "skin", "male/grunt");
    // Set last, so it replaces a name in extra. connect("Bob", "rate\5000") yields
    // "\rate\5000\skin\male/grunt\name\Bob".
    info = info_with(info, "name", name);
    constexpr size_t userinfo_limit = 511;
    if (info.size() > userinfo_limit) {
        impl.outf("connect: userinfo longer than %zu characters\n", userinfo_limit);
        return 0;
    }
    int slot = 0;
    for (int n = 1; n <= maxclients_; ++n) {
        EdictShared* e = edict(n);
        // Both tests are needed: a bot holds an entity without being in humans, and a human
        // between levels may be connected while the entity is not in use.
        if (!impl.humans[n].connected && e && !e->inuse) {
            slot = n;
            break;
        }
    }
    if (!slot) {
        impl.outf("connect: server is full\n");
        return 0;
    }
    // The module may write into this buffer, for instance a "rejmsg" saying why it refuses. The
    // 511-character limit leaves it room, and zero filling terminates the text.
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
    // The slot is filled in after the module has admitted the client, so a refusal or an error in
    // ClientConnect leaves it free.
    h = HumanClient{};
    h.connected = true;
    h.name = name;
    h.userinfo = info;
    h.message_level = atoi(info_value(info, "msg").c_str());
    impl.layouts[slot].clear();
    // If ClientBegin fails, the slot number is still returned: the client is connected but not
    // begun, and begin_humans() tries again at the next level.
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
    // Cleared before the call, so the host's slot is free even when ClientDisconnect ends in an
    // error.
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
    if (info.size() > 511) {
        impl.outf("userinfo: longer than 511 characters\n");
        return false;
    }
    HumanClient& h = impl.humans[client];
    h.userinfo = info;
    // A userinfo without a name keeps the earlier one, so the client can still be found by name.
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
    // The line must be parsed first: ClientCommand receives just the entity and gets its arguments
    // from this parsed command through the import slots.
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
    if (!exports_ && !load_module()) return false;
    if (!exports_) return false;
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
    impl_->humans[client].cmd = cmd;
    return true;
}

UserCmd make_move(int forward, int side, int up, int buttons, float pitch, float yaw) {
    // Moves saturate, so 40000 becomes 32767, while angles wrap. A full turn is 65536 steps: 90
    // degrees is 16384, and both 270 and -90 give the same 16 bits, stored as -16384.
    auto clamp16 = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
    auto angle16 = [](float degrees) { return int16_t(int(lround(degrees * 65536.0 / 360.0)) & 0xffff); };
    UserCmd cmd{};
    cmd.msec = 100;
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
    // Executing a line can come back here, for example through a map load. The inner call returns
    // at once and the outer loop takes up whatever was added, so lines run one after another in
    // queue order.
    if (running_queue) return;
    running_queue = true;
    // A level load queues nothing by itself; the bound only stops a module
    // that queues a command from every command it is given.
    int budget = 64;
    while (!queued.empty() && budget-- > 0) {
        std::string line = queued.front();
        // The line is copied and removed before it runs, because running it may change the queue.
        queued.pop_front();
        server.execute(line);
    }
    if (!queued.empty()) {
        warn("too many queued commands; " + std::to_string(queued.size()) + " dropped");
        queued.clear();
    }
    running_queue = false;
}

// ---- read-back ----

std::vector<std::string> Server::prints_to(int client) const {
    std::vector<std::string> texts;
    // This reads the recorded events, so prints made with recording off or before clear_events()
    // are missing.
    for (const ClientPrintEvent* e : find_events<ClientPrintEvent>())
        if (e->client == client) texts.push_back(e->text);
    return texts;
}

const std::string& Server::configstring(int slot) const {
    if (slot < 0 || slot >= int(impl_->configstrings.size())) return empty_text;
    return impl_->configstrings[slot];
}

namespace {
std::string registry_name(const Registry& r, int index) {
    return (index >= 0 && index < int(r.names.size())) ? r.names[index] : std::string();
}
int registry_index(const Registry& r, const std::string& name) {
    // find is used instead of [] so that asking for an unknown name does not add it.
    auto it = r.indices.find(name);
    return it == r.indices.end() ? 0 : it->second;
}
}  // namespace

std::string Server::model_name(int index) const { return registry_name(impl_->models, index); }
std::string Server::sound_name(int index) const { return registry_name(impl_->sounds, index); }
std::string Server::image_name(int index) const { return registry_name(impl_->images, index); }
int Server::model_index_of(const std::string& name) const { return registry_index(impl_->models, name); }
int Server::sound_index_of(const std::string& name) const { return registry_index(impl_->sounds, name); }
int Server::image_index_of(const std::string& name) const { return registry_index(impl_->images, name); }

EdictShared* Server::edict(int number) const {
    // The bound is max_edicts rather than num_edicts, so records not yet in use can be reached as
    // well. The step is the module's record size, since its records hold more than the shared
    // part. The pointer is good until the module shuts down.
    if (!exports_ || !exports_->edicts || number < 0 || number >= exports_->max_edicts) return nullptr;
    return reinterpret_cast<EdictShared*>(reinterpret_cast<char*>(exports_->edicts) +
                                          size_t(number) * size_t(exports_->edict_size));
}

int Server::num_edicts() const { return exports_ ? exports_->num_edicts : 0; }
int Server::max_edicts() const { return exports_ ? exports_->max_edicts : 0; }

PlayerState* Server::player_state(int client) const {
    if (client < 1 || client > maxclients_) return nullptr;
    EdictShared* e = edict(client);
    // A client number in range can still give null, because the module may not have attached a
    // player record to the entity.
    return e && e->client ? reinterpret_cast<PlayerState*>(e->client) : nullptr;
}

const std::string& Server::last_layout(int client) const {
    if (client < 0 || client >= int(impl_->layouts.size())) return empty_text;
    return impl_->layouts[client];
}

std::string make_scratch_basedir(const std::string& basedir) {
    // mkdtemp replaces the X characters in place, so name must be a writable array, and it holds
    // the real path afterwards. Removing the directory is left to the caller.
    char name[] = "/tmp/ravok-base-XXXXXX";
    if (!mkdtemp(name)) return "";
    std::error_code ec;
    fs::copy(basedir, name, fs::copy_options::recursive, ec);
    if (ec) return "";
    return name;
}

}  // namespace host
