// Menus: a table of entries shown as a layout, with a cursor that moves over
// the entries that can be selected.
#include <cstdlib>
#include <cstring>

#include "player/player.h"

// Keeps one heap-allocated handle per client and turns its entries into a layout text for that
// client. Opening stores the handle and picks a cursor, and moving that cursor sends the text
// again; selecting runs the callback of the current entry. An entry can be selected just when it
// has a callback, and a cursor of -1 means that none has. The entries array is held by pointer,
// not copied, so it must outlive the open menu.
static bool selectable(const PMenuEntry& entry) { return entry.select != nullptr; }

static void send_menu(Edict* ent) {
    PMenu_Update(ent);
    gi.unicast(ent, 1);
}

void PMenu_Open(Edict* ent, PMenuEntry* entries, int cur, int num) {
    if (!ent->client) return;
    if (ent->client->menu) {
        gi.debug_printf("warning, ent already has a menu\n");
        PMenu_Close(ent);
    }
    if (num < 0) num = 0;

    auto* menu = static_cast<PMenuHandle*>(std::malloc(sizeof(PMenuHandle)));
    if (!menu) return;
    menu->entries = entries;
    menu->num = num;

    // An unusable start falls back to the first selectable entry: with callbacks on entries 2 and
    // 4, a cur of 0 becomes 2.
    if (cur < 0 || cur >= num || !selectable(entries[cur])) {
        cur = -1;
        for (int i = 0; i < num; i++)
            if (selectable(entries[i])) {
                cur = i;
                break;
            }
    }
    menu->cur = cur;

    // While showscores is set, ClientEndServerFrame redraws the menu for human players every
    // fourth frame.
    ent->client->showscores = 1;
    ent->client->menu = menu;
    send_menu(ent);
}

void PMenu_Close(Edict* ent) {
    if (!ent->client || !ent->client->menu) return;
    std::free(ent->client->menu);
    ent->client->menu = nullptr;
    ent->client->showscores = 0;
}

void PMenu_Update(Edict* ent) {
    PMenuHandle* menu = ent->client ? ent->client->menu : nullptr;
    if (!menu) {
        gi.debug_printf("warning:  ent has no menu\n");
        return;
    }

    LayoutText layout;
    Layout_Clear(&layout);
    Layout_Append(&layout, layout_max_length, "xv 32 yv 8 picn inventory ");

    for (int i = 0; i < menu->num; i++) {
        const PMenuEntry& entry = menu->entries[i];
        const char* text = entry.text;
        if (!text || !*text) continue;

        bool highlighted = false;
        if (*text == '*') {
            highlighted = true;
            text++;
        }
        int length = int(std::strlen(text));
        int x;
        switch (entry.align) {
        // A character is 8 units wide, so ten characters start at 162 - 40 = 122 when centred and
        // at 260 - 80 = 180 when right-aligned.
        case PMENU_ALIGN_CENTER: x = 162 - 4 * length; break;
        case PMENU_ALIGN_RIGHT: x = 260 - 8 * length; break;
        default: x = 64; break;
        }
        bool current = i == menu->cur;
        // Makes room for the cursor glyph in front, so the text itself stays in its column.
        if (current) x -= 8;

        // A refused piece leaves the layout unchanged, so the entries placed so far are still
        // sent.
        if (!Layout_Append(&layout, layout_max_length, "yv %d xv %d ", 32 + 8 * i, x)) break;
        bool added;
        if (current) {
            // The carriage return is drawn as the cursor glyph.
            char marked[layout_capacity];
            marked[0] = '\r';
            // strncpy adds no terminator when it fills its count, hence the explicit one below.
            std::strncpy(marked + 1, text, sizeof marked - 2);
            marked[sizeof marked - 1] = '\0';
            added = Layout_AppendText(&layout, layout_max_length, "string2", marked);
        } else {
            added = Layout_AppendText(&layout, layout_max_length, highlighted ? "string2" : "string", text);
        }
        if (!added) break;
    }

    Layout_Write(&layout);
}

// Moves the cursor by step (+1 or -1) to the next selectable entry, wrapping.
static void move_cursor(Edict* ent, int step) {
    PMenuHandle* menu = ent->client ? ent->client->menu : nullptr;
    if (!menu || menu->cur < 0 || menu->num <= 0) return;

    int i = menu->cur;
    // Coming back to the starting entry ends the loop, so a menu with one selectable entry cannot
    // spin for ever.
    do {
        i += step;
        if (i >= menu->num) i = 0;
        if (i < 0) i = menu->num - 1;
        if (selectable(menu->entries[i])) break;
    } while (i != menu->cur);
    menu->cur = i;
    send_menu(ent);
}

void PMenu_Next(Edict* ent) { move_cursor(ent, 1); }
void PMenu_Prev(Edict* ent) { move_cursor(ent, -1); }

void PMenu_Select(Edict* ent) {
    PMenuHandle* menu = ent->client ? ent->client->menu : nullptr;
    if (!menu) return;
    // No current entry (nothing selectable) or an entry without a callback: nothing to run.
    if (menu->cur < 0 || menu->cur >= menu->num) return;
    PMenuEntry* entry = &menu->entries[menu->cur];
    // The callback may close the menu and free the handle, so menu must not be used after this
    // call.
    if (entry->select) entry->select(ent, entry);
}
