// The syntax network reader on an arbitrary ".seq" text: fsn_load, then
// fsn_prepvoc on a small fixed vocabulary, then walks through the network
// with fsn_decode and fsn_isleaf. Input: the whole input is the ".seq" file;
// its first 64 bytes also choose the model words read in the walks.
// The network is made as fsn_alloc makes it, but with small stores (hash of
// 2^10 buckets, growth by a few bytes and entries): the stores' growth and
// hash chains are reached by small inputs, and the two 2^22-bucket tables of
// a full record, made and swept once per input, would bring fuzzing down to
// a few inputs a second. Freed by fsn_free as usual.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "nbest/fsa.h"
#include "nbest/fsn3_sub.h"
#include "nbest/isstore.h"

namespace {

// Model words given to the mapping: word 0 and word 5 have no name, word 6
// repeats word 1, word 7 is the empty name.
const char* const kWords[] = {nullptr, "a", "b", "c", "sil", nullptr, "a", "", "x y", "\351"};
constexpr int32_t kNbWords = sizeof kWords / sizeof kWords[0];

fsn* smallNet() {
  auto* net = static_cast<fsn*>(std::calloc(1, sizeof(fsn)));
  if (net == nullptr) std::abort();
  net->units = IsstNew(10, 16, 4);
  net->corrWords = IsstNew(10, 16, 4);
  net->corrAlloc = NewFSA(sizeof(FsnCorresp), 1000);
  net->nodeAlloc = NewFSA(sizeof(FsnNode), 1000);
  net->arcAlloc = NewFSA(sizeof(FsnArc), 1000);
  net->arcs = static_cast<FsnArc**>(std::calloc(size_t{1} << FSN_ARC_BITS, sizeof(FsnArc*)));
  if (net->units == nullptr || net->corrWords == nullptr || net->corrAlloc == nullptr ||
      net->nodeAlloc == nullptr || net->arcAlloc == nullptr || net->arcs == nullptr ||
      IsstInsert(net->units, "") != 0)
    std::abort();
  return net;
}

void checkMsg(const char* msg) {
  if (std::memchr(msg, '\0', FSN_ERROR_TEXT_SIZE) == nullptr) std::abort();
}

// A walk from the root: every step gives a node or none, a leaf test 0 or 1.
void walk(fsn* net, const uint8_t* data, size_t size, bool mapped) {
  char err[FSN_ERROR_TEXT_SIZE];
  FsnNode* root = fsn_root(net, err);
  if (root == nullptr || (root->word & ~FSN_LEAF) != 0) std::abort();
  if (fsn_decode(net, root, -1) != nullptr || fsn_decode(net, root, kNbWords) != nullptr)
    std::abort();
  FsnNode* node = root;
  for (size_t i = 0; i < size && i < 64; ++i) {
    const int32_t word = data[i] % (kNbWords + 1);
    FsnNode* next = fsn_decode(net, node, word);
    if (!mapped && next != nullptr) std::abort();  // every word is refused before the mapping
    if (next == nullptr) {
      node = root;
      continue;
    }
    if (kWords[word] == nullptr && next != node) std::abort();
    const int leaf = fsn_isleaf(net, next, err);
    if (leaf != 0 && leaf != 1) std::abort();
    node = next;
  }
  if (fsn_isleaf(net, nullptr, err) != -1) std::abort();
  checkMsg(err);
}

int wordOf(const std::string& unit) {
  for (int32_t w = 1; w < kNbWords; ++w)
    if (kWords[w] != nullptr && unit == kWords[w]) return w;
  return -1;
}

// Every sentence of a text without correspondences, all of whose units are
// model words, is a path from the root to a leaf when read backward. The
// lines are cut as the reader cuts them: pieces of at most 9999 characters.
void checkSentences(fsn* net, const std::string& text) {
  if (text.find("#corresp") != std::string::npos || text.find('\0') != std::string::npos) return;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (size_t at = 0; at < text.size();) {
    size_t end = at;
    while (end < text.size() && end - at < 9999 && text[end] != '\n') ++end;
    if (end < text.size() && text[end] == '\n' && end - at < 9999) ++end;
    std::string line = text.substr(at, end - at);
    at = end;
    if (line[0] == '!') continue;
    line = line.substr(0, line.find('!'));
    std::vector<int> words;
    bool usable = true;
    for (size_t p = 0;;) {
      while (p < line.size() && blank(line[p])) ++p;
      if (p == line.size()) break;
      std::string unit;
      if (line[p] == '"') {
        const size_t close = line.find('"', p + 1);
        if (close == std::string::npos) break;
        unit = line.substr(p + 1, close - p - 1);
        p = close + 1;
      } else {
        const size_t q = p;
        while (p < line.size() && !blank(line[p])) ++p;
        unit = line.substr(q, p - q);
      }
      const int w = wordOf(unit);
      if (w < 0 || unit.empty()) usable = false;
      words.push_back(w);
    }
    if (!usable || words.empty()) continue;
    FsnNode* node = fsn_root(net, nullptr);
    for (size_t i = words.size(); i-- > 0 && node != nullptr;)
      node = fsn_decode(net, node, words[i]);
    if (node == nullptr || fsn_isleaf(net, node, nullptr) != 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratchPath("net.seq");
  fuzz::writeFile(path, data, size);
  char err[FSN_ERROR_TEXT_SIZE];
  err[0] = '\0';
  fsn* net = smallNet();
  if (fsn_root(net, nullptr) != nullptr) std::abort();
  const int loaded = fsn_load(net, path.c_str(), err);
  checkMsg(err);
  if (loaded != 0) {
    if (loaded != -1 || err[0] == '\0' || fsn_root(net, nullptr) != nullptr) std::abort();
    fsn_free(net);
    return 0;
  }
  if (fsn_load(net, path.c_str(), err) != -1) std::abort();  // a second load is refused
  walk(net, data, size, false);
  if (fsn_prepvoc(net, kNbWords, kWords, err) != 0) std::abort();
  if (fsn_prepvoc(net, kNbWords, kWords, err) != -1) std::abort();  // only once
  walk(net, data, size, true);
  checkSentences(net, std::string(reinterpret_cast<const char*>(data), size));
  fsn_free(net);
  return 0;
}
