// TCP client of the bridge: one IPv4 stream connection to the fusion server,
// written to and never read. Every failure is reported on standard error with
// a fixed message; no function ends the program.
#pragma once

// Opens a TCP connection to `address` (dotted-quad IPv4 text) on `port` (the
// low 16 bits are used). Returns the connected descriptor, or -1 after writing
// the reason on standard error; no descriptor is left open on failure.
int Connecter(const char* address, int port);

// Writes the `length` bytes of `data` on `descriptor` in one write; a short or
// failed write is reported on standard error. Nothing is retried.
void Envoyer(int descriptor, const void* data, int length);

// Shuts the connection down in both directions, then closes the descriptor;
// failures are reported on standard error with the system error number.
void Deconnecter(int descriptor);
