// Writes the example inputs of the utterance reader into a directory:
// a PRL file of three utterances of 10 16-bit coefficients, a raw file of
// two utterances and BDL lists over each source kind.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "speechdata/bdl.h"
#include "speechdata/prl_sub.h"

namespace {

struct Utt {
  const char* name;
  int frames;
};

const Utt kPrlUtts[] = {{"roquer", 12}, {"pose la tour", 20}, {"echec", 8}};
// The mixed list hard-codes the first entry's byte range as 0,300: 15 frames of 10 two-byte
// values. Changing that frame count means changing the range there too.
const Utt kRawUtts[] = {{"prend", 15}, {"roquer", 10}};
const Utt kInlineUtts[] = {{"pose", 6}, {"echec et mat", 9}};
constexpr int kCoefs = 10;

// A frame of ten coefficients, different for each utterance and frame.
std::vector<int16_t> frames_for(int utt, int frames) {
  std::vector<int16_t> v(static_cast<size_t>(frames) * kCoefs);
  // The sum is never negative, so the remainder is 0 to 2000 and each value lies in -1000 to 1000.
  // Utterance 0, frame 1, coefficient 2 gives 37 + 202 = 239, stored as -761.
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < kCoefs; ++c)
      v[static_cast<size_t>(f * kCoefs + c)] =
          static_cast<int16_t>((f * 37 + c * 101 + utt * 53) % 2001 - 1000);
  return v;
}

// Least significant byte first: the "si" order of the lists.
std::string le_bytes(const std::vector<int16_t>& v) {
  std::string s;
  // Shifting the unsigned value makes the bytes independent of the host's order: -761 is 0xFD07
  // and goes out as 07 FD.
  for (int16_t x : v) {
    auto u = static_cast<uint16_t>(x);
    s += static_cast<char>(u & 0xff);
    s += static_cast<char>(u >> 8);
  }
  return s;
}

std::string quoted(const std::string& v) {
  if (!BdlValueNeedsQuotes(v.c_str())) return v;
  // Room for two bytes per character plus four, so a 12-character value gets 28. The result is
  // read back up to its zero byte.
  std::vector<char> buf(2 * v.size() + 4);
  BdlValueEscapeDoubleQuotes(v.c_str(), buf.data(), static_cast<int>(buf.size()));
  return buf.data();
}

bool write_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that it runs even after a short write; its own result counts because
  // buffered bytes may reach the disk only then.
  return fclose(f) == 0 && ok;
}

bool write_prl(const std::string& path) {
  PrlFile* h = prl_allo_ent();
  if (!h) return false;
  bool ok = prl_fopen(h, path.c_str(), "w") == 0 && prl_ini_C10(h) == 0;
  if (ok) {
    PrlEntete* e = h->ent;
    e->auteur = prl_add_str(h, "make_example_speech_data");
    e->nb_enr = 3;
    for (int r = 0; r < 3 && ok; ++r) {
      PrlRecord& rec = e->enr[r];
      // The record's start is taken from the free block as it stands when its turn comes, so this
      // must precede writing its frames.
      rec.blk = static_cast<uint16_t>(e->blk_libre);
      rec.nom = prl_add_str(h, kPrlUtts[r].name);
      rec.val = r + 1;
      auto frames = frames_for(r, kPrlUtts[r].frames);
      ok = prl_write_enrg(frames.data(), static_cast<int16_t>(r), 0,
                          static_cast<uint16_t>(kPrlUtts[r].frames), h) == kPrlUtts[r].frames;
    }
    // The header goes out after the loop has filled in the record entries, and is skipped if any
    // record came up short.
    ok = ok && prl_write_ent(h) == 0;
  }
  // Closing stands left of && so that the handle is closed, then released, on failure as well.
  ok = prl_fclose(h) == 0 && ok;
  prl_rel_ent(h);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s output-directory\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string prl = dir + "/utt.f10";
  const std::string raw = dir + "/utt.raw";
  if (!write_prl(prl)) {
    fprintf(stderr, "cannot write %s\n", prl.c_str());
    return 1;
  }

  std::string rawBytes;
  std::string rawList =
      "! Raw byte ranges of utt.raw: 16-bit values, least significant byte first\n"
      "!EXP: Src=si.raw ; Type=c10.r10 ; File=" +
      quoted(raw) + " ;\n";
  for (int u = 0; u < 2; ++u) {
    // Numbers from 10 here and from 20 for the inline blocks keep the data apart from the PRL
    // records, so the two utterances named "roquer" differ in content.
    std::string bytes = le_bytes(frames_for(10 + u, kRawUtts[u].frames));
    // The offset is the size of rawBytes before this utterance is appended, giving 0,300 and then
    // 300,200.
    rawList += "Num=" + std::to_string(u + 1) + " ; Ref=" + quoted(kRawUtts[u].name) +
               " ; OffLen=" + std::to_string(rawBytes.size()) + "," + std::to_string(bytes.size()) +
               " ;\n";
    rawBytes += bytes;
  }

  std::string prlList =
      "! Records of the PRL file utt.f10 (names from the file)\n"
      "!EXP: File=" +
      quoted(prl) + " ;\n";
  for (int r = 1; r <= 3; ++r) prlList += "Num=" + std::to_string(r) + " ;\n";

  std::string inlineList =
      "! Inline blocks following their record line\n"
      "!EXP: Src=si.inl ; Type=c10.r10 ;\n";
  for (int u = 0; u < 2; ++u) {
    std::string bytes = le_bytes(frames_for(20 + u, kInlineUtts[u].frames));
    inlineList += "Num=" + std::to_string(u + 1) + " ; Ref=" + quoted(kInlineUtts[u].name) + " ;\n";
    // Two blocks of whole frames, then the closing count.
    size_t half = bytes.size() / 40 * 20;
    // The integer division rounds to whole 20-byte frames: 180 bytes give 180 / 40 * 20 = 80, so 4
    // frames and then 5. No newline follows the data, since the count alone marks its end and the
    // bytes may themselves contain newline values.
    inlineList += "!INL: " + std::to_string(half) + "\n" + bytes.substr(0, half);
    inlineList += "!INL: " + std::to_string(bytes.size() - half) + "\n" + bytes.substr(half);
    inlineList += "!INL: 0\n";
  }

  std::string mixed =
      "! One utterance of each source kind\n"
      "! Head_1\n"
      "File=" +
      quoted(prl) +
      " ; Num=2 ;\n"
      "Src=si.raw ; Type=c10.r10 ; File=" +
      quoted(raw) +
      " ; OffLen=0,300 ; Ref=prend ;\n"
      "Src=si.inl ; Type=c10.r10 ; Ref=pose ;\n";
  // Same number and frame count as the first inline utterance, hence the same 120 bytes, but here
  // in a single block.
  std::string block = le_bytes(frames_for(20, kInlineUtts[0].frames));
  mixed += "!INL: " + std::to_string(block.size()) + "\n" + block + "!INL: 0\n";
  mixed += "! Acquisition_arretee\n";

  // The entries only refer to the strings built above, so those must stay alive until the loop has
  // written them.
  struct Out {
    const char* name;
    const std::string& text;
  } outs[] = {{"utt.raw", rawBytes},
              {"prl.bdl", prlList},
              {"raw.bdl", rawList},
              {"inline.bdl", inlineList},
              {"mixed.bdl", mixed}};
  for (const Out& o : outs) {
    if (!write_file(dir + "/" + o.name, o.text)) {
      fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), o.name);
      return 1;
    }
  }
  return 0;
}
