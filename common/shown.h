// Texts from outside the programs (a word typed on kxdict's command line, a line of a
// word list, a user's name, a path given as an argument) as a message shows them: no
// byte of such a text reaches the terminal as a control character.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The text with every control character written as \xHH: the bytes 0 to 31 and 127, the
// C1 controls U+0080 to U+009F (each byte of their UTF-8 form) and every byte that is not
// part of valid UTF-8 (which a terminal in an 8-bit mode could take for a C1 control).
// Everything else, UTF-8 letters included, is kept as it is. So an escape sequence in a
// word list cannot retitle or clear the terminal, and a line end in an argument cannot
// split a message in two.
std::string Shown_Text(std::string_view text);

// A line of a word list as a warning quotes it: Shown_Text of its first ShownLineChars
// characters (a UTF-8 character or a byte shown as \xHH each counting as one), then "..."
// when the line has more.
constexpr size_t ShownLineChars = 60;
std::string Shown_Line_Start(std::string_view line);
