// Least bodies of the gadgets operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments:
//
//   Jet_Active: return false;
//   Use_Jet: nothing
//   Jet_ApplyJet: nothing
//   Jet_ApplyLifting: nothing
//   Jet_ApplyRolling: nothing
//   Jet_ApplySparks: nothing
//   Jet_AvoidGround: return false;
//   Jet_BecomeExplosion: nothing
//   Cmd_Hook_f: nothing
//   Grapple_Fire: nothing
//   Grapple_Touch: nothing
//   Grapple_Think: nothing
//   Grapple_DrawCable: nothing
//   Grapple_Reset: nothing
//   P_ProjectSource2: nothing
//   Use_Invisibility: nothing
//   Toggle_Scanner: nothing
//   ShowScanner: nothing
//   FlashLightThink: nothing
//   Teleport: nothing
//   Teleport_Think: nothing
//   FakeDeath: nothing
//   ThrowUpNow: nothing
#include "gadgets/gadgets.h"

#include "core/core.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

bool Jet_Active(Edict* ent) { return false; }
void Use_Jet(Edict* ent, const ItemDef* item) {}
void Jet_ApplyJet(Edict* ent, UserCmd* cmd) {}
void Jet_ApplyLifting(Edict* ent) {}
void Jet_ApplyRolling(Edict* ent, vec3 right) {}
void Jet_ApplySparks(Edict* ent) {}
bool Jet_AvoidGround(Edict* ent) { return false; }
void Jet_BecomeExplosion(Edict* ent, int damage) {}
void Cmd_Hook_f(Edict* ent) {}
void Grapple_Fire(Edict* ent) {}
void Grapple_Touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {}
void Grapple_Think(Edict* self) {}
void Grapple_DrawCable(Edict* self) {}
void Grapple_Reset(Edict* self) {}
void P_ProjectSource2(Client* client, vec3 point, vec3 distance, vec3 forward, vec3 right, vec3& result) {}
void Use_Invisibility(Edict* ent, const ItemDef* item) {}
void Toggle_Scanner(Edict* ent) {}
void ShowScanner(Edict* ent, char* layout, size_t size) {}
void FlashLightThink(Edict* self) {}
void Teleport(Edict* ent) {}
void Teleport_Think(Edict* self) {}
void FakeDeath(Edict* ent) {}
void ThrowUpNow(Edict* ent) {}
