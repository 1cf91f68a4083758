// The instance's description in the host's filter list, its script line, and the script command
// that replays it.
#pragma once

#include "vdf/vdfilter.h"

extern const char* const InterlacedWords[2];

// Writes at most limit characters of the formatted text, then a zero byte (limit + 1 bytes at most).
// A null buffer or a negative limit writes nothing.
void FormatBounded(char* buffer, int limit, const char* format, ...) __attribute__((format(printf, 3, 4)));

void VDCALL FilterString2(const FilterActivation* fa, const FilterFunctions* ff, char* buf, int maxLength);
void VDCALL FilterString(const FilterActivation* fa, const FilterFunctions* ff, char* buf);
bool VDCALL FilterScriptString(FilterActivation* fa, const FilterFunctions* ff, char* buf, int bufLength);
void VDCALL ScriptConfig(IScriptInterpreter* isi, void* context, CScriptValue* argv, int argc);
