// Least bodies of the camera operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments:
//
//   CreateCamera: nothing
//   CameraThink: nothing
//   CamNext: nothing
//   CamPrev: nothing
//   NumVisiblePlayers: return 0;
//   ClosestVisible: return nullptr;
//   BestViewPlayer: return nullptr;
//   GetFirstValidPlayer: return nullptr;
//   GetRandomValidPlayer: return nullptr;
//   FirstValidPlayer: return -1;
//   LastValidPlayer: return -1;
//   GetNextValidPlayer: return nullptr;
//   GetPrevValidPlayer: return nullptr;
//   RepositionAtPlayer: nothing
//   PointCamAtPlayer: nothing
//   FindNewTVSpot: nothing
#include "camera/camera.h"

#include "core/core.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

void CreateCamera(Edict* ent) {}
void CameraThink(Edict* ent) {}
void CamNext(Edict* ent) {}
void CamPrev(Edict* ent) {}
int NumVisiblePlayers(Edict* ent) { return 0; }
Edict* ClosestVisible(Edict* ent) { return nullptr; }
Edict* BestViewPlayer(Edict* ent) { return nullptr; }
Edict* GetFirstValidPlayer(Edict* ent) { return nullptr; }
Edict* GetRandomValidPlayer(Edict* ent) { return nullptr; }
int FirstValidPlayer() { return -1; }
int LastValidPlayer() { return -1; }
Edict* GetNextValidPlayer(Edict* player) { return nullptr; }
Edict* GetPrevValidPlayer(Edict* player) { return nullptr; }
void RepositionAtPlayer(Edict* camera) {}
void PointCamAtPlayer(Edict* camera) {}
void FindNewTVSpot(Edict* camera) {}
