// Plain word lists: one word a line, in UTF-8 or in code page 437, read into the words a
// dictionary stores.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct WordList {
  // The words, in code page 437: upper-cased (a to z only), cut to 35 characters, each
  // kept once, in the order of their first appearance.
  std::vector<std::string> Words;
  bool Utf8 = false;         // the file was valid UTF-8 and was read as such
  uint32_t Lines = 0;        // lines read (up to the end or a Ctrl-Z)
  uint32_t Duplicates = 0;   // words dropped because an equal word came earlier
  uint32_t Skipped = 0;      // words dropped with a warning
  std::vector<std::string> Warnings;  // one line each (UTF-8, no line end), in file order
};

// Decides how a file's bytes are read: true when the whole of them is valid UTF-8
// (shortest forms only, no surrogates, nothing above U+10FFFF). Plain ASCII is UTF-8.
bool Is_Valid_Utf8(const std::string& bytes);

// Turns the bytes of a word list into words. Lines end with LF or CR LF; a Ctrl-Z ends
// the text as at the end of a DOS text file; blanks and tabs around a word are dropped
// and empty lines skipped. In UTF-8 every character is translated to its code page 437
// code; a word with a character that code page 437 lacks, with a control character, or
// made only of code 255 (which reads as a killed record) is skipped with a warning.
void Parse_Word_List(const std::string& bytes, WordList& list);

// Reads the file at a host path and parses it. Returns false, with a reason in error,
// when the file cannot be read.
bool Read_Word_List(const std::string& host_path, WordList& list, std::string& error);
