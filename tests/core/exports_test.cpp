// The built module as a host sees it: one exported entry point, the export
// table's version and record size.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/engine.h"

namespace {

// Runs nm on the module and keeps what follows the last space of each output line, so
// "0000000000001230 T GetGameAPI" gives "GetGameAPI". An nm that fails still leaves an open pipe
// and an empty list, so the caller has to check for that.
std::vector<std::string> dynamic_symbols(const char* path) {
    std::vector<std::string> names;
    std::string command = std::string("nm -D --defined-only ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (fgets(line, sizeof(line), pipe)) {
        // fgets keeps the line break; left on, "GetGameAPI\n" would not equal the expected name.
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        size_t space = text.rfind(' ');
        names.push_back(space == std::string::npos ? text : text.substr(space + 1));
    }
    pclose(pipe);
    return names;
}

TEST(ModuleExports, OnlyGetGameAPIIsExported) {
    std::vector<std::string> names = dynamic_symbols(RAVOK_MODULE_PATH);
    // With no names the loop below would find nothing unexpected and pass without having tested
    // the module.
    ASSERT_FALSE(names.empty()) << "nm found no symbols in " << RAVOK_MODULE_PATH;
    std::vector<std::string> unexpected;
    for (const std::string& name : names) {
        // Version-script nodes show up as absolute symbols of their own.
        if (name == "GetGameAPI" || name.empty()) continue;
        unexpected.push_back(name);
    }
    // The message is built only when the check fails, so front() is not reached on an empty
    // vector.
    EXPECT_TRUE(unexpected.empty()) << "first unexpected export: " << unexpected.front();
}

TEST(ModuleExports, GetGameAPIFillsTheTable) {
    // RTLD_NOW resolves the module's functions here, so a missing one fails the load and not a
    // later call.
    void* handle = dlopen(RAVOK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto api = reinterpret_cast<GetGameAPIFunction>(dlsym(handle, "GetGameAPI"));
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(dlsym(handle, "InitGame"), nullptr);
    EXPECT_EQ(dlsym(handle, "G_RunFrame"), nullptr);

    HostImports imports{};  // not called before Init
    GameExports* exports = api(&imports);
    ASSERT_NE(exports, nullptr);
    EXPECT_EQ(exports->apiversion, 3);
    EXPECT_EQ(exports->edict_size, 968);
    // The entries have different function types; the cast to void* lets one list hold them all.
    for (auto fn : {(void*)exports->Init, (void*)exports->Shutdown, (void*)exports->SpawnEntities,
                    (void*)exports->WriteGame, (void*)exports->ReadGame, (void*)exports->WriteLevel,
                    (void*)exports->ReadLevel, (void*)exports->ClientConnect, (void*)exports->ClientBegin,
                    (void*)exports->ClientUserinfoChanged, (void*)exports->ClientDisconnect,
                    (void*)exports->ClientCommand, (void*)exports->ClientThink, (void*)exports->RunFrame,
                    (void*)exports->ServerCommand})
        EXPECT_NE(fn, nullptr);
    dlclose(handle);
}

}  // namespace
