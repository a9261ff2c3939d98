// The match log ("StdLog"): one tab-separated line per game event, appended
// to the file named by "stdlogname" while "stdlogfile" is nonzero.
#pragma once

#include "core/records.h"

// ==== writer layer: makes the file available and formats one record ====

// Opens the file when logging is on and none is open; true while one is open.
bool sl_OpenLogFile(HostImports* imports);
// Closes the file and forgets the settings, so the next record starts over.
void sl_CloseLogFile(HostImports* imports);

void sl_LogVers(HostImports* imports);
// A null patch name writes an empty field.
void sl_LogPatch(HostImports* imports, const char* patch);
void sl_LogDate(HostImports* imports, const char* date);
void sl_LogTime(HostImports* imports, const char* time);
void sl_LogDeathFlags(HostImports* imports, unsigned long flags);
void sl_LogMapName(HostImports* imports, const char* title);
// Null names, team names, events or weapons write empty fields.
void sl_LogPlayerName(HostImports* imports, const char* name, const char* team, float time);
void sl_LogScore(HostImports* imports, const char* first, const char* second, const char* event,
                 const char* weapon, int points, float time);
void sl_LogPlayerLeft(HostImports* imports, const char* name, float time);
void sl_LogGameStart(HostImports* imports, float time);
void sl_LogGameEnd(HostImports* imports, float time);
void sl_LogPlayerConnect(HostImports* imports, const char* name, const char* team, float time);
void sl_LogPlayerTeamChange(HostImports* imports, const char* name, const char* team, float time);

// ==== game layer ====

// Writes the header once per opened file; true while a file is open. The
// patch name is remembered when a header is written.
bool sl_Logging(HostImports* imports, const char* patch);
void sl_GameStart(HostImports* imports, const LevelState& level);
// The game-end record; closes the file.
void sl_GameEnd(HostImports* imports, const LevelState& level);
// The kill or suicide record of a death, from the current meansOfDeath.
void sl_WriteStdLogDeath(HostImports* imports, const LevelState& level, Edict* victim, Edict* inflictor,
                         Edict* attacker);
void sl_LogPlayerDisconnect(HostImports* imports, const LevelState& level, Edict* ent);
