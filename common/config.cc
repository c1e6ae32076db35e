// The configuration lookup (first version).
#include "common/config.h"

#include <cstring>

uint8_t ConfigRecord[ConfigRecordSize];
Text DictionaryDir;
Text ProductDir;

void Locate_Config() {}

void Reset_Config() {
  std::memset(ConfigRecord, 0, sizeof ConfigRecord);
  DictionaryDir = Text{};
  ProductDir = Text{};
}
