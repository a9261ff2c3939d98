// Registries of model, sound and image names, and the read-back that dmhost
// and the tests use: entities, player states, config strings, layouts.
#include "server.h"

#include <string>

#include "server_internal.h"

namespace host {

namespace {

// configstring and last_layout return references, so their out-of-range answer must outlive the
// call.
const std::string empty_text;

}  // namespace

// Turns a module pointer into its slot by byte offset: with records of 1000 bytes, offset 2000 is
// entity 2 and 2500 gives -1. The bound is max_edicts, so a slot beyond the current num_edicts
// still has a number.
int Server::Impl::entity_number(const Edict* ent) const {
    GameExports* ex = server.exports_;
    if (!ent || !ex || !ex->edicts || ex->edict_size <= 0) return -1;
    ptrdiff_t offset = reinterpret_cast<const char*>(ent) - reinterpret_cast<const char*>(ex->edicts);
    if (offset < 0 || offset % ex->edict_size != 0) return -1;
    long n = long(offset / ex->edict_size);
    if (n >= ex->max_edicts) return -1;
    return int(n);
}

// The world holds its own copy of the count, so this must be repeated after calls in which the
// module may have added entities.
void Server::Impl::sync_world() {
    if (server.exports_) server.world_.set_num_edicts(server.exports_->num_edicts);
}

// ---- registries ----

int Server::Impl::register_name(Registry& r, const char* name) {
    // Index 0 means "none": it answers an empty name, and a full registry too.
    if (!name || !name[0]) return 0;
    auto it = r.indices.find(name);
    if (it != r.indices.end()) return it->second;
    if (int(r.names.size()) >= Registry::capacity) {
        warn(std::string(r.kind) + "index: too many " + r.kind + "s, \"" + name + "\" refused");
        return 0;
    }
    // The new index is the size before the append, which keeps names[index] and indices[name]
    // inverse to each other. A name registered twice returned its first index above.
    int index = int(r.names.size());
    r.names.emplace_back(name);
    r.indices.emplace(name, index);
    return index;
}

// ---- read-back ----

std::vector<std::string> Server::prints_to(int client) const {
    std::vector<std::string> texts;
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
    auto it = r.indices.find(name);
    // An unknown name gives 0, matching register_name; looking up never registers.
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
    // Bounded by max_edicts, not num_edicts, so free slots can be read as well. Callers check
    // inuse where it matters.
    if (!exports_ || !exports_->edicts || number < 0 || number >= exports_->max_edicts) return nullptr;
    return reinterpret_cast<EdictShared*>(reinterpret_cast<char*>(exports_->edicts) +
                                          size_t(number) * size_t(exports_->edict_size));
}

int Server::num_edicts() const { return exports_ ? exports_->num_edicts : 0; }
int Server::max_edicts() const { return exports_ ? exports_->max_edicts : 0; }

PlayerState* Server::player_state(int client) const {
    // Client numbers are entity numbers, and 0 is the world, so valid clients start at 1. The
    // result is also null while the entity has no client record.
    if (client < 1 || client > maxclients_) return nullptr;
    EdictShared* e = edict(client);
    return e && e->client ? reinterpret_cast<PlayerState*>(e->client) : nullptr;
}

const std::string& Server::last_layout(int client) const {
    // Slot 0 passes this test because layouts has maxclients_ + 1 entries. The reference shows
    // later changes, as begin_level clears the texts in place.
    if (client < 0 || client >= int(impl_->layouts.size())) return empty_text;
    return impl_->layouts[client];
}

}  // namespace host
