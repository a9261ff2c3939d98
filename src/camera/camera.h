// The spectator camera: a client turned into an automatic camera with four
// modes that watches the players.
#pragma once

#include "core/records.h"

enum CameraMode : int32_t { CAM_DOREVODUZI = 1, CAM_CHASE = 2, CAM_BIRDVIEW = 3, CAM_TV = 4 };

// Turns the client's entity into a camera; the caller sets camera_mode.
void CreateCamera(Edict* ent);
// Runs for every movement command of a camera instead of the player movement.
void CameraThink(Edict* ent);
void CamNext(Edict* ent);
void CamPrev(Edict* ent);

int NumVisiblePlayers(Edict* ent);
Edict* ClosestVisible(Edict* ent);
Edict* BestViewPlayer(Edict* ent);
Edict* GetFirstValidPlayer(Edict* ent);
Edict* GetRandomValidPlayer(Edict* ent);
int FirstValidPlayer();
int LastValidPlayer();
Edict* GetNextValidPlayer(Edict* player);
Edict* GetPrevValidPlayer(Edict* player);
void RepositionAtPlayer(Edict* camera);
void PointCamAtPlayer(Edict* camera);
void FindNewTVSpot(Edict* camera);
