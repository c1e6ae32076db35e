// kxdict: the companion command line of the dictionary toolset.
#include "common/runstop.h"
#include "tools/kxdict.h"

int main(int argc, char** argv) {
  // Before any other file: a closed standard descriptor is held by /dev/null, so that no
  // file of the dictionary takes its number (and receives kxdict's lines); a closed
  // standard output counts as one that cannot be written.
  Keep_Standard_Files_Open();
  return Kx_Main(argc, argv);
}
