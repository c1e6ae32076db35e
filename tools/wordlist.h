// Word lists: one word a line, in UTF-8, code page 437 or Latin-1, read into the words a
// dictionary stores (cleaned by the rule of common/wordclean.h). Besides plain lists, a
// hunspell .dic (its count line and the /FLAGS of its words dropped) and an aspell
// personal word list (its personal_ws-1.1 header dropped).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/encoding.h"
#include "common/text.h"

// How many warnings a list keeps one by one; the rest are only counted.
constexpr size_t MaxWarningsKept = 10;

// The formats of a word list (--format plain, hunspell, aspell).
enum WordFormat : uint8_t { FormatPlain, FormatHunspell, FormatAspell };
// "plain", "hunspell", "aspell", in any case. False for any other name.
bool Parse_Format_Name(std::string_view name, WordFormat& format);

struct WordList {
  // The stored words, in code page 437, as word records back to back (a length byte and
  // the characters), in the order of the list, a word that comes twice stored twice.
  std::string Records;
  uint32_t Words = 0;       // records in Records
  uint32_t Lines = 0;       // lines read (up to the end or a Ctrl-Z)
  uint32_t FilledLines = 0; // lines holding anything but blanks and tabs
  uint32_t Skipped = 0;     // lines refused by the cleaning rule
  uint32_t Cut = 0;         // words cut to 35 characters
  uint32_t Flagged = 0;     // hunspell words whose /FLAGS were dropped
  WordEncoding Encoding = EncodingUtf8;  // the encoding the list was read in
  std::vector<std::string> Warnings;  // the first MaxWarningsKept (UTF-8, no line end)
};

// Whether the bytes are valid UTF-8: Is_Valid_Utf8 of common/encoding.h.

// Turns the bytes of a word list into words. Lines end with LF, CR LF or CR alone; a
// Ctrl-Z ends the text as at the end of a DOS text file; a UTF-8 byte order mark at the
// start is dropped; blanks and tabs around a word are dropped and empty lines skipped.
// Each line is decoded in the encoding and cleaned (Clean_Word): a line refused, or a
// word cut, gets a warning naming the line. Returns false, with the reason in error,
// when the text is not in the encoding: in UTF-8 the first line that is not valid UTF-8
// is named, and nothing of the list is used.
// The format: in a hunspell .dic a first line that is a number (the word count) is
// dropped, and each word ends at its first "/" (the affix flags, counted in Flagged; "\/"
// is a slash of the word) or blank; in an aspell list a first line "personal_ws-1.1 ..."
// is dropped, and when it names an encoding (its fourth field) and header_encoding is
// set, the list is read in that one. In a plain list such a first line is skipped with a
// warning that names the format it belongs to.
bool Parse_Word_List(std::string_view bytes, WordEncoding encoding, WordList& list,
                     std::string& error, WordFormat format = FormatPlain,
                     bool header_encoding = false);

// Reads the file at a host path ("-": standard input) and parses it. Returns false, with
// a reason in error, when the file cannot be read or is not in the encoding.
bool Read_Word_List(const std::string& host_path, WordEncoding encoding, WordList& list,
                    std::string& error, WordFormat format = FormatPlain,
                    bool header_encoding = false);

// The words of the list once each, in the order of their first appearance (for lists
// whose order is kept: a personal dictionary, kxdict add). duplicates counts the others.
std::vector<std::string> Distinct_Words(const WordList& list, uint32_t& duplicates);

// The options every command that reads a word list takes: --encoding ENC, --format FMT,
// --strict.
struct WordListOptions {
  WordEncoding Encoding = EncodingUtf8;
  bool EncodingGiven = false;
  WordFormat Format = FormatPlain;
  bool Strict = false;
};
// Takes argv[i] (and the value after it) when it is one of those options: returns 1
// when taken, 0 when it is not one of them, -1 on a bad value (usage message written
// for command).
int Take_Word_List_Option(const char* command, int argc, char** argv, int& i,
                          WordListOptions& options);
// The command line of a command that takes only those options and plain arguments
// (init, merge): args gets the arguments, "--" ending the options. Returns 0, or the
// exit code of a usage error (its message written).
int Take_Word_List_Command_Line(const char* command, int argc, char** argv,
                                WordListOptions& options, std::vector<std::string>& args);

// Reads a word list for a command ("-": standard input): the warnings go to standard
// error (the first MaxWarningsKept, then a count), and for a hunspell .dic whose words
// carry affix flags one line that says their affixed forms are not added and how
// unmunch lists them. False (message written) when the file cannot be read, is not in
// the encoding, or, with --strict, a word was skipped or cut.
bool Load_Word_List(const char* command, const std::string& path, const WordListOptions& options,
                    WordList& list);

// A word typed on the command line (UTF-8), cleaned by the same rule: true with the
// stored form in word (cut set when it was cut to 35 characters), or false with the
// reason ("it holds a blank", "code page 437 has no U+20AC", ...).
bool Clean_Typed_Word(const std::string& typed, Text& word, bool& cut, std::string& reason);

// The part of a command's help that describes word lists and their options.
extern const char* const WordListHelp;
// How a message names a word list: 'PATH', or standard input for "-"; the same without
// the quotes.
std::string Word_List_Shown(const std::string& path);
std::string Word_List_Name(const std::string& path);

