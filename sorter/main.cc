// LexOrder: rebuilds the main dictionary in the dictionary directory named by KELVX.CFG.
#include "sorter/lexorder.h"

int main() { return LexOrder_Main(); }
