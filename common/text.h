// Text: a length byte and up to 255 characters of code page 437, and the routines on texts.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A text never holds more than 255 characters: every operation that would make it
// longer cuts it at 255 (or at the smaller maximum a caller names with Cut_Text).
struct Text {
  uint8_t Len = 0;
  uint8_t Ch[255] = {};
};

constexpr int MaxTextLength = 255;

// Conversions between texts and byte strings (the bytes are code page 437, not UTF-8).
Text Text_Of(std::string_view bytes);          // cut at 255
std::string Text_Bytes(const Text& t);

// Character i of t, counted from 1 as the routines' descriptions count; 0 outside 1..Len.
uint8_t Char_At(const Text& t, int i);

Text operator+(const Text& a, const Text& b);  // joined, cut at 255
Text operator+(const Text& a, uint8_t c);      // one character appended, unless full
bool operator==(const Text& a, const Text& b); // same length, same characters

// Texts ordered by their character codes as unsigned bytes over the shorter length;
// when those agree the shorter text is the smaller. Result <0, 0 or >0.
int Compare_Text(const Text& a, const Text& b);

Text Cut_Text(const Text& t, int max);         // the first max characters (all when shorter)
Text Copy_Text(const Text& t, int start, int count); // count characters from character start (from 1)
Text Delete_Text(const Text& t, int start, int count); // t without those characters
Text Insert_Char(const Text& t, int pos, uint8_t c);   // c becomes character pos; cut at 255
int Find_Text(const Text& t, const Text& what);       // position (from 1) of the first occurrence, 0 if none

// Decimal digits of n, "-" in front when negative, no blanks, no leading zeros.
Text Long_To_Text(int32_t n);

// The text and file routines both programs share.
Text Dir_Of_Path(const Text& path);
bool File_Exists(const Text& name);
int16_t Text_To_Int(const Text& t);
int32_t Text_To_Long(const Text& t);
Text Upper_Text(const Text& t);
Text Pad_Right(const Text& t, int16_t width);
Text Trim_Left(const Text& t);
Text Trim_Right(const Text& t);
Text Repeat_Char(uint8_t count, uint8_t ch);
