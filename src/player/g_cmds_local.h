// Helpers shared by the two halves of the client command set.
#pragma once

#include <vector>

#include "core/records.h"

struct ItemDef;

bool has_class_name(const ItemDef* it, const char* classname);
// Health above 0 and not faking death.
bool alive_and_present(const Edict* ent);
bool is_bot_entity(const Edict* ent);
// A fresh entity slot for something a typed command creates, or null when
// taking it would eat into the slots the game keeps for its own entities.
Edict* spawn_for_command();

// Appends the extended command words to a list.
void AppendExtendedCommandWords(std::vector<const char*>& words);
