// The spell checker of the Kelvaxion dictionaries, which kxdict spell and suggest, the
// ispell pipe kxspell and the Enchant provider share: the words of a text, their lookup
// in the main dictionary and in a user's personal dictionary, near misses as suggestions,
// and words accepted for the session or added to the personal dictionary.
//
// Words are code page 437, as the dictionary stores them. A text from outside is decoded
// first (Spell_Decode: UTF-8, code page 437 or Latin-1) into one code a character, and
// Spell_Words finds its words. The lookup folds case for every letter the code page has
// in both cases (Cp437_Upper); the stored words are never changed.
//
// The dictionary is read into memory under the dictionary's shared lock, which is let go
// as soon as the files are read: nothing is locked while a caller waits for its input.
// Spell_Refresh reads again whatever changed on disk since (a word added by LEXIMEND or
// kxdict add, a rebuild, a personal file written), so a long session sees those words.
//
// Nothing here ends the program or writes to standard output or standard error: every
// failure comes back as false with a message (UTF-8, one line, no line end). A Speller
// is used by one thread at a time. The process may hold no lock on another dictionary
// (the lock routines keep one lock a process) while a Speller reads or saves.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/dictlock.h"
#include "common/encoding.h"
#include "common/text.h"
#include "spell/wordset.h"

// Suggestions given for one word, at most.
constexpr size_t SpellMaxSuggestions = 10;
// A word of more characters is unknown and gets no suggestions (no two words of the
// dictionary, 35 characters each at most, run together make a longer one).
constexpr size_t SpellMaxWordLength = 80;

// ---------------------------------------------------------------------------------
// Texts and their words

// Characters of a decoded text that code page 437 lacks: the code point u becomes
// SpellForeignLetter + u for a letter (ā, ł, Ж, a combining accent, ...), SpellForeignOther
// + u for anything else (—, “, €, ...); a byte that is not valid UTF-8 becomes
// SpellForeignOther + 0x110000 + the byte.
constexpr uint32_t SpellForeignLetter = 0x1000000;
constexpr uint32_t SpellForeignOther = 0x2000000;

// A text decoded for checking, one entry a character.
struct SpellLine {
  std::vector<uint32_t> Chars;  // the code page 437 code (0..255), or one of the values
                                // above; the typographic apostrophe ’ (U+2019) is the
                                // apostrophe
  std::vector<uint32_t> Bytes;  // the first byte of each character in the text, and one
                                // entry more: the text's length
  bool Invalid = false;         // a byte sequence that is not valid UTF-8 was met
};
// Decodes a text (a line, or a part of one) in the encoding given.
void Spell_Decode(std::string_view text, WordEncoding encoding, SpellLine& line);

// What counts as a word, beside the rule: a run of letters (a to z, A to Z, the letters of
// code page 437, and the letters it lacks), with an apostrophe or a hyphen inside it kept
// when a letter stands on both sides of it; leading and trailing ones are not part of it.
struct SpellWordRules {
  bool Tex = false;                 // a backslash and the letters after it are a TeX command,
                                    // not a word
  std::array<bool, 256> Extra{};    // further codes that count as letters (ispell's -w)
};

// A word of a decoded text: its characters First .. First + Count - 1.
struct SpellSpan {
  uint32_t First = 0;
  uint32_t Count = 0;
};
// The words of a decoded text, in order.
void Spell_Words(const SpellLine& line, const SpellWordRules& rules, std::vector<SpellSpan>& words);

// Reading a text from a file descriptor a line at a time. A line longer than
// SpellMaxPiece bytes comes in pieces, each cut after a character that is no letter (or,
// in a run of letters that long, at a character's first byte), so that memory stays
// bounded whatever the input.
constexpr size_t SpellMaxPiece = 1u << 20;
struct SpellReader {
  int Fd = 0;
  std::string Buf;
  bool Eof = false;
  int Error = 0;                    // the errno of a read that failed (the input then ends)
  bool Waited = false;              // set at each read: the caller may clear it
  void (*Before_Read)() = nullptr;  // called before each read (to write answers out first)
};
// The next piece of the text: false at its end. whole: the piece ends its line (the line
// end is taken off, and a carriage return before it).
bool Spell_Next_Piece(SpellReader& r, const SpellWordRules& rules, std::string& piece, bool& whole);

// A dictionary word (code page 437) in an encoding, appended to out: false, with nothing
// appended, when the encoding lacks one of its characters (Latin-1 has no σ).
bool Spell_Encode(const Text& word, WordEncoding encoding, std::string& out);

// ---------------------------------------------------------------------------------
// The checker

// Which dictionary to open.
struct SpellSource {
  std::string ConfigDir;  // a directory holding KELVX.CFG; empty: KELVX.CFG is looked for
                          // as the programs look for it (the KELVX directory, the current
                          // directory, the program's directory)
  std::string User;       // a user's name as KXUSRDIC.IDX lists it (UTF-8); empty: none
  const char* Program = nullptr;  // the name another program's "in use" line shows for this
                                  // process, which then takes that name; null: none taken
};

// Where a dictionary's files are, as its KELVX.CFG gives them (DOS texts).
struct SpellPlace {
  Text ProductDir;     // the directory of KELVX.CFG and KXUSRDIC.IDX
  Text DictionaryDir;  // the directory of the pair and the personal dictionaries
};

// What a file was when it was read, to tell whether it changed since.
struct SpellStamp {
  bool Exists = false;
  uint64_t Dev = 0, Ino = 0, Size = 0;
  int64_t ModifiedNs = 0, ChangedNs = 0;
  std::string HostPath;  // where the file was found (looked at again there)
};

struct Speller {
  SpellPlace Place;
  const char* Program = nullptr;
  // How long a read or a save waits for another program's writing to end (milliseconds);
  // a program that must not stall (a desktop program checking as the user types) sets 0
  // once it is open: a refresh or a save that finds the dictionary busy is then tried
  // again later, the words read before staying in use.
  int LockWaitMs = DictLockReaderWaitMs;
  Text UserName;      // the user named (code page 437); empty: none
  Text PersonalName;  // the personal file's bare name (OWL.NIG); empty: none
  WordSet Main;       // the live words of the pair, case folded
  WordSet Personal;   // the live words of the personal file, case folded
  WordSet Session;    // accepted for this session (and the personal words not saved yet)
  std::vector<Text> Pending;  // words for the personal file not written yet, as stored
  std::vector<uint8_t> Alphabet;  // the codes of the dictionary's words, most frequent first
  SpellStamp IndexStamp, DataStamp, PersonalStamp;
  uint32_t MainWords = 0, PersonalWords = 0;  // live records read
  // Checking options.
  bool RunTogether = false;  // two words of the dictionary run together are a word (ispell -C)
  uint32_t ShortLegal = 0;   // words of at most this many characters are known (ispell -W)
};

// Finds the dictionary's KELVX.CFG and what it names, reading nothing else.
bool Spell_Locate(const SpellSource& source, SpellPlace& place, std::string& error);

// Finds the dictionary and reads it: the pair, and with a user named the user's personal
// dictionary (a user who is not listed in KXUSRDIC.IDX is an error; a listed user whose
// personal file does not exist yet has no personal words). An exchange of the pair that
// a stopped rebuild left half-way is completed first, as every program's start does.
bool Spell_Open(Speller& s, const SpellSource& source, std::string& error);
// Gives back the speller's memory. Words pending for the personal file are dropped:
// Spell_Save them first.
void Spell_Close(Speller& s);

// Reads again the files that changed on disk since they were read (size, times or
// identity): the pair, the personal file. True when nothing changed or the changed files
// were read; false with the reason when the lock could not be had or a file could not be
// read: the words read before stay in use, and the next call tries again.
bool Spell_Refresh(Speller& s, std::string& message);

// What a word is.
enum SpellVerdict : uint8_t {
  SpellUnknown,
  SpellKnown,            // a word of the dictionary, the personal dictionary or the session
  SpellKnownParts,       // a hyphenated word not known whole whose parts are all known
  SpellKnownRunTogether, // with RunTogether: two known words written as one
};
// Checks the word of n characters (from a SpellLine): case folded; a word of more than
// MaxWordLength characters is known when its first MaxWordLength characters are a stored
// word of that length (the dictionary keeps no longer words: it cuts them there).
SpellVerdict Spell_Check(const Speller& s, const uint32_t* chars, size_t n);

// Near misses of the word from the dictionary, best first, at most SpellMaxSuggestions:
// words one edit away (a letter left out, one too many, one changed, two letters changed
// places, an apostrophe or hyphen missing or too many), then two known words run
// together ("thecat": "the cat"), and only when there is none of those, words two edits
// away. Each is given in the case of the word checked: all capitals, a capital first
// (Teh: The), or small letters.
void Spell_Suggest(const Speller& s, const uint32_t* chars, size_t n, std::vector<Text>& out);

// Accepts the word for the rest of the session (ispell's @WORD).
void Spell_Add_Session(Speller& s, const uint32_t* chars, size_t n);

// What Spell_Add_Personal did with a word.
enum SpellAddResult : uint8_t {
  SpellAddPending,      // accepted; it goes to the personal file at the next Spell_Save
  SpellAddKnown,        // known already: nothing to save
  SpellAddSessionOnly,  // accepted for the session only: no user named, or a word the
                        // dictionary cannot store (a character the cleaning rule refuses)
};
// Adds the word to the personal dictionary: accepted at once, stored by the cleaning
// rule of the dictionary (a to z upper-cased, cut to 35 characters).
SpellAddResult Spell_Add_Personal(Speller& s, const uint32_t* chars, size_t n);
// Appends the pending words to the personal file, as records after its last one, under
// the dictionary's exclusive lock taken for this only (a personal file not there yet is
// created). True when none is left pending; false with the reason when the lock could
// not be had or the file could not be written: the words stay pending for the next call.
bool Spell_Save(Speller& s, std::string& message);

// The same for a word given as UTF-8 text (the Enchant provider's words): the text's
// words (Spell_Words with no options) are checked, suggested for or added; a text
// without a word is unknown, gets no suggestions and adds nothing. Suggestions are UTF-8.
bool Spell_Check_Utf8(const Speller& s, std::string_view word);
std::vector<std::string> Spell_Suggest_Utf8(const Speller& s, std::string_view word);
void Spell_Add_Session_Utf8(Speller& s, std::string_view word);
SpellAddResult Spell_Add_Personal_Utf8(Speller& s, std::string_view word);
