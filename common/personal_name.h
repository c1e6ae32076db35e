// The names of the users with personal dictionaries, as KXUSRDIC.IDX holds them, and the
// file name of each one's personal dictionary. Shared by LEXIMEND's chooser and kxdict,
// which must name a user's file exactly as the editor does.
//
// KXUSRDIC.IDX in ProductDir lists the users, one 36-byte record each: a length byte
// (0: no user) and up to 35 characters of the name.
#pragma once
#include <cstdint>
#include <string_view>
#include "common/text.h"

constexpr uint32_t UserRecordSize = 36;
constexpr int MaxUserName = 35;         // characters a name record holds
// Record numbers are 16-bit: records beyond the first 65536 are not looked at.
constexpr uint32_t MaxUserRecords = 65536;

// The file name of a user's personal dictionary: up to 8 letters of RestPart, ".", up
// to 3 letters of FirstPart (letters upper-cased; everything else dropped).
// Night Owl gives OWL.NIG, Webmaster gives .WEB.
Text Personal_File_Name(const Text& first_part, const Text& rest_part);
// The name as the chooser shows it: "[unknown name]" for the empty name.
Text Display_Name(const Text& name);
// Splits a user's name at its first blank, each part without blanks around it.
void Split_User_Name(const Text& name, Text& first_part, Text& rest_part);

// The records of KXUSRDIC.IDX, given as the file's bytes (a trailing part shorter than a
// record is not one): the name held by record k, and the first record whose name is
// name (the same length and characters), or -1.
Text User_Record_Name(std::string_view users, uint32_t k);
int32_t Find_User_Record(std::string_view users, const Text& name);
