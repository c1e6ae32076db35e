// kxdict: the companion command line of the dictionary toolset.
#include "tools/kxdict.h"

int main(int argc, char** argv) { return Kx_Main(argc, argv); }
