// Writes the example acoustic models with the project's own GKX and GKZ
// writers: make_models <output directory>. See README.md for what each file is.
//
// Every model is a word loop: state 0 (start) leads to a silence state, from
// which each word's left-to-right HMM starts; the last state of a word carries
// the word on an empty transition to a word-end state, which goes back to the
// silence state or on to the final state (the last one), where trailing
// silence is absorbed. Class "COMMANDE" (or "REPONSE") enters at the silence
// state. Parameters are synthetic but consistent: Gaussian 0 is the global
// Gaussian, the others are spread around it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "speechdata/gkx_data.h"
#include "speechdata/gkz_data.h"

namespace {

// Deterministic pseudo-random numbers, so the files are the same on every build.
struct Lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
  double uniform() { return (next() >> 8) / double(1u << 24); }  // [0, 1)
  double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
};

struct Trans {
  int32_t from, to, label;  // label: word (empty) or distribution (acoustic)
  double logProb;
};

// A word-loop network: the states, their transitions and the names.
struct Network {
  std::vector<std::string> words;  // word 0 is the empty no-word
  std::vector<std::string> stateNames;
  std::vector<std::string> distribNames;         // distribution 0 is the silence
  std::vector<std::vector<Trans>> empty, acous;  // per state
  std::vector<int> wordOfDistrib;                // word of each distribution (0 = silence)
  std::string className;
  int32_t entryState = 1;
  int32_t nbEmpty = 0, nbTrans = 0;

  int32_t addState(const std::string& name) {
    stateNames.push_back(name);
    empty.emplace_back();
    acous.emplace_back();
    return int32_t(stateNames.size()) - 1;
  }
};

// States per word: three per letter, at least three.
Network makeWordLoop(const std::vector<std::string>& words, const std::string& className,
                     int statesPerLetter) {
  Network net;
  net.words.push_back("");
  net.className = className;
  net.distribNames.push_back("sil");
  net.wordOfDistrib.push_back(0);
  const int32_t start = net.addState("debut");
  const int32_t sil = net.addState("silence");
  const int32_t wordEnd = net.addState("fin_mot");
  net.empty[start].push_back({start, sil, 0, 0.0});
  net.acous[sil].push_back({sil, sil, 0, std::log(0.6)});
  for (const std::string& w : words) {
    net.words.push_back(w);
    const int32_t wordIndex = int32_t(net.words.size()) - 1;
    const int k = std::max(3, statesPerLetter * int(w.size()));
    int32_t prev = sil;
    for (int i = 0; i < k; ++i) {
      const std::string name = w + "_" + std::to_string(i);
      const int32_t s = net.addState(name);
      const int32_t d = int32_t(net.distribNames.size());
      net.distribNames.push_back(name);
      net.wordOfDistrib.push_back(wordIndex);
      // Entering the state emits its distribution, so does staying there.
      const double enter = prev == sil ? std::log(0.4 / double(words.size())) : std::log(0.4);
      net.acous[prev].push_back({prev, s, d, enter});
      net.acous[s].push_back({s, s, d, std::log(0.6)});
      prev = s;
    }
    net.empty[prev].push_back({prev, wordEnd, wordIndex, 0.0});
  }
  const int32_t final = net.addState("fin");
  net.empty[wordEnd].push_back({wordEnd, sil, 0, std::log(0.5)});
  net.empty[wordEnd].push_back({wordEnd, final, 0, std::log(0.5)});
  net.acous[final].push_back({final, final, 0, std::log(0.9)});
  for (const auto& e : net.empty) net.nbEmpty += int32_t(e.size());
  net.nbTrans = net.nbEmpty;
  for (const auto& a : net.acous) net.nbTrans += int32_t(a.size());
  return net;
}

// A block of NUL-terminated names and the offset of each.
struct TextArea {
  std::string bytes;
  std::vector<int32_t> offsets;
  explicit TextArea(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      offsets.push_back(int32_t(bytes.size()));
      bytes += n;
      bytes.push_back('\0');
    }
  }
  int32_t size() const { return int32_t(bytes.size()); }
};

// The text areas of a network.
struct Names {
  TextArea words, classes, units, files, distribs, states;
  explicit Names(const Network& net)
      : words(net.words),
        classes({net.className}),
        units(std::vector<std::string>(net.words.begin() + 1, net.words.end())),
        files({"lexique.lex", "gaussiennes.gau"}),
        distribs(net.distribNames),
        states(net.stateNames) {}
};

// The conversion of an example: the table words, X3, X4 and X5.
struct Conversion {
  std::vector<int32_t> table;  // empty: no extension (default conversion)
  int32_t before = 0, after = 0, divisor = 4096;
  int32_t version = 2;
};

// Ten inputs passed through as ten outputs, one frame.
Conversion identity10() {
  Conversion c;
  c.table = {10, 10, 10};
  for (int k = 0; k < 10; ++k) c.table.insert(c.table.end(), {1, k, 4096});
  c.table.push_back(0);
  return c;
}

// A version 1 extension: state names and groupings, and the default table
// (which a version 1 reader replaces by its own default anyway).
Conversion defaultV1() {
  Conversion c;
  c.version = 1;
  c.table.assign(conv_coef_default, conv_coef_default + MODEL_CONV_DEFAULT_SIZE);
  return c;
}

// Three frames of context (one before, one after the current frame): the
// first eight coefficients of the middle frame, then the slopes
// (next - previous) / 2 of the first four.
Conversion context12() {
  Conversion c;
  c.before = 1;
  c.after = 1;
  c.table = {10, 30, 12};
  for (int k = 0; k < 8; ++k) c.table.insert(c.table.end(), {1, 10 + k, 4096});
  for (int k = 0; k < 4; ++k) c.table.insert(c.table.end(), {2, k, 2048, 20 + k, -2048});
  c.table.push_back(0);
  return c;
}

// The parts of a record that GKX and GKZ files share, written with the
// member names of both records.
template <class Model>
void fillExtensionHeader(Model& m, const TextArea& stateText, const Conversion& conv) {
  if (conv.table.empty()) return;  // X0 = 0: no extension
  int32_t* x = m.ext.x;
  x[MODEL_X_VERSION] = conv.version;
  x[MODEL_X_CTX_BEFORE] = conv.before;
  x[MODEL_X_CTX_AFTER] = conv.after;
  x[MODEL_X_CONV_DIVISOR] = conv.divisor;
  x[MODEL_X_STATE_TEXT_SIZE] = stateText.size();
  x[MODEL_X_NB_GROUPINGS] = 2;
  x[MODEL_X_CONV_SIZE] = int32_t(conv.table.size());
}

template <class Model>
void fillExtensionArrays(Model& m, const Network& net, const TextArea& stateText,
                         const Conversion& conv) {
  if (conv.table.empty()) return;
  std::memcpy(m.ext.stateNameOffsets, stateText.offsets.data(), 4 * stateText.offsets.size());
  std::memcpy(m.ext.stateText, stateText.bytes.data(), stateText.bytes.size());
  // Groupings: the silence states, and the word states (first and last).
  m.ext.groupings[0] = {{1, int32_t(net.stateNames.size()) - 1}};
  m.ext.groupings[1] = {{3, int32_t(net.stateNames.size()) - 2}};
  // The table that the allocation made for X11 words is the record's own.
  std::memcpy(const_cast<int32_t*>(m.ext.convTable), conv.table.data(), 4 * conv.table.size());
}

template <class Model, class FileTrans>
void fillNetwork(Model& m, const Network& net, const Names& names, double scoreScale) {
  const TextArea& files = names.files;
  const TextArea& classes = names.classes;
  const TextArea& words = names.words;
  const TextArea& units = names.units;
  std::memcpy(m.fileNameText, files.bytes.data(), files.bytes.size());
  for (size_t i = 0; i < files.offsets.size() && i < 6; ++i) m.fileNameWords[i] = files.offsets[i];
  std::memcpy(m.entryText, classes.bytes.data(), classes.bytes.size());
  m.entries[0] = {net.entryState, classes.offsets[0]};
  std::memcpy(m.wordOffsets, words.offsets.data(), 4 * words.offsets.size());
  std::memcpy(m.wordText, words.bytes.data(), words.bytes.size());
  for (size_t w = 1; w < net.words.size(); ++w)
    m.units[w - 1] = {{int32_t(w), 0, int32_t(units.offsets[w - 1])}};
  std::memcpy(m.unitText, units.bytes.data(), units.bytes.size());

  int32_t t = 0;
  const int32_t nbStates = int32_t(net.stateNames.size());
  auto put = [&](const Trans& tr) {
    FileTrans& ft = m.trans[t];
    ft.fromState = tr.from;
    ft.toState = tr.to;
    ft.label = tr.label;
    if constexpr (std::is_same_v<decltype(ft.score), float>)
      ft.score = float(tr.logProb * scoreScale);
    else
      ft.score = int32_t(std::floor(tr.logProb * scoreScale + 0.5));
    m.transWeights[t] = 50;
    ++t;
  };
  for (int32_t s = 0; s < nbStates; ++s) {
    m.states[s].firstEmptyTr = t;
    m.states[s].nbEmptyTr = int32_t(net.empty[s].size());
    for (const Trans& tr : net.empty[s]) put(tr);
  }
  for (int32_t s = 0; s < nbStates; ++s) {
    m.states[s].firstAcousTr = t;
    m.states[s].nbAcousTr = int32_t(net.acous[s].size());
    for (const Trans& tr : net.acous[s]) put(tr);
  }
}

template <class Model>
void fillHeaderCommon(Model& m, const Network& net, int32_t nbCoefs, const Names& names) {
  int32_t* h = m.header;
  h[0] = 1;
  h[1] = 0;
  h[2] = net.nbEmpty;
  h[3] = 0;
  h[4] = nbCoefs;
  h[5] = int32_t(net.stateNames.size());
  h[6] = net.nbTrans;
  h[7] = int32_t(net.distribNames.size());
  h[10] = int32_t(net.words.size());
  h[11] = names.files.size();
  h[12] = names.classes.size();
  h[13] = names.words.size();
  h[14] = names.units.size();
  h[15] = names.distribs.size();
}

// Global statistics: every coefficient used, offset 0, scale in units of N0
// for a spread of 600 on the input values.
void fillCoefStats(ModelCoefStat* stats, int32_t n) {
  for (int32_t c = 0; c < n; ++c) stats[c] = {1, 0, 524288 / 600, {0, 0}};
}

// Mean and spread of Gaussian g on coefficient c: Gaussian 0 is the global
// one (mean 0, spread 600), the others narrower and spread around it.
struct GaussParams {
  std::vector<double> mean, sigma;
};

GaussParams makeGaussians(int nbGauss, int nbCoefs, Lcg& rng) {
  GaussParams p;
  for (int g = 0; g < nbGauss; ++g) {
    for (int c = 0; c < nbCoefs; ++c) {
      p.mean.push_back(g == 0 ? 0.0 : std::floor(rng.range(-1200.0, 1200.0)));
      p.sigma.push_back(g == 0 ? 600.0 : std::floor(rng.range(200.0, 600.0)));
    }
  }
  return p;
}

struct ModelSpec {
  std::vector<std::string> words;
  std::string className;
  int statesPerLetter;
  int32_t nbCoefs;
  Conversion conv;
  uint32_t seed;
};

// GKX: one Gaussian per distribution, integer parameters in the units of the
// recognizer's scorer (cost = sum (y * prec + mean)^2 / 4096 + constant, y the
// normalised input), roughly 8 times the negative log density.
bool writeGkx(const std::string& path, const ModelSpec& spec) {
  const Network net = makeWordLoop(spec.words, spec.className, spec.statesPerLetter);
  const Names names(net);
  Lcg rng{spec.seed};
  const int32_t n = spec.nbCoefs;
  const int32_t nbDistribs = int32_t(net.distribNames.size());
  const GaussParams gp = makeGaussians(nbDistribs, n, rng);

  GkxModel m{};
  gkx2_reset(&m);
  fillHeaderCommon(m, net, n, names);
  m.header[8] = int32_t(net.words.size()) - 1;  // units
  m.header[9] = nbDistribs * n;
  fillExtensionHeader(m, names.states, spec.conv);
  if (!gkx2_alloc(&m)) return false;
  gkx2_ini_hom(&m);
  fillNetwork<GkxModel, GkxTrans>(m, net, names, 7.9882874);
  fillCoefStats(m.coefStats, n);
  std::memcpy(m.distribText, names.distribs.bytes.data(), names.distribs.bytes.size());
  for (int32_t d = 0; d < nbDistribs; ++d) {
    double logSum = 0.0;
    for (int32_t c = 0; c < n; ++c) {
      // y = -x / (600 * 16) for the statistics above; y * prec + mean is then
      // -(128 / sigma) * (x - m).
      const double sigma = gp.sigma[d * n + c];
      m.precisions[d * n + c] = int32_t(std::floor(128.0 * 9600.0 / sigma + 0.5));
      m.means[d * n + c] = int32_t(std::floor(128.0 * gp.mean[d * n + c] / sigma + 0.5));
      logSum += std::log(sigma / 75.0);  // positive for every sigma above 75
    }
    m.distribs[d] = {int32_t(std::floor(7.9882874 * logSum + 0.5)), names.distribs.offsets[d]};
    m.distribWeights[d] = 100 + int32_t(rng.next() % 400);
  }
  fillExtensionArrays(m, net, names.states, spec.conv);
  const int ok = gkx2_write(path.c_str(), &m);
  gkx2_free(&m);
  return ok == 1;
}

// GKZ: mixtures of two to four Gaussians drawn from a shared table; the
// silence mixes Gaussians of small means, each word state mixes Gaussians of
// its own region of the table.
bool writeGkz(const std::string& path, const ModelSpec& spec, int nbGauss) {
  const Network net = makeWordLoop(spec.words, spec.className, spec.statesPerLetter);
  const Names names(net);
  Lcg rng{spec.seed};
  const int32_t n = spec.nbCoefs;
  const int32_t nbDistribs = int32_t(net.distribNames.size());
  const GaussParams gp = makeGaussians(nbGauss, n, rng);

  GkzModel m{};
  gkz_reset(&m);
  fillHeaderCommon(m, net, n, names);
  m.header[8] = nbGauss;
  m.header[9] = int32_t(net.words.size()) - 1;  // units
  fillExtensionHeader(m, names.states, spec.conv);
  if (!gkz_alloc_gaus(&m)) return false;
  for (int32_t d = 0; d < nbDistribs; ++d) m.gaussCounts[d] = 2 + int32_t(rng.next() % 3);
  if (!gkz_alloc(&m)) {
    gkz_free(&m);
    return false;
  }
  gkz_ini_hom(&m);
  m.modelWord = 1;
  fillNetwork<GkzModel, GkzTrans>(m, net, names, 1.0);
  fillCoefStats(m.coefStats, n);
  for (int32_t g = 0; g < nbGauss; ++g) {
    for (int32_t c = 0; c < n; ++c) {
      m.means[g * n + c] = float(gp.mean[g * n + c]);
      m.scales[g * n + c] = float(1.0 / gp.sigma[g * n + c]);
    }
    m.gaussWords[g] = 0;
    m.gaussWeights[g] = 200 + int32_t(rng.next() % 800);
  }
  std::memcpy(m.distribText, names.distribs.bytes.data(), names.distribs.bytes.size());
  for (int32_t d = 0; d < nbDistribs; ++d) {
    GkzDistrib& dist = m.distribs[d];
    const int32_t k = m.gaussCounts[d];
    // A region of the table per word, so that states of a word share Gaussians.
    const int32_t word = net.wordOfDistrib[d];
    const int32_t span = std::max(1, (nbGauss - 1) / int32_t(net.words.size()));
    double total = 0.0;
    std::vector<double> w(k);
    for (int32_t i = 0; i < k; ++i) total += (w[i] = rng.range(0.5, 1.5));
    for (int32_t i = 0; i < k; ++i) {
      dist.gaussIndex[i] = 1 + (word * span + int32_t(rng.next() % span)) % (nbGauss - 1);
      dist.logWeights[i] = float(std::log(w[i] / total));
      dist.compCounts[i] = 20 + int32_t(rng.next() % 200);
    }
    dist.nameOffset = names.distribs.offsets[d];
    m.distribWeights[d] = 100 + int32_t(rng.next() % 400);
  }
  fillExtensionArrays(m, net, names.states, spec.conv);
  const int ok = gkz_write(path.c_str(), &m);
  gkz_free(&m);
  return ok == 1;
}

const std::vector<std::string> kChessWords = {
    "roquer", "\351chec", "pose",           "prend",  "met la reine", "O.K.",      "tour",
    "click",  "l\342che", "s\351lectionne", "tivrak", "fesmo",        "vosquinel", "REJET"};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_models <output directory>\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const Conversion none{};
  const struct {
    const char* file;
    bool gkz;
    ModelSpec spec;
    int nbGauss;
  } models[] = {
      {"oui_non.gkx", false, {{"oui", "non"}, "REPONSE", 1, 8, none, 11}, 0},
      {"mixture.gkz", true, {{"pose", "prend"}, "COMMANDE", 1, 8, none, 12}, 12},
      {"mixture_v1.gkz", true, {{"pose", "prend"}, "COMMANDE", 1, 8, defaultV1(), 12}, 12},
      {"context_v2.gkx", false, {{"oui", "non"}, "REPONSE", 1, 12, context12(), 13}, 0},
      {"chess.gkz", true, {kChessWords, "COMMANDE", 3, 10, identity10(), 14}, 96},
      {"chess.gkx", false, {kChessWords, "COMMANDE", 3, 10, identity10(), 15}, 0},
  };
  for (const auto& mdl : models) {
    const std::string path = dir + mdl.file;
    const bool ok = mdl.gkz ? writeGkz(path, mdl.spec, mdl.nbGauss) : writeGkx(path, mdl.spec);
    if (!ok) {
      std::fprintf(stderr, "make_models: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
