// The DOS process services (first version).
#include "common/dosproc.h"

#include <cstdlib>

Text Dos_Get_Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? Text{} : Text_Of(v);
}

Text Dos_Program_Path() { return Text{}; }

int64_t Dos_Free_Memory() { return int64_t{1} << 30; }

void Dos_Get_Time(int& hour, int& minute, int& second, int& hundredths) {
  hour = minute = second = hundredths = 0;
}
