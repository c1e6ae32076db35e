// kxdict merge (being written)
#include "tools/kxdict.h"
int Kx_Merge(int, char**) { return Kx_Fail("merge", "not built yet"); }
