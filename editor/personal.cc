// Personal dictionaries. For now the chooser opens nothing: it returns with nothing
// changed, so Home leaves the editor in main mode, and packing has nothing to do.
#include "editor/personal.h"

void Choose_Personal_Dictionary() {}

void Pack_Personal_Dictionary() {}
