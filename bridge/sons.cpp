/*
 * Formats the current date in French and plays a sound by having the shell pipe a file into a
 * network tool.
 */
#include "bridge/sons.h"

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "bridge/internal/sons.h"

std::string sons_mot_shell(std::string_view texte) {
  std::string mot = "'";
  for (char c : texte) {
    // Closes the quoted part, adds an escaped quote and reopens: l'eau becomes 'l'\''eau'.
    if (c == '\'')
      mot += "'\\''";
    else
      mot += c;
  }
  mot += '\'';
  return mot;
}

std::string sons_commande(std::string_view nom) {
  std::string chemin = "sons/";
  chemin += nom;
  std::string commande = "cat ";
  commande += sons_mot_shell(chemin);
  commande += " | ";
  commande += kSonsOutil;
  commande += " localhost 1799 tcp";
  return commande;
}

int maintenant(char* buffer) {
  setlocale(LC_TIME, "fr_FR.ISO-8859-15");
  time_t t = time(nullptr);
  struct tm local;
  localtime_r(&t, &local);
  return static_cast<int>(strftime(buffer, 256, "%A %e %B %Y - %Hh %Mm %Ss", &local));
}

// Blocks until the pipeline ends; the shell's status is that of the sender, not of cat.
int play(const char* nom) { return system(sons_commande(nom != nullptr ? nom : "").c_str()); }
