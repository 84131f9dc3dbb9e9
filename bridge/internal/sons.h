// Helpers of the sound player, shared with its tests.
#pragma once

#include <string>
#include <string_view>

// The network sender tool that receives the sound files.
inline constexpr std::string_view kSonsOutil = "/reco/dorsel/bin/linux/sockfeed";

// `texte` as one single-quoted shell word: every character stands for itself,
// an embedded single quote is written '\''.
std::string sons_mot_shell(std::string_view texte);

// The shell pipeline that play runs for the file `nom`.
std::string sons_commande(std::string_view nom);
