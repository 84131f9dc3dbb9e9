// fsn: the ".seq" syntax network as a trie of reversed sentences.
#include "nbest/fsn3_sub.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "nbest/fsa.h"
#include "nbest/internal/fsn3_sub_internal.h"
#include "nbest/isstore.h"

namespace {

constexpr int kLineSize = 10000;       // line buffer: pieces of at most 9999 characters
constexpr int kMaxSentence = 1000;     // units of one sentence
constexpr int kStoreBits = 22;         // hash of both stores
constexpr int kTextQuantum = 1048576;  // text growth of both stores, bytes
constexpr int kIndexQuantum = 262144;  // index growth of both stores, entries
constexpr int kPerBlock = 1000;        // records per allocator block
constexpr char kCorresp[] = "#corresp";
constexpr int kCorrespLen = 8;
constexpr int32_t kForbidden = -1;

void FsnError(char* errbuf, const char* format, ...) {
  if (errbuf == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(errbuf, FSN_ERROR_TEXT_SIZE, format, args);
  va_end(args);
}

bool FsnBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

uint32_t FsnId(const FsnNode* n) { return n->word & ~FSN_LEAF; }

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// A new node with the next id; null when memory runs out or the ids are
// exhausted.
FsnNode* FsnNewNode(fsn* net) {
  if (net->nbNodes >= FSN_LEAF) return nullptr;
  auto* n = static_cast<FsnNode*>(fsmalloc(net->nodeAlloc));
  if (n == nullptr) return nullptr;
  n->word = net->nbNodes++;
  return n;
}

FsnArc* FsnFindArc(const fsn* net, uint32_t source, uint32_t unit) {
  for (FsnArc* a = net->arcs[hnet(source, unit)]; a != nullptr; a = a->next) {
    if (a->source == source && a->unit == unit) return a;
  }
  return nullptr;
}

// The node reached from `from` by unit, made (with its arc) when missing.
FsnNode* FsnStep(fsn* net, FsnNode* from, uint32_t unit) {
  const uint32_t source = FsnId(from);
  if (FsnArc* a = FsnFindArc(net, source, unit)) return a->target;
  auto* arc = static_cast<FsnArc*>(fsmalloc(net->arcAlloc));
  if (arc == nullptr) return nullptr;
  FsnNode* to = FsnNewNode(net);
  if (to == nullptr) {
    fsfree(arc, net->arcAlloc);
    return nullptr;
  }
  FsnArc** head = &net->arcs[hnet(source, unit)];
  arc->next = *head;
  arc->source = source;
  arc->unit = unit;
  arc->target = to;
  *head = arc;
  return to;
}

// A "#corresp" line (after its eight characters): 0, 1 for a syntax error,
// -1 when memory runs out.
int FsnCorrespLine(fsn* net, const char* text, char* tok) {
  int used = Token(text, tok, kLineSize);
  if (used < 0) return 1;
  const int32_t word = IsstInsert(net->corrWords, tok);
  if (word < 0) return -1;
  if (Token(text + used, tok, kLineSize) < 0) return 1;
  const int32_t unit = IsstInsert(net->units, tok);
  if (unit < 0) return -1;
  auto* c = static_cast<FsnCorresp*>(fsmalloc(net->corrAlloc));
  if (c == nullptr) return -1;
  c->next = net->corresp;
  c->word = static_cast<uint32_t>(word);
  c->unit = static_cast<uint32_t>(unit);
  net->corresp = c;
  return 0;
}

// A sentence line: its units, reversed, as a path from the root whose last
// node becomes a leaf. false when memory runs out or the line holds more
// than kMaxSentence tokens.
bool FsnSentenceLine(fsn* net, FsnNode* root, const char* text, char* tok, uint32_t* units) {
  int count = 0;
  for (int used; (used = Token(text, tok, kLineSize)) >= 0; text += used) {
    if (count == kMaxSentence) return false;
    const int32_t unit = IsstInsert(net->units, tok);
    if (unit < 0) return false;
    units[count++] = static_cast<uint32_t>(unit);
  }
  if (count == 0) return true;
  FsnNode* node = root;
  for (int i = count - 1; i >= 0; --i) {
    node = FsnStep(net, node, units[i]);
    if (node == nullptr) return false;
  }
  node->word |= FSN_LEAF;
  return true;
}

// Reads every line of f into the trie under root: 0 or -1 with the message.
int FsnReadLines(fsn* net, FILE* f, const char* path, FsnNode* root, char* errbuf) {
  std::vector<char> line(kLineSize);
  std::vector<char> tok(kLineSize);
  std::vector<uint32_t> units(kMaxSentence);
  int lineNo = 0;
  while (std::fgets(line.data(), kLineSize, f) != nullptr) {
    ++lineNo;
    if (line[0] == '!') continue;
    CutAt(line.data(), '!');
    if (std::strncmp(line.data(), kCorresp, kCorrespLen) == 0) {
      const int r = FsnCorrespLine(net, line.data() + kCorrespLen, tok.data());
      if (r > 0) {
        FsnError(errbuf, "Syntax error in line %d of %s: %s", lineNo, path, line.data());
        return -1;
      }
      if (r < 0) {
        FsnError(errbuf, "Memory!");
        return -1;
      }
    } else if (!FsnSentenceLine(net, root, line.data(), tok.data(), units.data())) {
      FsnError(errbuf, "Memory!");
      return -1;
    }
  }
  return 0;
}

// Unit of each correspondence word; the oldest line, first in the file, is
// written last and wins.
std::vector<int32_t> FsnCorrespTable(const fsn* net) {
  std::vector<int32_t> table(static_cast<size_t>(IsstCount(net->corrWords)), 0);
  for (const FsnCorresp* c = net->corresp; c != nullptr; c = c->next) {
    table[c->word] = static_cast<int32_t>(c->unit);
  }
  return table;
}

// Unit of one named model word (kForbidden when it has none).
int32_t FsnWordUnit(const fsn* net, const std::vector<int32_t>& table, const char* name) {
  const int32_t corr = IsstFind(net->corrWords, name);
  if (corr >= 0) return table[static_cast<size_t>(corr)];
  const int32_t unit = IsstFind(net->units, name);
  if (unit >= 0) return unit;
  std::fprintf(stderr,
               "fsn_prepvoc: WARNING - Model word '%s' not mentioned in constraints - will be "
               "forbidden\n",
               name);
  return kForbidden;
}

}  // namespace

uint32_t hnet(uint32_t source, uint32_t unit) {
  return ((source << 14) ^ unit) & ((1u << FSN_ARC_BITS) - 1u);
}

void CutAt(char* line, char c) {
  if (char* p = std::strchr(line, c)) *p = '\0';
}

int Token(const char* text, char* tok, int tokSize) {
  const char* p = text;
  while (FsnBlank(*p)) ++p;
  if (*p == '\0') return -1;
  const char* start = p;
  const char* end;
  const char* next;
  if (*p == '"') {
    start = p + 1;
    end = std::strchr(start, '"');
    if (end == nullptr) return -1;
    next = end + 1;
  } else {
    while (*p != '\0' && !FsnBlank(*p)) ++p;
    end = p;
    next = p;
  }
  size_t len = static_cast<size_t>(end - start);
  if (tokSize <= 0) return static_cast<int>(next - text);
  if (len > static_cast<size_t>(tokSize - 1)) len = static_cast<size_t>(tokSize - 1);
  std::memcpy(tok, start, len);
  tok[len] = '\0';
  return static_cast<int>(next - text);
}

int fsn_err_memory(fsn* net, char* errbuf) {
  FsnError(errbuf, "memory");
  fsn_free(net);
  return 0;
}

fsn* fsn_alloc(char* errbuf) {
  auto* net = static_cast<fsn*>(std::calloc(1, sizeof(fsn)));
  if (net == nullptr) {
    FsnError(errbuf, "Memory!");
    return nullptr;
  }
  net->units = IsstNew(kStoreBits, kTextQuantum, kIndexQuantum);
  net->corrWords = IsstNew(kStoreBits, kTextQuantum, kIndexQuantum);
  net->corrAlloc = NewFSA(sizeof(FsnCorresp), kPerBlock);
  net->nodeAlloc = NewFSA(sizeof(FsnNode), kPerBlock);
  net->arcAlloc = NewFSA(sizeof(FsnArc), kPerBlock);
  net->arcs = static_cast<FsnArc**>(std::calloc(size_t{1} << FSN_ARC_BITS, sizeof(FsnArc*)));
  if (net->units == nullptr || net->corrWords == nullptr || net->corrAlloc == nullptr ||
      net->nodeAlloc == nullptr || net->arcAlloc == nullptr || net->arcs == nullptr ||
      IsstInsert(net->units, "") != 0) {
    fsn_err_memory(net, errbuf);
    return nullptr;
  }
  return net;
}

int fsn_free(fsn* net) {
  if (net == nullptr) return 0;
  IsstDelete(net->units);
  IsstDelete(net->corrWords);
  std::free(net->map);
  KillFSA(net->corrAlloc);
  KillFSA(net->nodeAlloc);
  KillFSA(net->arcAlloc);
  std::free(net->arcs);
  std::free(net);
  return 0;
}

int fsn_load(fsn* net, const char* path, char* errbuf) {
  // A load that began once (the node counter is set) refuses another, so
  // that a failed load is not mixed with a second one.
  if (net == nullptr || net->root != nullptr || net->nbNodes != 0 || net->corrWords == nullptr) {
    FsnError(errbuf, "Redundant fsn_load");
    return -1;
  }
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path, "r"));
  if (!f) {
    FsnError(errbuf, "Can't open %s\n", path);
    return -1;
  }
  FsnNode* root = FsnNewNode(net);
  if (root == nullptr) {
    FsnError(errbuf, "Memory!");
    return -1;
  }
  if (FsnReadLines(net, f.get(), path, root, errbuf) != 0) return -1;
  f.reset();
  net->root = root;
  std::fprintf(stderr, "(loaded %d corresp, %d nodes)\n", IsstCount(net->corrWords),
               static_cast<int>(net->nbNodes));
  return 0;
}

int fsn_prepvoc(fsn* net, int32_t nWords, const char* const* names, char* errbuf) {
  std::fprintf(stderr, "(mapping vocabulary)\n");
  if (net == nullptr || net->root == nullptr) {
    FsnError(errbuf, "fsn_prepvoc called before fsn_load !!!");
    return -1;
  }
  if (net->corrWords == nullptr) {
    FsnError(errbuf, "fsn_prepvoc called twice !!!");
    return -1;
  }
  if (nWords < 0 || names == nullptr) nWords = 0;
  const std::vector<int32_t> table = FsnCorrespTable(net);
  const int32_t nbUnits = IsstCount(net->units);
  auto* map = static_cast<int32_t*>(std::calloc(nWords > 0 ? nWords : 1, sizeof(int32_t)));
  auto* used = static_cast<char*>(std::calloc(static_cast<size_t>(nbUnits), 1));
  if (map == nullptr || used == nullptr) {
    std::free(map);
    std::free(used);
    FsnError(errbuf, "Memory!");
    return -1;
  }
  for (int32_t w = 0; w < nWords; ++w) {
    // A word without a name (mapped to the empty word) is transparent.
    if (names[w] == nullptr) continue;
    map[w] = FsnWordUnit(net, table, names[w]);
    if (map[w] > 0) used[map[w]] = 1;
  }
  for (int32_t u = 1; u < nbUnits; ++u) {
    if (used[u] == 0) {
      std::fprintf(stderr,
                   "fsn_prepvoc: WARNING - Constraint word '%s' not found in model - constraint "
                   "will be useless\n",
                   IsstGet(net->units, u));
    }
  }
  std::free(used);
  net->map = map;
  net->nbWords = nWords;
  IsstDelete(net->units);
  IsstDelete(net->corrWords);
  KillFSA(net->corrAlloc);
  net->units = nullptr;
  net->corrWords = nullptr;
  net->corrAlloc = nullptr;
  net->corresp = nullptr;
  std::fprintf(stderr, "(mapped)\n");
  return 0;
}

FsnNode* fsn_root(fsn* net, char* errbuf) {
  if (net == nullptr || net->root == nullptr) {
    FsnError(errbuf, "fsn_root: network not yet built");
    return nullptr;
  }
  return net->root;
}

FsnNode* fsn_decode(fsn* net, FsnNode* node, int32_t word, char* /*errbuf*/) {
  if (net == nullptr || node == nullptr || word < 0 || word >= net->nbWords) return nullptr;
  const int32_t unit = net->map[word];
  if (unit == 0) return node;
  if (unit < 0) return nullptr;
  const FsnArc* arc = FsnFindArc(net, FsnId(node), static_cast<uint32_t>(unit));
  return arc != nullptr ? arc->target : nullptr;
}

int fsn_isleaf(fsn* /*net*/, FsnNode* node, char* errbuf) {
  if (node == nullptr) {
    FsnError(errbuf, "fsn_root: network not yet built");
    return -1;
  }
  return (node->word & FSN_LEAF) != 0 ? 1 : 0;
}
