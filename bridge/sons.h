// Date text and sound playing of the bridge.
#pragma once

// Writes the current local date and time in French ("%A %e %B %Y - %Hh %Mm
// %Ss") into `buffer` (256 characters with the terminating zero), after setting
// the time locale of the process to "fr_FR.ISO-8859-15" (it stays set).
// Returns the number of characters written.
int maintenant(char* buffer);

// Plays the file `nom` of the directory sons under the working directory by
// piping it to the network sender tool for the local machine, port 1799, tcp.
// Returns the result of the shell.
int play(const char* nom);
