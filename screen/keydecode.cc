// The key decoder: terminal bytes to DOS key codes, by fixed tables.
#include "screen/keydecode.h"

#include <cstring>

#include "common/cp437.h"

namespace {

constexpr uint8_t Esc = 27;

// Scan codes of the extended keys.
constexpr uint8_t ScanHome = 71, ScanUp = 72, ScanPgUp = 73, ScanLeft = 75, ScanRight = 77,
                  ScanEnd = 79, ScanDown = 80, ScanPgDn = 81, ScanIns = 82, ScanDel = 83,
                  ScanF1 = 59;
// The PC's scan codes of the Ctrl forms that have a key of their own in the programs.
constexpr uint8_t ScanCtrlEnd = 117, ScanCtrlPgDn = 118, ScanCtrlHome = 119,
                  ScanCtrlPgUp = 132;

struct CtrlKey {
  uint8_t Scan;
  uint8_t CtrlScan;
};
const CtrlKey CtrlKeys[] = {
    {ScanHome, ScanCtrlHome}, {ScanEnd, ScanCtrlEnd}, {ScanPgUp, ScanCtrlPgUp},
    {ScanPgDn, ScanCtrlPgDn},
};

// "ESC [ n ~" (and rxvt's "$", "^", "@" finals): n to scan code, 0 for none. 1 and 4 are
// Home and End of the Linux console and tmux/screen, 7 and 8 those of rxvt; 11..15 are the
// F1..F5 of rxvt and old xterm; 17..21 are F6..F10 everywhere.
struct TildeKey {
  int N;
  uint8_t Scan;
};
const TildeKey TildeKeys[] = {
    {1, ScanHome},    {2, ScanIns},      {3, ScanDel},      {4, ScanEnd},
    {5, ScanPgUp},    {6, ScanPgDn},     {7, ScanHome},     {8, ScanEnd},
    {11, ScanF1},     {12, ScanF1 + 1},  {13, ScanF1 + 2},  {14, ScanF1 + 3},
    {15, ScanF1 + 4}, {17, ScanF1 + 5},  {18, ScanF1 + 6},  {19, ScanF1 + 7},
    {20, ScanF1 + 8}, {21, ScanF1 + 9},
};

// The final byte of "ESC [ ... X" or "ESC O ... X" for the keys named by their final alone.
struct FinalKey {
  uint8_t Final;
  uint8_t Scan;
};
const FinalKey FinalKeys[] = {
    {'A', ScanUp},    {'B', ScanDown},  {'C', ScanRight}, {'D', ScanLeft},
    {'H', ScanHome},  {'F', ScanEnd},   {'P', ScanF1},    {'Q', ScanF1 + 1},
    {'R', ScanF1 + 2}, {'S', ScanF1 + 3},
    // rxvt: Shift-arrows as "ESC [ a".."d" (Ctrl-arrows, "ESC O a".."d", are ignored).
    {'a', ScanUp},    {'b', ScanDown},  {'c', ScanRight}, {'d', ScanLeft},
};

// The numeric keypad in application mode, "ESC O X": the character it stands for.
struct KeypadKey {
  uint8_t Final;
  uint8_t Code;
};
const KeypadKey KeypadKeys[] = {
    {'M', 13},  {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'},
    {'n', '.'}, {'o', '/'}, {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'},
    {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
};

void Put_Code(KeyDecoder& d, uint8_t code) {
  if (d.QueueCount >= KeyQueueSize) return;
  d.Queue[(d.QueueHead + d.QueueCount) % KeyQueueSize] = code;
  d.QueueCount++;
}

// An extended key goes in whole or not at all, so the 0 is never left alone.
void Put_Extended(KeyDecoder& d, uint8_t scan) {
  if (d.QueueCount > KeyQueueSize - 2) return;
  Put_Code(d, 0);
  Put_Code(d, scan);
}

void Clear_Sequence(KeyDecoder& d) {
  d.SeqLen = 0;
  d.SeqTooLong = false;
  d.MetaEsc = false;
  d.Utf8Need = 0;
}

// A key that is a single byte other than Esc and not part of a UTF-8 character.
void Plain_Byte(KeyDecoder& d, uint8_t b) {
  if (b == 127 || b == 8) {
    Put_Code(d, 8);                // Backspace, whichever the terminal sends
  } else if (b == 10) {
    Put_Code(d, 13);               // the keypad's Enter as a line feed: Enter
  } else if (b >= 1 && b <= 26) {
    Put_Code(d, b);                // Ctrl-A..Ctrl-Z, among them Tab 9 and Enter 13
  } else if (b >= 32 && b < 127) {
    Put_Code(d, b);
  }
  // 0 (Ctrl-Space) would read as the start of an extended key; 28..31 have no key of the
  // programs: both are ignored.
}

// Reads the first two decimal parameters of a sequence between from and to (exclusive);
// a missing one is -1. Returns false for private forms ("<", "=", ">", "?") and for
// intermediate bytes.
bool Parse_Params(const uint8_t* p, int from, int to, int* first, int* second) {
  *first = *second = -1;
  if (from < to && p[from] >= '<' && p[from] <= '?') return false;
  int value = -1, index = 0;
  for (int i = from; i <= to; ++i) {
    uint8_t b = i < to ? p[i] : ';';
    if (b >= '0' && b <= '9') {
      if (value < 0) value = 0;
      if (value < 10000) value = value * 10 + (b - '0');
    } else if (b == ';' || b == ':') {
      if (index == 0) *first = value;
      else if (index == 1) *second = value;
      ++index;
      value = -1;
    } else {
      return false;                // an intermediate byte: no key of ours
    }
  }
  return true;
}

// The xterm modifier parameter is 1 + Shift 1 + Alt 2 + Ctrl 4 (+ Meta 8). On the PC,
// Shift leaves the cursor and editing keys as they are, while Ctrl and Alt make other
// keys of them, and any modifier makes another key of a function key: those are keys
// the programs do not know, so they are ignored.
// Ctrl with Home, End, PgUp and PgDn (Shift or not, as the PC gives the same codes) are
// the PC's Ctrl forms of those keys.
constexpr int NoModifier = 1, ShiftOnly = 2, CtrlOnly = 5, CtrlShift = 6;

bool Key_Allowed(uint8_t scan, int modifier) {
  if (modifier < 0) modifier = NoModifier;
  bool function_key = scan >= ScanF1 && scan < ScanF1 + 10;
  return modifier == NoModifier || (modifier == ShiftOnly && !function_key);
}

void Put_Key(KeyDecoder& d, uint8_t scan, int modifier) {
  if (modifier == CtrlOnly || modifier == CtrlShift) {
    for (const CtrlKey& k : CtrlKeys)
      if (k.Scan == scan) Put_Extended(d, k.CtrlScan);
    return;
  }
  if (Key_Allowed(scan, modifier)) Put_Extended(d, scan);
}

// "ESC [ params final" is complete.
void Decode_Csi(KeyDecoder& d, uint8_t final) {
  int n, modifier;
  if (!Parse_Params(d.Seq, 2, d.SeqLen, &n, &modifier)) return;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    // rxvt says the modifier by the final: "$" Shift, "^" Ctrl, "@" Ctrl-Shift.
    if (final == '$') modifier = ShiftOnly;
    if (final == '^') modifier = CtrlOnly;
    if (final == '@') modifier = CtrlShift;
    for (const TildeKey& k : TildeKeys)
      if (k.N == n) {
        Put_Key(d, k.Scan, modifier);
        return;
      }
    return;
  }
  // Keys named by the final: without a number, or with 1 before the modifier (ESC [ 1 ; 2 A).
  if (n > 1) return;
  if (final >= 'a' && final <= 'd') modifier = ShiftOnly;  // rxvt's Shift-arrows
  for (const FinalKey& k : FinalKeys)
    if (k.Final == final) {
      Put_Key(d, k.Scan, modifier);
      return;
    }
}

// "ESC O params final" is complete; a number before the final is the modifier.
void Decode_Ss3(KeyDecoder& d, uint8_t final) {
  int modifier, unused;
  if (!Parse_Params(d.Seq, 2, d.SeqLen, &modifier, &unused)) return;
  if (final >= 'a' && final <= 'd') return;  // rxvt's Ctrl-arrows
  for (const FinalKey& k : FinalKeys)
    if (k.Final == final) {
      Put_Key(d, k.Scan, modifier);
      return;
    }
  if (modifier > NoModifier) return;
  for (const KeypadKey& k : KeypadKeys)
    if (k.Final == final) {
      Put_Code(d, k.Code);
      return;
    }
}

// A complete UTF-8 character in Seq: its code page 437 code, when it has one.
void Decode_Utf8(KeyDecoder& d) {
  uint32_t u;
  uint8_t lead = d.Seq[0];
  if (d.SeqLen == 2) u = lead & 0x1Fu;
  else if (d.SeqLen == 3) u = lead & 0x0Fu;
  else u = lead & 0x07u;
  for (int i = 1; i < d.SeqLen; ++i) u = (u << 6) | (d.Seq[i] & 0x3Fu);
  static const uint32_t Least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < Least[d.SeqLen] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return;
  int c = Unicode_To_Cp437(u);
  if (c > 0) Put_Code(d, static_cast<uint8_t>(c));
}

void Feed_Byte(KeyDecoder& d, uint8_t b);

// The sequence in Seq cannot go on with b: it is dropped and b starts afresh.
void Cut_Short(KeyDecoder& d, uint8_t b) {
  bool meta = d.MetaEsc && d.SeqLen == 1;
  Clear_Sequence(d);
  if (meta) Put_Code(d, Esc);      // Esc Esc then a non-ASCII byte: the first Esc stands
  Feed_Byte(d, b);
}

void Append(KeyDecoder& d, uint8_t b) {
  if (d.SeqLen < KeySequenceMax) d.Seq[d.SeqLen++] = b;
  else d.SeqTooLong = true;
}

// A byte while an X10 mouse report is under way: one of its three values, or the second
// byte of a value sent as a two-byte UTF-8 character. True when it was taken so.
bool Mouse_Byte(KeyDecoder& d, uint8_t b) {
  if (d.MouseLead) {
    d.MouseLead = false;
    if (b >= 0x80 && b <= 0xBF) return true;
  }
  if (d.MouseLeft == 0) return false;
  d.MouseLeft--;
  d.MouseLead = d.Utf8 && b >= 0xC2 && b <= 0xDF;
  return true;
}

void Feed_Byte(KeyDecoder& d, uint8_t b) {
  if ((d.MouseLeft > 0 || d.MouseLead) && Mouse_Byte(d, b)) return;
  if (d.SeqLen == 0) {
    if (b == Esc) {
      d.Seq[0] = Esc;
      d.SeqLen = 1;
    } else if (b < 0x80) {
      Plain_Byte(d, b);
    } else if (!d.Utf8) {
      if (d.HighMap[b - 0x80] != 0) Put_Code(d, d.HighMap[b - 0x80]);
    } else if (b >= 0xC2 && b <= 0xF4) {
      d.Seq[0] = b;
      d.SeqLen = 1;
      d.Utf8Need = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    }
    // A stray continuation byte or an invalid lead byte is ignored.
    return;
  }

  if (d.Seq[0] != Esc) {           // a UTF-8 character under way
    if (b < 0x80 || b > 0xBF) {
      Cut_Short(d, b);
      return;
    }
    d.Seq[d.SeqLen++] = b;
    if (--d.Utf8Need == 0) {
      Decode_Utf8(d);
      Clear_Sequence(d);
    }
    return;
  }

  if (d.SeqLen == 1) {             // Esc and the byte after it
    if (b == '[' || b == 'O') {
      d.Seq[d.SeqLen++] = b;
    } else if (b == Esc) {
      if (d.MetaEsc) Put_Code(d, Esc);  // three in a row: the first is a key of its own
      d.MetaEsc = true;            // Esc Esc: an Alt-prefixed sequence, or two Esc keys
    } else if (b >= 0x80) {
      Cut_Short(d, b);             // Alt with a non-ASCII character: the character
    } else {
      if (d.MetaEsc) Put_Code(d, Esc);
      Clear_Sequence(d);           // Alt with an ASCII key: ignored
    }
    return;
  }

  bool csi = d.Seq[1] == '[';
  if (csi && d.SeqLen == 2 && b == '[') {
    d.Seq[d.SeqLen++] = b;         // the Linux console's "ESC [ [ A".."E": F1..F5
    return;
  }
  if (csi && d.SeqLen == 3 && d.Seq[2] == '[') {
    if (b < 0x20 || b > 0x7E) {
      Cut_Short(d, b);
      return;
    }
    bool keep = !d.MetaEsc;
    Clear_Sequence(d);
    if (keep && b >= 'A' && b <= 'E') Put_Extended(d, static_cast<uint8_t>(ScanF1 + (b - 'A')));
    return;
  }
  if (b >= 0x30 && b <= 0x3F) {    // a parameter byte
    Append(d, b);
    return;
  }
  if (csi && b >= 0x20 && b <= 0x2F && b != '$') {  // an intermediate byte
    Append(d, b);
    return;
  }
  if ((b >= 0x40 && b <= 0x7E) || (csi && b == '$')) {  // the final byte
    // "ESC [ M" alone opens an X10 mouse report: its three values follow, whatever bytes
    // they are, and are skipped with it.
    bool mouse = csi && b == 'M' && d.SeqLen == 2;
    if (!d.SeqTooLong && !d.MetaEsc && !mouse) {
      if (csi) Decode_Csi(d, b);
      else Decode_Ss3(d, b);
    }
    Clear_Sequence(d);
    if (mouse) d.MouseLeft = 3;
    return;
  }
  Cut_Short(d, b);                 // a control, DEL or a non-ASCII byte
}

}  // namespace

void Key_Decoder_Reset(KeyDecoder& d, bool utf8) {
  std::memset(&d, 0, sizeof d);
  d.Utf8 = utf8;
}

void Key_Decoder_Feed(KeyDecoder& d, const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) Feed_Byte(d, bytes[i]);
}

bool Key_Decoder_Partial(const KeyDecoder& d) {
  return d.SeqLen > 0 || d.MouseLeft > 0 || d.MouseLead;
}

void Key_Decoder_Timeout(KeyDecoder& d) {
  if (d.SeqLen == 1 && d.Seq[0] == Esc) {
    if (d.MetaEsc) Put_Code(d, Esc);
    Put_Code(d, Esc);
  }
  Clear_Sequence(d);
  d.MouseLeft = 0;
  d.MouseLead = false;
}

int Key_Decoder_Next(KeyDecoder& d) {
  if (d.QueueCount == 0) return -1;
  uint8_t c = d.Queue[d.QueueHead];
  d.QueueHead = (d.QueueHead + 1) % KeyQueueSize;
  d.QueueCount--;
  return c;
}

void Key_Decoder_Discard(KeyDecoder& d) {
  d.QueueHead = 0;
  d.QueueCount = 0;
}
