// The scanner: a radar drawn over the screen that shows where the other
// players are and whether they stand above or below.
#include <cstring>

#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "world/world.h"

namespace {

constexpr int sweep_pictures = 18;
constexpr float scanner_range = 2048;
constexpr float radar_scale = 60.0f / scanner_range;  // 2048 units map to 60 pixels
constexpr float height_step = 1.0f / 32;              // 32 units make one step up or down
constexpr int radar_centre_x = -62;
constexpr int radar_centre_y = 58;

const char* const sweep_names[sweep_pictures] = {
    "scanner/scan01", "scanner/scan02", "scanner/scan03", "scanner/scan04", "scanner/scan05", "scanner/scan06",
    "scanner/scan07", "scanner/scan08", "scanner/scan09", "scanner/scan10", "scanner/scan11", "scanner/scan12",
    "scanner/scan13", "scanner/scan14", "scanner/scan15", "scanner/scan16", "scanner/scan17", "scanner/scan18",
};

bool shows_on_radar(const Edict* viewer, const Edict* other) {
    return other != viewer && other->inuse && other->client && other->health > 0 && !other->client->fakedeath_on;
}

void add_blip(LayoutText* layout, int limit, const Edict* viewer, const Edict* other) {
    vec3 v = viewer->origin - other->origin;
    v.z = 0;
    float distance = VectorLength(v);
    if (distance > scanner_range) return;
    int height = int((viewer->origin.z - other->origin.z) * height_step);
    VectorNormalize(v);
    vec3 p;
    RotatePointAroundVector(p, vec3{0, 0, -1}, v, viewer->client->v_angle.y);
    p = p * (distance * radar_scale);
    const char* picture = height > 0 ? "scanner/down" : height < 0 ? "scanner/up" : "scanner/dot";
    Layout_Append(layout, limit, "xr %i yt %i picn %s ", int(p.y + float(radar_centre_x)),
                  int(p.x + float(radar_centre_y)), picture);
}

}  // namespace

void Toggle_Scanner(Edict* ent) {
    Client* client = ent->client;
    if (!client || ent->health < 1) return;
    if (client->scanner_on) {
        client->scanner_on = 0;
        cprintf2(ent, print_high, "Scanner OFF\n");
        return;
    }
    if (!it_cells || client->pers.inventory[item_index(it_cells)] < 1) {
        cprintf2(ent, print_high, "You don't have enough cells to run your scanner!\n");
        return;
    }
    cprintf2(ent, print_high, "Scanner ON\n");
    client->showscores = 0;
    client->showinventory = 0;
    // The drain time is left as it is: a scanner switched on after its
    // last period ran out pays its first cell at once.
    client->scanner_on = 1;
}

void ShowScanner(Edict* ent, char* text, size_t size) {
    Client* client = ent->client;
    if (!client || !text || size == 0) return;

    // The caller's text is taken up into a layout being built, so every
    // element is refused whole once it would not fit the caller's buffer.
    LayoutText layout;
    size_t existing = strnlen(text, size);
    if (existing >= size || existing > size_t(layout_max_length)) return;
    std::memcpy(layout.text, text, existing);
    layout.text[existing] = '\0';
    layout.length = int(existing);
    int limit = size - 1 < size_t(layout_max_length) ? int(size - 1) : layout_max_length;

    int frame = client->scanner_on;
    if (frame >= 1 && frame <= sweep_pictures)
        Layout_Append(&layout, limit, "xr -120 yt 0 picn %s ", sweep_names[frame - 1]);
    client->scanner_on = (frame >= 1 && frame < sweep_pictures) ? frame + 1 : 1;

    for (int i = 1; i <= game.maxclients; i++) {
        const Edict* other = g_edicts + i;
        if (shows_on_radar(ent, other)) add_blip(&layout, limit, ent, other);
    }

    std::memcpy(text, layout.text, size_t(layout.length) + 1);
}
