// kxdict restore (being written)
#include "tools/kxdict.h"
int Kx_Restore(int, char**) { return Kx_Fail("restore", "not built yet"); }
