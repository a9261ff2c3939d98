// Console variables and tagged memory of the host.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/protocol.h"
#include "server_internal.h"

namespace host {

namespace {

// Keeps the console variables in three views of the same records: an owning list, a name index and
// a linked chain for walking. Lookups go through the index, and changes pass through a setter that
// refuses, postpones or stores the new text, with the number parsed again at each store. Postponed
// values wait in the record until they are applied together. Memory blocks are entered in a table
// by address, so that they can be released singly or by tag and counted. Text held by a record
// comes from strdup and must be released with free.
char* copy_text(const char* text) { return strdup(text ? text : ""); }

}  // namespace

ConsoleVar* Server::Impl::cvar_find(const char* name) const {
    if (!name) return nullptr;
    auto it = cvar_index.find(name);
    return it == cvar_index.end() ? nullptr : it->second;
}

void Server::Impl::cvar_store(ConsoleVar* v, const char* value) {
    free(v->string);
    v->string = copy_text(value);
    // The number always follows the text: "12abc" gives 12, and text with no leading number gives
    // 0.
    v->value = float(atof(v->string));
    v->modified = 1;
}

// Callers look the name up first; nothing here checks for a duplicate.
ConsoleVar* Server::Impl::cvar_create(const char* name, const char* value, int flags) {
    // Each record is allocated once and never moves: the module keeps pointers.
    auto record = std::make_unique<ConsoleVar>();
    ConsoleVar* v = record.get();
    v->name = copy_text(name);
    v->string = copy_text(value);
    v->latched_string = nullptr;
    v->flags = flags;
    v->modified = 1;
    v->value = float(atof(v->string));
    v->next = cvar_head;
    cvar_head = v;
    // Only the owning pointer moves into the list, so v stays valid for the index and the return.
    cvars.push_back(std::move(record));
    cvar_index.emplace(v->name, v);
    return v;
}

// The module's cvar slot: an existing variable keeps its value (set on the
// command line before the module loaded) and gains the flags; a missing one is
// created with the default. A null default only looks the variable up.
ConsoleVar* Server::Impl::cvar_get(const char* name, const char* value, int flags) {
    if (!name || !name[0]) return nullptr;
    if (ConsoleVar* v = cvar_find(name)) {
        v->flags |= flags;
        return v;
    }
    if (!value) return nullptr;
    return cvar_create(name, value, flags);
}

// Returns the variable even when the change was refused or postponed, so a non-null result does
// not mean the value is in force. Forcing skips both the read-only and the latch rules.
ConsoleVar* Server::Impl::cvar_set(const char* name, const char* value, bool force, bool from_console) {
    if (!name || !name[0]) return nullptr;
    if (!value) value = "";
    ConsoleVar* v = cvar_find(name);
    if (!v) return cvar_create(name, value, 0);
    if (!force) {
        if (v->flags & setting_read_only) {
            outf("%s is write protected.\n", name);
            return v;
        }
        // With "8" in force, setting "16" leaves "8" and stores "16" as pending. Setting "16"
        // again returns without a second message, and setting "8" drops the pending value.
        if ((v->flags & setting_latched) && latch_active) {
            if (v->latched_string && strcmp(v->latched_string, value) == 0) return v;
            free(v->latched_string);
            v->latched_string = nullptr;
            if (strcmp(v->string, value) == 0) return v;
            v->latched_string = copy_text(value);
            if (from_console) outf("%s will be changed for the next level.\n", name);
            return v;
        }
    }
    // A direct store cancels any pending value, which would otherwise overwrite this one when
    // latched values are applied.
    free(v->latched_string);
    v->latched_string = nullptr;
    cvar_store(v, value);
    return v;
}

void Server::Impl::cvar_apply_latched() {
    for (auto& record : cvars) {
        ConsoleVar* v = record.get();
        if (!v->latched_string) continue;
        // The pending text is a buffer of its own, so it outlives the release of the old string
        // and is freed only after being copied.
        cvar_store(v, v->latched_string);
        free(v->latched_string);
        v->latched_string = nullptr;
    }
}

void* Server::Impl::tag_malloc(int size, int tag) {
    if (size < 0) {
        warn("tag_malloc: negative size " + std::to_string(size));
        return nullptr;
    }
    // A zero size still gets one byte, while the table records the size as 0.
    void* block = calloc(1, size_t(size) ? size_t(size) : 1);
    if (!block) {
        char text[96];
        snprintf(text, sizeof text, "tag_malloc: out of memory for %d bytes", size);
        error(text);
    }
    blocks.emplace(block, TaggedBlock{size_t(size), tag});
    ++allocations;
    return block;
}

void Server::Impl::tag_free(void* block) {
    if (!block) return;
    // The table is consulted before anything is freed, so a pointer it doesn't hold only draws a
    // warning.
    auto it = blocks.find(block);
    if (it == blocks.end()) {
        warn("tag_free: not a tagged block");
        return;
    }
    blocks.erase(it);
    free(block);
    ++frees;
}

void Server::Impl::free_tags(int tag) {
    for (auto it = blocks.begin(); it != blocks.end();) {
        if (it->second.tag == tag) {
            free(it->first);
            // The address is read from the entry before erase destroys it, and erase supplies the
            // next position.
            it = blocks.erase(it);
            ++frees;
        } else {
            ++it;
        }
    }
}

// ---- the public face ----

bool Server::set_cvar(const std::string& name, const std::string& value) {
    ConsoleVar* v = impl_->cvar_find(name.c_str());
    // Tested here as well because cvar_set's result cannot tell a refusal from a change. True may
    // still mean that the value is only pending.
    if (v && (v->flags & setting_read_only)) {
        impl_->outf("%s is write protected.\n", name.c_str());
        return false;
    }
    impl_->cvar_set(name.c_str(), value.c_str(), false, true);
    return true;
}

void Server::force_cvar(const std::string& name, const std::string& value) {
    impl_->cvar_set(name.c_str(), value.c_str(), true, true);
}

ConsoleVar* Server::find_cvar(const std::string& name) const { return impl_->cvar_find(name.c_str()); }

std::string Server::cvar_string(const std::string& name) const {
    ConsoleVar* v = find_cvar(name);
    // Gives the value in force, not a pending one; a missing variable looks the same as an empty
    // one.
    return v ? v->string : "";
}

float Server::cvar_value(const std::string& name) const {
    ConsoleVar* v = find_cvar(name);
    return v ? v->value : 0.0f;
}

MemoryStats Server::memory_stats() const {
    MemoryStats stats;
    stats.allocations = impl_->allocations;
    stats.frees = impl_->frees;
    // Block and byte totals cover only what is still held, in requested sizes, whereas the two
    // counters above run over all calls.
    for (const auto& [block, info] : impl_->blocks) {
        ++stats.blocks;
        stats.bytes += long(info.size);
        TagStats& t = stats.by_tag[info.tag];
        ++t.blocks;
        t.bytes += long(info.size);
    }
    return stats;
}

}  // namespace host

namespace host {

std::vector<std::string> Server::cvar_names() const {
    std::vector<std::string> names;
    // Names come out in creation order, the reverse of the chain from cvar_head.
    for (const auto& record : impl_->cvars) names.emplace_back(record->name);
    return names;
}

}  // namespace host
