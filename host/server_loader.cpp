// Construction, the module loader (dlopen, GetGameAPI, the refusals), module
// start-up and shutdown, and scratch game directories for tests.
#include "server.h"

#include <dlfcn.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/protocol.h"
#include "server_internal.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Linux resolves /proc/self/exe to the running binary, so the result does not depend on the
// current directory. If the link cannot be read, "." stands in.
std::string program_directory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
}
// Normalises the text alone: "/a/b/../c" becomes "/a/c" without following links, and the path need
// not exist. On failure the input comes back unchanged.
std::string absolute_path(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

}  // namespace

// Where an install puts the data and the module, relative to the program's
// directory; a build tree has both beside the program ("data" links to the
// source's data directory).
#ifndef RAVOK_RELATIVE_DATADIR
#define RAVOK_RELATIVE_DATADIR "../share/ravok"
#endif
#ifndef RAVOK_RELATIVE_MODULEDIR
#define RAVOK_RELATIVE_MODULEDIR "../lib/ravok"
#endif

// With the program in /opt/bin this tries /opt/bin/data, then /opt/share/ravok by the default
// macro. A directory found is returned with its links resolved. If neither exists the first choice
// is returned anyway, so the caller gets a path it can name in a message.
std::string find_default_basedir() {
    std::string here = program_directory();
    for (const char* relative : {"data", RAVOK_RELATIVE_DATADIR}) {
        std::error_code ec;
        fs::path candidate = fs::path(here) / relative;
        if (fs::is_directory(candidate, ec)) {
            fs::path real = fs::canonical(candidate, ec);
            return ec ? absolute_path(candidate.string()) : real.string();
        }
    }
    return absolute_path(here + "/data");
}

// Same search order as find_default_basedir, but the candidate must be a regular file. The
// fallback path may not exist; load_module then reports it when dlopen fails.
std::string find_default_module() {
    std::string here = program_directory();
    for (const char* relative : {".", RAVOK_RELATIVE_MODULEDIR}) {
        std::error_code ec;
        fs::path candidate = fs::path(here) / relative / "game.so";
        if (fs::is_regular_file(candidate, ec)) return absolute_path(candidate.string());
    }
    return absolute_path(here + "/game.so");
}

// ---- construction ----

Server::Server(ServerOptions options) : options_(std::move(options)), impl_(new Impl(*this)) {
    if (options_.basedir.empty()) options_.basedir = find_default_basedir();
    // Paths are fixed as absolute now because load_module changes the current directory, after
    // which a relative path would point elsewhere.
    options_.basedir = absolute_path(options_.basedir);
    if (options_.module_path.empty()) options_.module_path = find_default_module();
    options_.module_path = absolute_path(options_.module_path);
    if (!options_.homedir.empty()) {
        options_.homedir = absolute_path(options_.homedir);
        // A home directory becomes the working directory unless one was given, so the module's
        // relative paths resolve there.
        if (options_.workdir.empty()) options_.workdir = options_.homedir;
    }
    if (!options_.workdir.empty()) options_.workdir = absolute_path(options_.workdir);
    if (options_.launch_dir.empty()) options_.launch_dir = absolute_path(".");
    impl_->configstrings.assign(max_configstrings, std::string());
    // Model index 1 is the level itself: the world entity's model. It is
    // named at each level load.
    impl_->models.names.emplace_back();
    impl_->cvar_create("game", options_.game.c_str(), setting_server_info | setting_latched);
    if (options_.dedicated) impl_->cvar_create("dedicated", "1", 0);
    impl_->update_local_clock();
    current_server = this;
}

Server::~Server() {
    // shutdown() makes this server current, so the earlier value is kept and put back. Destroying
    // one server then leaves another one current, and the pointer is cleared below only if it was
    // this one.
    Server* previous = current_server;
    shutdown();
    current_server = previous;
    // Freed only after shutdown(), since the module may still use its blocks and settings while it
    // stops.
    for (auto& [block, info] : impl_->blocks) free(block);
    for (auto& record : impl_->cvars) {
        free(record->name);
        free(record->string);
        free(record->latched_string);
    }
    if (current_server == this) current_server = nullptr;
    delete impl_;
}

// ---- the loader ----

bool Server::load_module(std::string* error) {
    if (exports_) return true;
    Impl& impl = *impl_;
    // Every refusal goes through here: it reports and stores the text, marks the module as refused
    // for good and unloads it. It returns false so that callers can write "return refuse(...)".
    auto refuse = [&](const std::string& text) {
        impl.errf("%s\n", text.c_str());
        error_text_ = text;
        impl.module_refused = true;
        if (error) *error = text;
        if (impl.dl_handle) dlclose(impl.dl_handle);
        impl.dl_handle = nullptr;
        return false;
    };
    current_server = this;

    std::string path = options_.module_path;
    // A linked-in entry point skips dlopen altogether. dl_handle then stays null, and shutdown has
    // nothing to unload.
    GetGameAPIFunction entry = options_.entry_point;
    const std::string module_label = entry ? std::string("(linked in)") : options_.module_path;
    if (!entry) {
        // A module left resident by an earlier Server (the loader may keep it)
        // would carry that run's globals; load a private copy instead.
        if (void* resident = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
            // RTLD_NOLOAD loads nothing but does add a reference when the module is resident, so
            // that is released here. The copy is a different file, which the loader maps
            // separately with fresh globals. If copying fails, path is unchanged and the original
            // is opened.
            dlclose(resident);
            char name[] = "/tmp/ravok-module-XXXXXX";
            int fd = mkstemp(name);
            if (fd >= 0) {
                close(fd);
                std::error_code ec;
                fs::copy_file(path, name, fs::copy_options::overwrite_existing, ec);
                if (!ec) {
                    impl.scratch_module_copy = name;
                    path = name;
                }
            }
    }
    // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than at its first call
    // during play.
    impl.dl_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!impl.dl_handle) {
        const char* why = dlerror();
        return refuse("cannot load module " + options_.module_path + ": " + (why ? why : "unknown reason"));
    }
    entry = reinterpret_cast<GetGameAPIFunction>(dlsym(impl.dl_handle, "GetGameAPI"));
    if (!entry) return refuse("refusing module " + options_.module_path + ": no GetGameAPI entry point");
    }

    // Static because the module receives a pointer to the table and may keep it long after this
    // function returns.
    static HostImports imports;
    imports = make_imports();
    GameExports* ex = entry(&imports);
    if (!ex) return refuse("refusing module " + module_label + ": GetGameAPI returned nothing");
    if (ex->apiversion != game_api_version)
        return refuse("refusing module " + module_label + ": interface version " +
                      std::to_string(ex->apiversion) + ", expected " + std::to_string(game_api_version));
    // The host steps through the module's array by this size and reads the records with its own
    // layout, so the two must agree exactly.
    if (ex->edict_size != edict_record_size)
        return refuse("refusing module " + module_label + ": entity record size " +
                      std::to_string(ex->edict_size) + ", expected " + std::to_string(edict_record_size));
    impl.loaded_path = path;

    // The module opens its files as "./<game>/...".
    char cwd[4096];
    // Taken before chdir so that shutdown can go back. If it stays empty, shutdown leaves the
    // directory alone.
    if (getcwd(cwd, sizeof cwd)) impl.saved_cwd = cwd;
    const std::string& workdir = options_.workdir.empty() ? options_.basedir : options_.workdir;
    if (!options_.homedir.empty()) {
        std::string why;
        if (!prepare_home(options_.basedir, options_.homedir, cvar_string("game"), why))
            return refuse("cannot prepare the home directory " + options_.homedir + ": " + why);
    }
    if (chdir(workdir.c_str()) != 0) impl.errf("cannot enter %s; files are read from the current directory\n",
                                                workdir.c_str());

    // Set before Init because callbacks made during start-up need it: entity_number, for one,
    // answers -1 while it is null.
    exports_ = ex;
    if (!HOST_GUARDED_CALL(impl, ex->Init())) {
        // The module stopped inside its own start-up: it cannot be shut down
        // cleanly, only unloaded.
        exports_ = nullptr;
        // The message is built from the text error() stored before refuse overwrites it. With
        // exports_ null, a later shutdown() returns at once and does not call into the unloaded
        // module.
        return refuse("module " + module_label + " failed to start: " + error_text_);
    }
    // Entity 0 is the world, so at most max_edicts - 1 slots can be clients. The count the module
    // reports after Init lowers this further: a setting of 16 with num_edicts 9 gives 8.
    maxclients_ = impl.slots_from_setting(std::max(0, ex->max_edicts - 1));
    if (ex->num_edicts > 1) maxclients_ = std::min(maxclients_, ex->num_edicts - 1);
    // One extra element lets these be indexed directly by client number, 1 to maxclients_.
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
    HOST_GUARDED_CALL(impl, ex->Shutdown());
    // Cleared even when Shutdown ended in an error, so a second call does nothing. ex may point
    // into the module's own memory and must not be used after dlclose.
    exports_ = nullptr;
    level_running_ = false;
    if (impl.dl_handle) dlclose(impl.dl_handle);
    impl.dl_handle = nullptr;
    if (!impl.scratch_module_copy.empty()) {
        unlink(impl.scratch_module_copy.c_str());
        impl.scratch_module_copy.clear();
    }
    if (!impl.saved_cwd.empty() && chdir(impl.saved_cwd.c_str()) != 0) {
        impl.errf("cannot return to %s\n", impl.saved_cwd.c_str());
    }
    impl.saved_cwd.clear();
}

// Runs caller code under the same guard as module calls, so an error() inside it returns false
// here instead of aborting. Queued work runs in either case; a null fn runs nothing.
bool Server::guarded_call(void (*fn)(void*), void* context) {
    current_server = this;
    if (!fn) return false;
    bool ok = HOST_GUARDED_CALL(*impl_, fn(context));
    impl_->run_queued();
    return ok;
}

HostImports Server::imports() { return make_imports(); }

// mkdtemp rewrites the X's in name with a unique suffix. Either failure gives an empty string.
// Nothing here removes the directory, so that is left to the caller.
std::string make_scratch_basedir(const std::string& basedir) {
    char name[] = "/tmp/ravok-base-XXXXXX";
    if (!mkdtemp(name)) return "";
    std::error_code ec;
    fs::copy(basedir, name, fs::copy_options::recursive, ec);
    if (ec) return "";
    return name;
}

}  // namespace host
