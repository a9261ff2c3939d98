// Gadgets: player equipment that is not a weapon - the jetpack, the
// grappling hook, the scanner, invisibility, the flashlight, the self
// teleporter, fake death and vomiting.
#pragma once

#include "core/records.h"

struct ItemDef;

// ==== jetpack ====
bool Jet_Active(Edict* ent);
void Use_Jet(Edict* ent, const ItemDef* item);
void Jet_ApplyJet(Edict* ent, UserCmd* cmd);
void Jet_ApplyLifting(Edict* ent);
void Jet_ApplyRolling(Edict* ent, vec3 right);
void Jet_ApplySparks(Edict* ent);
// True when the player was lifted off the ground.
bool Jet_AvoidGround(Edict* ent);
void Jet_BecomeExplosion(Edict* ent, int damage);

// ==== grappling hook ====
enum HookState : int32_t { HOOK_NONE = 0, HOOK_FLYING = 1, HOOK_HOLDING = 2, HOOK_PULLING = 3 };
void Cmd_Hook_f(Edict* ent);
void Grapple_Fire(Edict* ent);
void Grapple_Touch(Edict* self, Edict* other, Plane* plane, Surface* surf);
void Grapple_Think(Edict* self);
void Grapple_DrawCable(Edict* self);
void Grapple_Reset(Edict* self);
// As P_ProjectSource, but from the other hand.
void P_ProjectSource2(Client* client, vec3 point, vec3 distance, vec3 forward, vec3 right, vec3& result);

// ==== scanner, invisibility and the rest ====
void Use_Invisibility(Edict* ent, const ItemDef* item);
void Toggle_Scanner(Edict* ent);
// Appends the radar to a layout being built (at most size bytes in all).
void ShowScanner(Edict* ent, char* layout, size_t size);
void FlashLightThink(Edict* self);
void Teleport(Edict* ent);
void Teleport_Think(Edict* self);
void FakeDeath(Edict* ent);
void ThrowUpNow(Edict* ent);
