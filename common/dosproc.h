// The DOS process services the programs use, provided on Linux.
#pragma once
#include <cstdint>
#include "common/text.h"

// The value of an environment variable as a text (empty when not set).
Text Dos_Get_Env(const char* name);
// The full DOS path of the running program (from /proc/self/exe), e.g. C:\USR\BIN\LEXORDER.
Text Dos_Program_Path();
// When not empty, the path Dos_Program_Path gives instead (tests place the program).
extern Text ProgramPathOverride;
// Bytes the process may still allocate: the smaller of what the system reports available
// and what the address-space and data-size limits leave.
int64_t Dos_Free_Memory();
// The local wall-clock time of day.
void Dos_Get_Time(int& hour, int& minute, int& second, int& hundredths);
