// The headless console back end: the image stays in memory for tests to read, keys come
// from a script, bells are counted.
#include "screen/headless.h"

#include <string>
#include <vector>

#include "screen/console.h"

int HeadlessBells = 0;
void (*HeadlessKeyHook)(int keys_read) = nullptr;
std::vector<std::string> HeadlessStatusShown;

namespace {

std::string KeyScript;
size_t KeyNext = 0;

// Notes row 1 (the status line) as presented, when it differs from the one noted last.
void Headless_Present() {
  std::string row;
  for (int x = 1; x <= ScreenCols; x++) row.push_back(static_cast<char>(Con_Cell_Char(x, 1)));
  while (!row.empty() && row.back() == ' ') row.pop_back();
  if (HeadlessStatusShown.empty() || HeadlessStatusShown.back() != row)
    HeadlessStatusShown.push_back(row);
}

bool Headless_Key_Waiting() { return KeyNext < KeyScript.size(); }

uint8_t Headless_Read_Key_Code() {
  if (HeadlessKeyHook != nullptr) HeadlessKeyHook(static_cast<int>(KeyNext));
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
  HeadlessKeyHook = nullptr;
  HeadlessStatusShown.clear();
  Reset_Console();
  ConBackend = &HeadlessBackend;
}

void Headless_Keys(std::string_view codes) { KeyScript.append(codes); }

int Headless_Keys_Left() { return static_cast<int>(KeyScript.size() - KeyNext); }
