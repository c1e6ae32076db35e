// LEXIMEND, the dictionary editor: start-up, the key loop of both modes and the end.
#pragma once

// Locates KELVX.CFG, opens KX_DIC.IDX and KX_DIC.DAT (or writes "Could not locate ..."
// and ends) and deciphers the version text. Writes nothing on the screen.
void Leximend_Start_Up();
// Draws the screen, lists section A, runs the key loop until Esc in main mode, and
// writes the closing banner; closes both files and sets the normal cursor.
void Leximend_Run();
// Both of the above; returns the exit code 0. The program's ends of its own choosing
// before that go through Stop_Program.
int Leximend_Main();

// The key loop and its dispatch (the screen is drawn and a list loaded).
void Key_Loop();
