// The names of personal dictionaries: from a user's name to the file name, and the name
// as the chooser shows it.
#include "common/personal_name.h"

#include <algorithm>
#include <cstring>

namespace {

// Up to max letters of t, upper-cased; digits, blanks, punctuation and the characters
// above 127 are dropped.
Text Letters_Of(const Text& t, int max) {
  Text r;
  for (int i = 0; i < t.Len && r.Len < max; i++) {
    uint8_t c = t.Ch[i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    if (c >= 'A' && c <= 'Z') r = r + c;
  }
  return r;
}

}  // namespace

Text Personal_File_Name(const Text& first_part, const Text& rest_part) {
  return (Letters_Of(rest_part, 8) + static_cast<uint8_t>('.')) + Letters_Of(first_part, 3);
}

Text Display_Name(const Text& name) {
  if (name.Len > 0) return name;
  return Text_Of("[unknown name]");
}

void Split_User_Name(const Text& name, Text& first_part, Text& rest_part) {
  int blank = Find_Text(name, Text_Of(" "));
  if (blank == 0) {
    first_part = name;
    rest_part = Text();
  } else {
    first_part = Copy_Text(name, 1, blank - 1);
    rest_part = Copy_Text(name, blank + 1, name.Len - blank);
  }
  first_part = Trim_Right(Trim_Left(first_part));
  rest_part = Trim_Right(Trim_Left(rest_part));
}

Text User_Record_Name(std::string_view users, uint32_t k) {
  if (users.size() / UserRecordSize <= k) return Text();
  const char* rec = users.data() + static_cast<size_t>(k) * UserRecordSize;
  const size_t n = std::min<size_t>(static_cast<uint8_t>(rec[0]), MaxUserName);
  return Text_Of(std::string_view(rec + 1, n));
}

int32_t Find_User_Record(std::string_view users, const Text& name) {
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(users.size() / UserRecordSize, MaxUserRecords));
  for (uint32_t k = 0; k < count; k++) {
    if (name.Len > 0 && User_Record_Name(users, k) == name) return static_cast<int32_t>(k);
  }
  return -1;
}
