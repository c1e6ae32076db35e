// The key decoder: raw terminal bytes in, DOS key codes out.
#include "screen/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds each chunk and lets the Esc delay pass after it, as a terminal does when the
// user stops typing; returns every code that came out.
std::vector<int> Decode(const std::vector<std::string>& chunks, KeyDecoder& d) {
  std::vector<int> out;
  for (const std::string& chunk : chunks) {
    Key_Decoder_Feed(d, reinterpret_cast<const uint8_t*>(chunk.data()),
                     static_cast<int>(chunk.size()));
    Key_Decoder_Timeout(d);
    for (int c; (c = Key_Decoder_Next(d)) >= 0;) out.push_back(c);
  }
  return out;
}

std::vector<int> Decode_Utf8_Terminal(const std::vector<std::string>& chunks) {
  KeyDecoder d;
  Key_Decoder_Reset(d, true);
  return Decode(chunks, d);
}

struct KeyCase {
  const char* What;
  std::vector<std::string> Chunks;  // the Esc delay passes after each chunk
  std::vector<int> Codes;
};

const KeyCase KeyCases[] = {
    // xterm, normal and application cursor mode
    {"xterm arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {0, 72, 0, 80, 0, 77, 0, 75}},
    {"xterm Home End", {"\x1b[H\x1b[F"}, {0, 71, 0, 79}},
    {"SS3 arrows", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {0, 72, 0, 80, 0, 77, 0, 75}},
    {"SS3 Home End", {"\x1bOH\x1bOF"}, {0, 71, 0, 79}},
    {"F1..F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {0, 59, 0, 60, 0, 61, 0, 62}},
    {"F5..F10", {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"},
     {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
    {"Ins Del PgUp PgDn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {0, 82, 0, 83, 0, 73, 0, 81}},
    // tmux/screen and the Linux console
    {"Home End as 1~ 4~", {"\x1b[1~\x1b[4~"}, {0, 71, 0, 79}},
    {"Linux console F1..F5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    // rxvt
    {"rxvt Home End", {"\x1b[7~\x1b[8~"}, {0, 71, 0, 79}},
    {"rxvt F1..F4", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~"}, {0, 59, 0, 60, 0, 61, 0, 62}},
    {"rxvt Shift finals", {"\x1b[3$\x1b[7$"}, {0, 83, 0, 71}},
    {"rxvt Shift-arrows", {"\x1b[a\x1b[d"}, {0, 72, 0, 75}},
    // Shift leaves cursor and editing keys as they are
    {"xterm Shift-Up", {"\x1b[1;2A"}, {0, 72}},
    {"xterm Shift-Home", {"\x1b[1;2H"}, {0, 71}},
    {"xterm Shift-Del", {"\x1b[3;2~"}, {0, 83}},
    {"old xterm SS3 Shift", {"\x1bO2C"}, {0, 77}},
    // Ctrl and Alt make other PC keys, as does any modifier with a function key: ignored
    {"xterm Ctrl-Up", {"\x1b[1;5Aa"}, {'a'}},
    {"xterm Alt-Left", {"\x1b[1;3Db"}, {'b'}},
    {"xterm Ctrl-Del", {"\x1b[3;5~c"}, {'c'}},
    {"xterm Shift-F1", {"\x1b[1;2Pd"}, {'d'}},
    {"xterm Alt-F5", {"\x1b[15;3~e"}, {'e'}},
    {"old xterm SS3 Ctrl", {"\x1bO5Cf"}, {'f'}},
    {"rxvt Ctrl-Ins ignored, Ctrl-Shift-PgUp its Ctrl form", {"\x1b[2^\x1b[5@g"}, {0, 132, 'g'}},
    {"xterm Alt-Home, Ctrl-Alt-End", {"\x1b[1;3H\x1b[1;7Fj"}, {'j'}},
    // Ctrl with Home, End, PgUp, PgDn: the PC's Ctrl forms 119, 117, 132, 118
    {"xterm Ctrl-Home Ctrl-End", {"\x1b[1;5H\x1b[1;5F"}, {0, 119, 0, 117}},
    {"xterm Ctrl-PgUp Ctrl-PgDn", {"\x1b[5;5~\x1b[6;5~"}, {0, 132, 0, 118}},
    {"Ctrl-Home Ctrl-End as 1;5~ 4;5~", {"\x1b[1;5~\x1b[4;5~"}, {0, 119, 0, 117}},
    {"rxvt Ctrl finals", {"\x1b[7^\x1b[8^\x1b[5^\x1b[6^"}, {0, 119, 0, 117, 0, 132, 0, 118}},
    {"SS3 Ctrl-Home, xterm Ctrl-Shift-End", {"\x1bO5H\x1b[1;6F"}, {0, 119, 0, 117}},
    {"rxvt Ctrl-arrow", {"\x1bOdh"}, {'h'}},
    {"rxvt Shift-F5", {"\x1b[15$i"}, {'i'}},
    // keypad in application mode
    {"keypad Enter and digits", {"\x1bOM\x1bOp\x1bOy"}, {13, '0', '9'}},
    // the keypad's Enter as a line feed (Ctrl-J too) is Enter
    {"line feed", {"\n", "a\nb"}, {13, 'a', 13, 'b'}},
    // mouse reports (tracking left on by another program) are no keys: the X10 form's
    // three values are never read as keys ('!' would list section "!", ' ' and '#' are
    // button values), nor are SGR and urxvt reports
    {"X10 click and release at column 1, row 1", {"\x1b[M !!\x1b[M#!!a"}, {'a'}},
    {"X10 report run into keys", {"x\x1b[M`AB\x1b[Aq"}, {'x', 0, 72, 'q'}},
    {"X10 values that look like Esc and a sequence", {"\x1b[M\x1b[A" "b"}, {'b'}},
    {"X10 far column of mode 1005 (UTF-8)", {"\x1b[M \xc4\x80!c"}, {'c'}},
    {"X10 far row of mode 1005, last", {"\x1b[M !\xc3\xbf" "d"}, {'d'}},
    {"X10 far column without mode 1005", {"\x1b[M \xc4!e"}, {'e'}},
    {"X10 byte values of 128 and more", {"\x1b[M\xa0\xff\x80" "f"}, {'f'}},
    {"X10 report cut short by the delay", {"\x1b[M !", "!g"}, {'!', 'g'}},
    {"Alt before an X10 report", {"\x1b\x1b[M !!h"}, {'h'}},
    {"SGR press and release", {"\x1b[<0;1;1M\x1b[<0;1;1mi"}, {'i'}},
    {"SGR wheel, far cell", {"\x1b[<64;300;200Mj"}, {'j'}},
    {"urxvt report", {"\x1b[32;1;1Mk"}, {'k'}},
    // single bytes
    {"Backspace as 127 and 8", {"\x7f\x08"}, {8, 8}},
    {"Tab Enter", {"\t\r"}, {9, 13}},
    {"Ctrl-A Ctrl-C Ctrl-Z", {"\x01\x03\x1a"}, {1, 3, 26}},
    {"printable ASCII", {"aZ ~!"}, {'a', 'Z', ' ', '~', '!'}},
    {"Ctrl-Space and Ctrl-backslash ignored", {std::string("\0a\x1c", 3)}, {'a'}},
    // typed UTF-8 that code page 437 has
    {"e acute pound n tilde", {"\xc3\xa9\xc2\xa3\xc3\xb1"}, {130, 156, 164}},
    {"light shade and house", {"\xe2\x96\x91\xe2\x8c\x82"}, {176, 127}},
    {"no-break space", {"\xc2\xa0"}, {255}},
    {"characters code page 437 lacks", {"\xe2\x82\xac\xf0\x9f\x98\x80x"}, {'x'}},
    {"overlong and surrogate forms", {"\xc0\x80\xe0\x80\x80\xed\xa0\x80y"}, {'y'}},
    {"stray continuation byte", {"\xa9z"}, {'z'}},
    {"UTF-8 cut short by ASCII", {"\xc3" "a"}, {'a'}},
    {"UTF-8 cut short by Esc sequence", {"\xe2\x96\x1b[A"}, {0, 72}},
    {"UTF-8 cut short by the delay", {"\xe2\x96", "b"}, {'b'}},
    // Esc
    {"lone Esc", {"\x1b"}, {27}},
    {"Esc then a key after the delay", {"\x1b", "a"}, {27, 'a'}},
    {"Esc Esc", {"\x1b\x1b"}, {27, 27}},
    {"three Esc", {"\x1b\x1b\x1b"}, {27, 27, 27}},
    {"Esc before a sequence", {"\x1b", "\x1b[B"}, {27, 0, 80}},
    {"Alt-letter ignored", {"\x1b" "a" "b"}, {'b'}},
    {"Alt-Up of rxvt ignored", {"\x1b\x1b[Ac"}, {'c'}},
    {"Esc then Alt-letter", {"\x1b\x1bxq"}, {27, 'q'}},
    {"Alt with e acute", {"\x1b\xc3\xa9"}, {130}},
    // unknown sequences are ignored whole, without eating the keys after them
    {"unknown tilde number", {"\x1b[99~x"}, {'x'}},
    {"F11 F12 not keys of ours", {"\x1b[23~\x1b[24~q"}, {'q'}},
    {"unknown final", {"\x1b[1;5Zr"}, {'r'}},
    {"private reply", {"\x1b[?1;2cs"}, {'s'}},
    {"bracketed paste marker", {"\x1b[200~t"}, {'t'}},
    {"unknown SS3", {"\x1bOzu"}, {'u'}},
    {"unknown Linux console form", {"\x1b[[Zv"}, {'v'}},
    {"intermediate byte", {"\x1b[2 qw"}, {'w'}},
    {"arrow with a count", {"\x1b[5A" "e"}, {'e'}},
    {"overlong parameters", {"\x1b[" + std::string(40, '1') + "~b"}, {'b'}},
    // cut short: the interrupting byte is decoded afresh
    {"CSI cut short by Esc", {"\x1b[1\x1b[A"}, {0, 72}},
    {"CSI cut short by Enter", {"\x1b[12\r"}, {13}},
    {"SS3 cut short by DEL", {"\x1bO\x7f"}, {8}},
    {"Linux form cut short", {"\x1b[[\x7f"}, {8}},
    {"CSI cut short by the delay", {"\x1b[2", "a"}, {'a'}},
    {"SS3 cut short by the delay", {"\x1bO", "\x1bOP"}, {0, 59}},
    // keys run together
    {"mixed stream", {"ab\x1b[Acd\x1b[3~\xc3\xa9"}, {'a', 'b', 0, 72, 'c', 'd', 0, 83, 130}},
};

TEST(KeyDecoder, SequencesGiveDosCodes) {
  for (const KeyCase& c : KeyCases) EXPECT_EQ(Decode_Utf8_Terminal(c.Chunks), c.Codes) << c.What;
}

TEST(KeyDecoder, EscWaitsForTheDelay) {
  KeyDecoder d;
  Key_Decoder_Reset(d, true);
  const uint8_t esc = 27;
  Key_Decoder_Feed(d, &esc, 1);
  EXPECT_TRUE(Key_Decoder_Partial(d));
  EXPECT_EQ(Key_Decoder_Next(d), -1);
  const uint8_t rest[] = {'[', 'A'};
  Key_Decoder_Feed(d, rest, 2);  // the rest of the sequence arrives in a later read
  EXPECT_FALSE(Key_Decoder_Partial(d));
  EXPECT_EQ(Key_Decoder_Next(d), 0);
  EXPECT_EQ(Key_Decoder_Next(d), 72);
  EXPECT_EQ(Key_Decoder_Next(d), -1);
}

TEST(KeyDecoder, FullQueueNeverSplitsAnExtendedKey) {
  KeyDecoder d;
  Key_Decoder_Reset(d, true);
  std::string bytes(KeyQueueSize - 1, 'a');
  bytes += "\x1b[A";
  Key_Decoder_Feed(d, reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<int>(bytes.size()));
  int count = 0, last = -1;
  for (int c; (c = Key_Decoder_Next(d)) >= 0; ++count) last = c;
  EXPECT_EQ(count, KeyQueueSize - 1);
  EXPECT_EQ(last, 'a');
}

TEST(KeyDecoder, SingleByteCharacterSet) {
  KeyDecoder d;
  Key_Decoder_Reset(d, false);
  d.HighMap[0xE9 - 0x80] = 130;  // e acute in ISO 8859-1
  EXPECT_EQ(Decode({"\xe9\xa4\x1b[B"}, d), (std::vector<int>{130, 0, 80}));
}

}  // namespace
