// The recognizer's inputs on hostile data: a whole quendra run
// (MkvNbRecoMain) on an example model, with the fuzz input as the F10 frame
// stream or as the BDL list on standard input, results on standard output.
// Input: byte 0 chooses the options: bit 0 -Bdl (a list, else the frame
// stream), bit 1 -Syntaxe (a fixed network), bit 2 -Apprentissage, bit 3
// -PartialEnd, bit 4 -noSelect, bit 5 -Solutions=3, bit 6 -Codage (fixed
// rules), bit 7 -AnyResult -Alignement -Verbose -MarqueurTemporel. Byte 1:
// bit 0 the chess model (else oui_non), bit 1 -Bloc=1, bit 2 -Aller=0,
// bit 3 -noPreValBck, bit 4 a lattice and a search of 20 nodes each (they
// run out), else of 20000 each (the defaults of millions would be made and
// cleared at every input), bit 5 without bit 0 of byte 0: the rest is a
// PRL file named on the command line (the data-file loop).
// Frame stream: the rest is standard input. List: two bytes (little-endian,
// 15 bits) give the size N of a data file, the N bytes of the data file
// follow, then the list. In the list "@D" stands for the scratch directory,
// where the data file is found as d.f10 and under the names d.raw, d.c10,
// d.a08, d.u08, d.lin, d.w08, d.x and d.
// The model directory is FUZZ_MODEL_DIR (the build's examples/models), or
// the directory named by the environment variable FUZZ_QUENDRA_MODELS.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "quendra/mkv_nb_run.h"

namespace {

std::string modelDir() {
  if (const char* env = std::getenv("FUZZ_QUENDRA_MODELS")) return env;
#ifdef FUZZ_MODEL_DIR
  return FUZZ_MODEL_DIR;
#else
  std::fputs("fuzz_quendra_input: set FUZZ_QUENDRA_MODELS to the examples/models directory\n",
             stderr);
  std::abort();
#endif
}

// The scratch directory with the fixed network, the fixed rules and the
// aliases of the data file.
const std::string& scratch() {
  static const std::string dir = [] {
    const std::string d = fuzz::scratchDir();
    static const char seq[] =
        "! network of the fuzz runs\n#corresp sil \"\"\noui\nnon\noui non\nroquer\npose tour\n";
    static const char cod[] = "non = oui ;\n";
    fuzz::writeFile(d + "/net.seq", reinterpret_cast<const uint8_t*>(seq), sizeof seq - 1);
    fuzz::writeFile(d + "/rules.cod", reinterpret_cast<const uint8_t*>(cod), sizeof cod - 1);
    fuzz::linkDataAliases(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const uint8_t more = data[1];
  data += 2;
  size -= 2;
  const std::string& dir = scratch();
  const std::string models = modelDir();
  std::vector<std::string> args = {"quendra", models + ((more & 1) ? "/chess.gkz" : "/oui_non.gkx"),
                                   "-OutStream"};
  std::string input(reinterpret_cast<const char*>(data), size);
  if ((more & 32) && !(flags & 1)) {
    // The data-file loop: the input is a PRL file named on the command line.
    fuzz::writeFile(dir + "/d.f10", data, size);
    args.push_back(dir + "/d.f10");
    input.clear();
  } else {
    args.push_back("-InStream");
  }
  if (flags & 1) {
    args.push_back("-Bdl");
    size_t n = 0;
    if (size >= 2) n = data[0] | size_t(data[1] & 0x7f) << 8;
    const size_t head = size >= 2 ? 2 : size;
    if (n > size - head) n = size - head;
    fuzz::writeFile(dir + "/d.f10", data + head, n);
    input.erase(0, head + n);
    for (size_t at; (at = input.find("@D")) != std::string::npos;) input.replace(at, 2, dir);
  }
  if (flags & 2) args.push_back("-Syntaxe=" + dir + "/net.seq");
  if (flags & 4) args.push_back("-Apprentissage");
  if (flags & 8) args.push_back("-PartialEnd");
  if (flags & 16) args.push_back("-noSelect");
  if (flags & 32) args.push_back("-Solutions=3");
  if (flags & 64) args.push_back("-Codage=" + dir + "/rules.cod");
  if (flags & 128) {
    for (const char* o : {"-AnyResult", "-Alignement", "-Verbose", "-MarqueurTemporel"})
      args.push_back(o);
  }
  if (more & 2) args.push_back("-Bloc=1");
  const bool tiny = (more & 16) != 0;
  args.push_back(tiny ? "-Retour=20" : "-Retour=20000");
  args.push_back((more & 4) ? "-Aller=0" : tiny ? "-Aller=20" : "-Aller=20000");
  if (more & 8) args.push_back("-noPreValBck");

  const std::string in = fuzz::scratchPath("stdin");
  fuzz::writeFile(in, reinterpret_cast<const uint8_t*>(input.data()), input.size());
  if (std::freopen(in.c_str(), "rb", stdin) == nullptr) std::abort();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = MkvNbRecoMain(static_cast<int>(args.size()), argv.data());
  if (status != 0) std::abort();  // the model and the fixed files are readable
  return 0;
}
