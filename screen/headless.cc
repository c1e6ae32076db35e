// The headless console back end: the image stays in memory for tests to read, keys come
// from a script, bells are counted.
#include "screen/headless.h"

#include <string>

#include "screen/console.h"

int HeadlessBells = 0;

namespace {

std::string KeyScript;
size_t KeyNext = 0;

void Headless_Present() {}

bool Headless_Key_Waiting() { return KeyNext < KeyScript.size(); }

uint8_t Headless_Read_Key_Code() {
  if (KeyNext >= KeyScript.size()) throw HeadlessKeysExhausted{};
  return static_cast<uint8_t>(KeyScript[KeyNext++]);
}

void Headless_Bell() { HeadlessBells++; }

const ConsoleBackend HeadlessBackend = {Headless_Present, Headless_Key_Waiting,
                                        Headless_Read_Key_Code, Headless_Bell};

}  // namespace

void Start_Headless() {
  KeyScript.clear();
  KeyNext = 0;
  HeadlessBells = 0;
  Reset_Console();
  ConBackend = &HeadlessBackend;
}

void Headless_Keys(std::string_view codes) { KeyScript.append(codes); }

int Headless_Keys_Left() { return static_cast<int>(KeyScript.size() - KeyNext); }
