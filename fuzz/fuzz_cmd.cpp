// The command-line parser on arbitrary argument vectors and texts, against a
// command declared like the recognizer's (switches, negatable switches,
// values, optional values, lists, mandatory and optional list arguments).
// Input: the NUL-separated elements of argv[1..]; the first byte picks the
// variant: bit 0 declares one more option from the first element (so that
// definitions are fuzzed too), bit 1 also decodes the whole first element
// with CMD_Decode, bit 2 parses with prompting allowed, the last element
// being what standard input holds (it is not an argument then).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "toolkit/cmd.h"

namespace {

struct Decl {
  const char* text;
  unsigned short flags;
};

constexpr Decl kOptions[] = {
    {"GKX(monogaussien)", CMD_VALUE_FORBIDDEN},
    {"GKZ(multigaussien)", CMD_VALUE_FORBIDDEN},
    {"Bloc(de trames pour calcul gaussiennes [4])", 0},
    {"Heuristique(Beam search)[%d]", CMD_VALUE_OPTIONAL},
    {"Select", CMD_VALUE_FORBIDDEN | CMD_NEGATABLE},
    {"Syntaxe(.seq)", 0},
    {"ClassesSyntaxiques(=(pattern1,pattern2...))", CMD_VALUE_LIST},
    {"Liste", CMD_VALUE_LIST | CMD_VALUE_OPTIONAL | CMD_NEGATABLE},
    {"Beam", 0},
    {"BeamWidth", CMD_VALUE_OPTIONAL},
};

constexpr Decl kArguments[] = {
    {"Modele de reconaissance(GKX ou GKZ)", 0},
    {"Fichiers_a_traiter(.F10 ou .bdl)", CMD_VALUE_OPTIONAL | CMD_VALUE_LIST},
    {"Fichier_Bdr_en_sortie(.bdr)", CMD_VALUE_OPTIONAL | CMD_VALUE_LIST},
};

void readEntries(CmdEntry* list) {
  for (CmdEntry* e = list; e != nullptr; e = e->next) {
    if (e->present > 1 || e->negated > 1) std::abort();
    if (e->negated && !e->present) std::abort();
    int count = 0;
    for (const char* v; (v = CMD_Value(e)) != nullptr; ++count) {
      // An element holds at most 255 characters, so does any value.
      if (std::strlen(v) > 255) std::abort();
      if (count > 4096) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::vector<std::string> elems;
  elems.emplace_back("quendra");
  std::string cur;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      elems.push_back(cur);
      cur.clear();
    } else {
      cur += char(data[i]);
    }
  }
  elems.push_back(cur);
  if (elems.size() > 200) return 0;

  CmdCommand* cmd = nullptr;
  if (CMD_Define(" quendra ", &cmd) != 0) return 0;
  CMD_Reference(cmd, "  ref  ");
  CMD_Message(cmd, "usage line");
  for (const Decl& d : kOptions) {
    CmdEntry* e = nullptr;
    if (CMD_Option(cmd, d.text, d.flags, &e) != 0) std::abort();
  }
  if (mode & 1) {
    CmdEntry* e = nullptr;
    const unsigned r = CMD_Option(cmd, elems[1 % elems.size()].c_str(), (mode >> 4) & 15, &e);
    if (r != 0 && r != CMD_ERR_OPT_UNDEF && r != CMD_ERR_OPT_BADNAME && r != CMD_ERR_OPT_DUPLIC)
      std::abort();
    const unsigned a = CMD_Argument(cmd, elems[1 % elems.size()].c_str(), (mode >> 4) & 15, &e);
    if (a != 0 && (a < CMD_ERR_ARG_UNDEF || a > CMD_ERR_ARG_OBLIGA)) std::abort();
  }
  for (const Decl& d : kArguments) {
    CmdEntry* e = nullptr;
    const unsigned r = CMD_Argument(cmd, d.text, d.flags, &e);
    if (r != 0 && !(mode & 1)) std::abort();
  }

  // Standard input: the last element with bit 2, else nothing.
  const bool prompt = (mode & 4) && elems.size() > 1;
  const std::string in = prompt ? elems.back() : std::string();
  if (prompt) elems.pop_back();
  const std::string inPath = fuzz::scratchPath("stdin");
  fuzz::writeFile(inPath, reinterpret_cast<const uint8_t*>(in.data()), in.size());
  if (std::freopen(inPath.c_str(), "r", stdin) == nullptr) std::abort();

  std::vector<char*> argv;
  for (std::string& s : elems) argv.push_back(s.data());
  argv.push_back(nullptr);
  int status = 99;
  const unsigned r = CMD_ParseNoInterac(cmd, int(elems.size()), argv.data(), "banner", &status,
                                        /*noPrompt=*/prompt ? 0 : 1);
  if (r != 0 && r != CMD_ERR_NO_MEMORY && r != CMD_ERR_PROMPT_READ) std::abort();
  if (r == CMD_ERR_PROMPT_READ && !prompt) std::abort();
  if (status != 1 && status != -1 && status != 0) std::abort();
  readEntries(cmd->options);
  readEntries(cmd->arguments);

  if (mode & 2) {
    status = 99;
    const unsigned d = CMD_Decode(cmd, elems.size() > 1 ? elems[1].c_str() : "", &status);
    if (d == 0 && status != 1 && status != -1 && status != 0) std::abort();
    if (d != 0 && d != CMD_ERR_PROMPT_READ && d != CMD_ERR_NO_MEMORY) std::abort();
    readEntries(cmd->options);
    readEntries(cmd->arguments);
  }
  static std::FILE* null = std::fopen("/dev/null", "w");
  CMD_ShowSyntaxe("quendra", cmd, null);
  CMD_Free(cmd);
  return 0;
}
