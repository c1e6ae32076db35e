// The spell checker's access to the dictionary's files: finding them, reading the live
// words of the pair and of a personal dictionary under the shared lock, telling whether
// they changed since, and appending words to a personal dictionary under the exclusive
// lock. spell_files.cc is the only file of the checker that opens a dictionary file or
// knows the layout of one.
#pragma once
#include <string>
#include <vector>

#include "spell/speller.h"

// Reads every word of the stored words into the word set, each through fold (the case
// folding of the lookup), as the files give them: a function of the checker, called
// once a word.
using SpellWordSink = void (*)(WordSet& set, const uint8_t* chars, size_t n);

// Finds KELVX.CFG (source.ConfigDir, or the programs' three places) and what it names.
bool Spell_Find_Place(const SpellSource& source, SpellPlace& place, std::string& error);

// Looks the user up in the place's KXUSRDIC.IDX: the name in code page 437 and the bare
// name of the personal file. False with the reason when the name is not listed, has no
// letters for a file name, or would be one of the dictionary's own files.
bool Spell_Find_User(const SpellPlace& place, const std::string& user, Text& name, Text& file,
                     std::string& error);

// Reads what is asked (the pair into main, the personal file into personal; a null set
// is not read) under the shared lock, and the stamps of what was read. A personal file
// that does not exist gives no words. An interrupted exchange of the pair is completed
// first.
struct SpellRead {
  WordSet* Main = nullptr;
  WordSet* Personal = nullptr;
  SpellStamp IndexStamp, DataStamp, PersonalStamp;
  uint32_t MainWords = 0, PersonalWords = 0;
};
bool Spell_Read_Files(const Speller& s, SpellWordSink sink, SpellRead& read, std::string& error);

// The stamps the files have now (no lock: a look at their status only, where the stamps
// of the speller found them).
void Spell_Current_Stamps(const Speller& s, SpellStamp& index, SpellStamp& data,
                          SpellStamp& personal);
bool Spell_Same_Stamp(const SpellStamp& a, const SpellStamp& b);

// Appends the words (stored forms) that the personal file does not hold yet, under the
// exclusive lock; the file is created when missing. personal receives the file's words
// afterwards (through sink) and stamp its stamp.
bool Spell_Append_Personal(const Speller& s, const std::vector<Text>& words, SpellWordSink sink,
                           WordSet& personal, SpellStamp& stamp, uint32_t& count,
                           std::string& error);

// Code page 437 text as UTF-8 (for messages).
std::string Spell_Utf8(const Text& t);
