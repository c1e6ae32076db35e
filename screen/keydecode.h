// The key decoder of the terminal console: the bytes a terminal sends in, DOS key codes
// out. It knows the escape sequences of xterm and its kin, tmux/screen, rxvt and the Linux
// console by its own tables, whatever terminfo says, and typed UTF-8 characters that code
// page 437 has. It never waits by itself: the caller feeds what it read and calls
// Key_Decoder_Timeout when no byte has come for a short while, which turns a lone Esc into
// the key 27 and drops a sequence that was cut short.
//
// Keys out (DOS codes): an ordinary key is its code, an extended key is 0 followed by its
// scan code (71 Home, 72 Up, 73 PgUp, 75 Left, 77 Right, 79 End, 80 Down, 81 PgDn, 82 Ins,
// 83 Del, 59..68 F1..F10). With Shift (in a sequence's modifier parameter, or rxvt's "$"
// final) a cursor or editing key stays itself, as on the PC. With Ctrl (Shift or not),
// Home, End, PgUp and PgDn are the PC's Ctrl forms, 0 then 119, 117, 132, 118. With Ctrl
// or Alt otherwise, and a function key with any modifier, it is another PC key, which
// the programs do not know, and is ignored. A sequence that is unknown is ignored as a whole; one that is cut short (a byte arrives that cannot continue it,
// or the timeout) is dropped and the byte that interrupted it is decoded afresh, so no
// following key is eaten. Alt with an ASCII key (Esc then the key) is ignored.
//
// The keypad's Enter is Enter wherever the terminal sends it as a line feed (10, which is
// Ctrl-J too) or, in application mode, as "ESC O M": 13 either way. Mouse reports, sent
// when another program left mouse tracking on, are no keys and are ignored whole: the
// X10 form "ESC [ M" and three bytes (each byte of 128 or more that leads a two-byte
// UTF-8 character, as xterm's mode 1005 sends a far column or row, counts with the byte
// after it), and the SGR form "ESC [ < ... M" or "m" (a private form, as every other).
#pragma once
#include <cstdint>

constexpr int KeySequenceMax = 32;   // bytes of one escape sequence that are kept
constexpr int KeyQueueSize = 64;     // DOS codes decoded and not yet taken

struct KeyDecoder {
  uint8_t Seq[KeySequenceMax];  // the unfinished escape sequence or UTF-8 character
  int SeqLen;
  bool SeqTooLong;     // the sequence outgrew Seq; it is skipped to its end and ignored
  bool MetaEsc;        // an Esc came right before the Esc that starts Seq
  int MouseLeft;       // bytes of an X10 mouse report still to come (its three values)
  bool MouseLead;      // the last of them led a two-byte UTF-8 character: one more byte
  int Utf8Need;        // bytes a UTF-8 character in Seq still needs
  uint8_t Queue[KeyQueueSize];
  int QueueHead, QueueCount;
  bool Utf8;           // typed characters arrive as UTF-8
  // When not Utf8: the code page 437 code for each byte 128..255 of the terminal's
  // single-byte character set, 0 where code page 437 has no such character.
  uint8_t HighMap[128];
};

// An empty decoder. With utf8 false, bytes 128..255 are looked up in HighMap (all 0
// after the reset: ignored until the caller fills it).
void Key_Decoder_Reset(KeyDecoder& d, bool utf8);
// Decodes n bytes as they came from the terminal.
void Key_Decoder_Feed(KeyDecoder& d, const uint8_t* bytes, int n);
// True while an escape sequence, a mouse report or a UTF-8 character waits for more
// bytes.
bool Key_Decoder_Partial(const KeyDecoder& d);
// No byte came for the Esc delay: a lone Esc becomes 27 (two for Esc Esc), anything else
// unfinished (a mouse report too) is dropped.
void Key_Decoder_Timeout(KeyDecoder& d);
// The next DOS code, or -1 when none is queued.
int Key_Decoder_Next(KeyDecoder& d);
// Drops every queued code (keys typed while nothing can be shown).
void Key_Decoder_Discard(KeyDecoder& d);
