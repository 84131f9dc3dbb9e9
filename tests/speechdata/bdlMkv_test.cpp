/*
 * Exercises reading of utterances from a list through the begin, data and end callbacks, for
 * records of PRL files, ranges of raw files and blocks placed inline in the list. The fixture
 * writes known files, a small list is run line by line with BdlNext and BdlMkvProcessUtt, and the
 * callbacks log into one Rec what they were given. Tests then compare that log of short strings,
 * and the bytes collected, with values computed by the same formulas that filled the files. One
 * BdlMkvUtt serves a whole fixture test, so some of its fields carry over from one line or run to
 * the next and show in later expectations. Further tests call the field decoding, field building,
 * name guessing and open functions directly.
 */
#include "speechdata/bdlMkv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "speechdata/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using speechdata_test::TempDir;

// Within a record no two coefficients are equal, so a lost, repeated or misplaced frame shows up.
// Values start below zero (record 0, frame 0 begins at -300), and the largest used here, record 1,
// frame 499, coefficient 9, is 5699, well inside int16_t.
int16_t coef(int r, int i, int c) { return static_cast<int16_t>(r * 1000 + i * 10 + c - 300); }

// The frames of record r as the data callback must see them (host order).
std::vector<unsigned char> frames_of(int r, int n) {
  // A frame is 10 coefficients of 2 bytes, hence 20 bytes; coefficient 3 of frame 2 lies at byte 2
  // * 20 + 3 * 2 = 46. With n = 0 the vector is empty.
  std::vector<unsigned char> b(static_cast<size_t>(n) * 20);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 10; ++c) {
      int16_t v = coef(r, i, c);
      memcpy(&b[static_cast<size_t>(i * 20 + c * 2)], &v, 2);
    }
  return b;
}

// One record to write. The name comes back as the utterance's ref and val as its flags, unless the
// list gives its own Ref.
struct RecSpec {
  const char* name;
  int frames;
  int32_t val;
};

// Writes a PRL file with one record per entry of recs. The ASSERTs leave only this helper, so
// after a failure the calling test goes on and fails later on the missing or incomplete file.
void write_c10(const std::string& path, const std::vector<RecSpec>& recs,
               uint16_t type = PRL_TYPE_COEF16) {
  PrlFile* h = prl_allo_ent();
  ASSERT_EQ(prl_fopen(h, path.c_str(), "w"), 0);
  prl_ini_C10(h);
  h->ent->typ_fic = type;
  h->ent->nb_enr = static_cast<int16_t>(recs.size());
  for (size_t r = 0; r < recs.size(); ++r) {
    PrlRecord& rec = h->ent->enr[r];
    // The record takes the first free block before its frames are written, since the write call
    // below is given only the record number and the handle, not a position.
    rec.blk = static_cast<uint16_t>(h->ent->blk_libre);
    rec.nom = prl_add_str(h, recs[r].name);
    rec.val = recs[r].val;
    auto f = frames_of(static_cast<int>(r), recs[r].frames);
    prl_write_enrg(f.data(), static_cast<int16_t>(r), 0, static_cast<uint16_t>(recs[r].frames), h);
    rec.nb_trames = static_cast<uint16_t>(recs[r].frames);
  }
  // The header goes out last because the loop is still filling in block, name, val and frame count
  // for the records; written earlier, it would lack them.
  ASSERT_EQ(prl_write_ent(h), 0);
  prl_fclose(h);
  prl_rel_ent(h);
}

// Neighbouring bytes differ and the pattern repeats only after 256 bytes (3, 10, 17, ...), so a
// wrong offset below 256 or a missed swap changes the result.
unsigned char raw_byte(size_t i) { return static_cast<unsigned char>((i * 7 + 3) & 0xff); }

// What the three callbacks saw.
struct Rec {
  std::vector<std::string> ev;
  std::vector<unsigned char> data;
  // The count in calls runs across utterances, so the stop happens once per Rec: with stopAt = 0
  // the first utterance is stopped and the following ones run to their end. -1 never matches.
  int stopAt = -1;  // data call (from 0) that returns 7
  int calls = 0;
  int32_t beginResult = 0;
};

// Puts the descriptive fields of the utterance into one string, so a test checks them all with a
// single comparison. A null ref is printed as (null), which keeps it distinct from an empty one.
int32_t on_begin(BdlMkvUtt* u, char*) {
  auto* r = static_cast<Rec*>(u->user);
  char b[300];
  snprintf(b, sizeof b, "B src=%d type=%d coefs=%d bpv=%d kHz=%d name=%s ref=%s flags=%d num=%d",
           u->src, u->dataType, u->nbCoefFrame, u->nbBytesValue, u->kHz, u->typeName,
           u->ref ? u->ref : "(null)", u->flags, u->num);
  r->ev.push_back(b);
  return r->beginResult;
}

// Appends the bytes to one stream, so a test compares contents without regard to how they were cut
// into calls; the D events check the cutting separately.
int32_t on_data(BdlMkvUtt* u, const void* data, int32_t n, char*) {
  auto* r = static_cast<Rec*>(u->user);
  r->ev.push_back("D" + std::to_string(n));
  const auto* p = static_cast<const unsigned char*>(data);
  r->data.insert(r->data.end(), p, p + n);
  return r->calls++ == r->stopAt ? 7 : 0;
}

// Returns the status it received, so the result of BdlMkvProcessUtt shows what the data phase
// ended with and not a value chosen here.
int32_t on_end(BdlMkvUtt* u, int32_t status, char*) {
  static_cast<Rec*>(u->user)->ev.push_back("E" + std::to_string(status));
  return status;
}

struct MkvTest : ::testing::Test {
  TempDir dir;
  // A new utterance is made for each test, since the framework builds a fresh fixture every time.
  // Within a test it is reused, which is why a sampling rate set by one list line can still be
  // reported for a later one.
  BdlMkvUtt* utt = BdlMkvAllocUtt();
  void TearDown() override { BdlMkvFreeUtt(utt); }

  void SetUp() override {
    // Three cases in one file: a record that fits in one data call, one of 500 frames that needs
    // two and has a space in its name, and one without frames.
    write_c10(dir.file("a.f10"), {{"un", 3, 5}, {"deux mots", 500, 6}, {"vide", 0, 7}});
    std::vector<unsigned char> raw(20000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = raw_byte(i);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(dir.file("raw.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  }

  // Runs the list at path as the recognizer does; one event per result.
  void run_list(const std::string& path, Rec& rec) {
    char msg[BDL_MSG_MAX] = "";
    BdlMkv* m = BdlMkvOpen(path.c_str(), "[Selectframes+]", &rec, nullptr, msg);
    ASSERT_NE(m, nullptr) << msg;
    // The bound ends the loop even if BdlNext never reports the end of the list with 0, so such an
    // error fails the comparison instead of hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
      int32_t status = 0;
      int32_t r = BdlNext(m->bdl, &status, msg);
      if (r == 0) break;
      if (r < 0) {
        rec.ev.push_back(std::string("L ") + msg);
        continue;
      }
      // Clears text left by an earlier line, so an R event shows only a message belonging to this
      // utterance. A failure without message thus reads "R7 ", with the space added below.
      msg[0] = 0;
      int32_t rc = BdlMkvProcessUtt(m, utt, &rec, on_begin, on_data, on_end, msg);
      rec.ev.push_back("R" + std::to_string(rc) + (rc ? std::string(" ") + msg : ""));
    }
    EXPECT_EQ(BdlMkvFree(m), 0);
  }

  void run_text(const std::string& text, Rec& rec) {
    std::string p = dir.file("list.bdl");
    std::ofstream(p, std::ios::binary) << text;
    run_list(p, rec);
  }
};

using Events = std::vector<std::string>;

// Record 2 holds 500 * 20 = 10000 bytes. They arrive as 8180, which is 409 whole frames, then
// 1820. Flags=99 in the list has no effect, as the record's own val 6 is reported, while Ref="la
// ref" replaces the record name. A record name with a space comes back in quotes.
TEST_F(MkvTest, PrlRecords) {
  std::string f = dir.file("a.f10");
  Rec rec;
  run_text("!EXP: File=" + f + " ;\nNum=2 ; Flags=99 ;\nNum=1 ; Ref=\"la ref\" ;\n", rec);
  EXPECT_EQ(rec.ev,
            (Events{"B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=\"deux mots\" flags=6 num=2",
                    "D8180", "D1820", "E0", "R0",
                    "B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=la ref flags=5 num=1", "D60",
                    "E0", "R0"}));
  auto want = frames_of(1, 500);
  auto one = frames_of(0, 3);
  want.insert(want.end(), one.begin(), one.end());
  EXPECT_EQ(rec.data, want);
}

// Also shows that File given on an !EXP: line holds for the lines after it until the next !EXP:
// line, and that a record without frames gets begin and end but no data call.
TEST_F(MkvTest, PrlFileOpenedOncePerRun) {
  std::string f = dir.file("a.f10");
  std::string g = dir.file("b.c10");
  write_c10(g, {{"seul", 1, 0}});
  Rec rec;
  std::string p = dir.file("list.bdl");
  std::ofstream(p) << "!EXP: File=" + f + ";\nNum=1;\nNum=3;\n!EXP: File=" + g +
                          ";\nNum=1;\nNum=2;\n";
  // The file is removed after the first utterance: the next one on it
  // still reads through the handle opened for the first.
  char msg[BDL_MSG_MAX];
  BdlMkv* m = BdlMkvOpen(p.c_str(), nullptr, &rec, nullptr, msg);
  ASSERT_NE(m, nullptr);
  int32_t st;
  ASSERT_EQ(BdlNext(m->bdl, &st, msg), 1);
  EXPECT_EQ(BdlMkvProcessUtt(m, utt, &rec, on_begin, on_data, on_end, msg), 0);
  fs::remove(f);
  ASSERT_EQ(BdlNext(m->bdl, &st, msg), 1);
  EXPECT_EQ(BdlMkvProcessUtt(m, utt, &rec, on_begin, on_data, on_end, msg), 0);
  ASSERT_EQ(BdlNext(m->bdl, &st, msg), 1);
  EXPECT_EQ(BdlMkvProcessUtt(m, utt, &rec, on_begin, on_data, on_end, msg), 0);
  ASSERT_EQ(BdlNext(m->bdl, &st, msg), 1);
  // b.c10 has one record, so number 2 is refused before the begin callback; the expected events
  // have no B for it.
  EXPECT_EQ(BdlMkvProcessUtt(m, utt, &rec, on_begin, on_data, on_end, msg), BMERR_UTT_MAX_NUM);
  EXPECT_STREQ(msg, "Num Field 2>1");
  BdlMkvFree(m);
  EXPECT_EQ(rec.ev,
            (Events{"B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=un flags=5 num=1", "D60",
                    "E0", "B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=vide flags=7 num=3",
                    "E0", "B src=1 type=16 coefs=10 bpv=2 kHz=8 name=c10 ref=seul flags=0 num=1",
                    "D20", "E0"}));
}

TEST_F(MkvTest, PrlFailures) {
  std::string f = dir.file("a.f10");
  std::string odd = dir.file("a.xyz");
  // The copy has the same contents as a.f10 and differs only in its extension, so the failure
  // expected for it comes from the name.
  fs::copy_file(f, odd);
  std::string marks = dir.file("m.f10");
  write_c10(marks, {{"m", 0, 0}}, PRL_TYPE_MARKERS);
  std::string cut = dir.file("cut.f10");
  write_c10(cut, {{"c", 30, 0}});
  // Removes ten 20-byte frames from the end of a 30-frame record, leaving 20, so the error names
  // frame 21. The 600 bytes would fit in a single data call, and no D event is expected: the short
  // read is found before anything is handed over.
  fs::resize_file(cut, fs::file_size(cut) - 200);
  std::string missing = dir.file("none.f10");
  Rec rec;
  run_text("File=" + f + ";\nFile=" + f + "; Num=4;\nNum=0;\nNum=x;\nFile=" + missing +
               "; Num=1;\nFile=" + odd + "; Num=1;\nFile=" + marks + "; Num=1;\nFile=" + cut +
               "; Num=1;\n",
           rec);
  EXPECT_EQ(rec.ev, (Events{"R1  Champ Num = '' ", "R3 Num Field 4>3", "R1  Champ Num = '0' ",
                            "R1  Champ Num = 'x' ", "R2  File '" + missing + "' ",
                            "R4 Unprecise coeff type 211 in " + odd, "R4 Unknown coeff type 300",
                            "B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=c flags=0 num=1",
                            "E5", "R5  File ='" + cut + "' Enr 0 frame 21 "}));
  // A file that failed to open is not tried again under the same name.
  rec.ev.clear();
  run_text("File=" + missing + "; Num=1;\n", rec);
  write_c10(missing, {{"late", 1, 0}});
  // Each run_text opens and frees its own list, and utt is what the runs in this test share, so
  // the memory of the failed name outlasts the list. The file exists by now and the result is
  // still the same error.
  run_text("File=" + missing + "; Num=1;\n", rec);
  EXPECT_EQ(rec.ev, (Events{"R2  File '" + missing + "' ", "R2  File '" + missing + "' "}));
}

// Without a list, the caller fills in file name, record number and source itself and passes
// nullptr for the BdlMkv. It counts num upwards until the error for a number past the last record
// ends the loop.
TEST_F(MkvTest, PrlListModeAndStoppingData) {
  snprintf(utt->fileName, sizeof utt->fileName, "%s", dir.file("a.f10").c_str());
  Rec rec;
  rec.stopAt = 0;
  std::vector<int32_t> results;
  char msg[BDL_MSG_MAX];
  for (utt->num = 1;; ++utt->num) {
    // The previous call left its record's name in ref. Without this reset it would count as a ref
    // given by the caller and hide the name of the next record.
    utt->ref = nullptr;
    utt->src = BDLMKV_SRC_PRL;
    int32_t rc = BdlMkvProcessUtt(nullptr, utt, &rec, on_begin, on_data, on_end, msg);
    results.push_back(rc);
    if (rc == BMERR_UTT_MAX_NUM) break;
  }
  EXPECT_EQ(results, (std::vector<int32_t>{7, 0, 0, 3}));
  EXPECT_STREQ(msg, "Num Field 4>3");
  EXPECT_EQ(
      rec.ev,
      (Events{"B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=un flags=5 num=1", "D60", "E7",
              "B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=\"deux mots\" flags=6 num=2",
              "D8180", "D1820", "E0",
              "B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=vide flags=7 num=3", "E0"}));
  rec.ev.clear();
  // A non-zero result from begin ends the utterance at once: it becomes the return value, and
  // neither data nor end is called, so one event remains.
  rec.beginResult = 9;
  utt->num = 1;
  utt->ref = nullptr;
  EXPECT_EQ(BdlMkvProcessUtt(nullptr, utt, &rec, on_begin, on_data, on_end, msg), 9);
  EXPECT_EQ(rec.ev.size(), 1u);
}

// Expected raw bytes from offset off, frames of fs bytes, values of w bytes
// reversed when swap is set.
std::vector<unsigned char> raw_expected(size_t off, size_t n, size_t w, bool swap) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = raw_byte(off + i);
  if (swap)
    for (size_t i = 0; i + w <= n; i += w)
      std::reverse(v.begin() + static_cast<long>(i), v.begin() + static_cast<long>(i + w));
  return v;
}

// Vector data is delivered in whole frames: 20000 bytes at 20 per frame give 8180, 8180 and 3640,
// and OffLen=0,30 gives only 20. The a-law case has no frames and uses the full 8192 per call. A
// missing file or a frame above that size fails before begin, so no B event is expected. Letter
// case is ignored in SM.raw but not in si.RAW.
TEST_F(MkvTest, RawSources) {
  std::string r = dir.file("raw.dat");
  struct Case {
    const char* name;
    std::string line;
    Events want;
    std::vector<unsigned char> data;
  } cases[] = {
      {"si.raw vectors",
       "Src=si.raw; Type=c10.r10; File=" + r + ";",
       {"B src=3 type=16 coefs=10 bpv=2 kHz=0 name=c10 ref=(null) flags=0 num=0", "D8180", "D8180",
        "D3640", "E0", "R0"},
       raw_expected(0, 20000, 2, false)},
      {"offlen 100,60",
       "Src=si.raw; Type=c10.r10; OffLen=100,60; File=" + r + ";",
       {"B src=3 type=16 coefs=10 bpv=2 kHz=0 name=c10 ref=(null) flags=0 num=0", "D60", "E0",
        "R0"},
       raw_expected(100, 60, 2, false)},
      {"offlen 0,30: no partial frame",
       "Src=si.raw; Type=c10.r10; OffLen=0,30; File=" + r + ";",
       {"B src=3 type=16 coefs=10 bpv=2 kHz=0 name=c10 ref=(null) flags=0 num=0", "D20", "E0",
        "R0"},
       raw_expected(0, 20, 2, false)},
      {"sm.raw swaps pairs",
       "Src=SM.raw; Type=c10.r10; OffLen=1,40; File=" + r + "; Flags=3; Ref=r;",
       {"B src=3 type=16 coefs=10 bpv=2 kHz=0 name=c10 ref=r flags=3 num=0", "D40", "E0", "R0"},
       raw_expected(1, 40, 2, true)},
      {"fm.raw reverses words",
       "Src=fm.raw; Type=r5; OffLen=0,40; File=" + r + ";",
       {"B src=3 type=16 coefs=5 bpv=4 kHz=0 name= ref=(null) flags=0 num=0", "D40", "E0", "R0"},
       raw_expected(0, 40, 4, true)},
      {"b.raw a-law",
       "Src=b.raw; Type=a8k; File=" + r + ";",
       {"B src=3 type=1 coefs=0 bpv=1 kHz=8 name= ref=(null) flags=0 num=0", "D8192", "D8192",
        "D3616", "E0", "R0"},
       raw_expected(0, 20000, 1, false)},
      {"fi.raw lin: no change",
       "Src=fi.raw; Type=Lin16k; OffLen=0,12; File=" + r + ";",
       {"B src=3 type=3 coefs=0 bpv=2 kHz=16 name= ref=(null) flags=0 num=0", "D12", "E0", "R0"},
       raw_expected(0, 12, 2, false)},
      {"missing file",
       "Src=b.raw; Type=a8k; File=" + dir.file("none") + ";",
       {"R5  File '" + dir.file("none") + "' "},
       {}},
      {"frame larger than a chunk",
       "Src=si.raw; Type=r5000; File=" + r + ";",
       {"R5 Frame size 10000 not supported, File '" + r + "' "},
       {}},
      {"unknown kind", "Src=si.RAW; Type=r5; File=" + r + ";", {"R1  Champ SRC = 'si.RAW' "}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rec rec;
    run_text(c.line + "\n", rec);
    EXPECT_EQ(rec.ev, c.want);
    EXPECT_EQ(rec.data, c.data);
  }
  // A data callback's non-zero result stops the data and reaches the end.
  Rec rec;
  // Here the second of three data calls returns 7. The kHz=8 expected below is left in utt by the
  // a8k cases above, because a vector type does not set the rate; the same line gave kHz=0 in the
  // first case.
  rec.stopAt = 1;
  run_text("Src=si.raw; Type=c10.r10; File=" + r + ";\n", rec);
  EXPECT_EQ(rec.ev,
            (Events{"B src=3 type=16 coefs=10 bpv=2 kHz=8 name=c10 ref=(null) flags=0 num=0",
                    "D8180", "D8180", "E7", "R7 "}));
}

// A block is !INL: with a byte count, a newline and exactly that many bytes, with the next !INL:
// directly behind them; a count of 0 ends the utterance. If the data callback stops, the remaining
// blocks are still read but not delivered, and a malformed line found among them replaces the
// callback's 7 with 1. A truncated block delivers the bytes it has, 3 of 10, before the error.
TEST_F(MkvTest, InlineSources) {
  struct Case {
    const char* name;
    std::string text;
    Events want;
    std::string data;
    int stopAt;
  } cases[] = {
      {"blocks then next line",
       "Src=si.inl; Type=c10.r2;\n!INL:8\nabcdefgh!INL:4\nijkl!INL:0\nRef=x; Src=b.inl; "
       "Type=u8;\n!INL:0\n",
       {"B src=2 type=16 coefs=2 bpv=2 kHz=0 name=c10 ref=(null) flags=0 num=0", "D8", "D4", "E0",
        "R0", "B src=2 type=2 coefs=0 bpv=1 kHz=8 name= ref=x flags=0 num=0", "E0", "R0"},
       "abcdefghijkl",
       -1},
      {"sm.inl swaps",
       "Src=sm.inl; Type=r2;\n!INL:4\nabcd!INL:0\n",
       {"B src=2 type=16 coefs=2 bpv=2 kHz=8 name= ref=(null) flags=0 num=0", "D4", "E0", "R0"},
       "badc",
       -1},
      {"malformed line among blocks",
       "Src=si.inl; Type=r2;\n!INL:4\nabcd bad\n!INL:4\nefgh!INL:0\n",
       {"B src=2 type=16 coefs=2 bpv=2 kHz=8 name= ref=(null) flags=0 num=0", "D4", "E1",
        "R1 Line 3: '=' expected after 'bad'"},
       "abcd",
       -1},
      {"malformed line after the data callback stopped",
       "Src=si.inl; Type=r2;\n!INL:4\nabcd!INL:4\nefgh bad\n!INL:0\n",
       {"B src=2 type=16 coefs=2 bpv=2 kHz=8 name= ref=(null) flags=0 num=0", "D4", "E1",
        "R1 Line 4: '=' expected after 'bad'"},
       "abcd",
       0},
      {"data callback stops",
       "Src=si.inl; Type=r2;\n!INL:4\nabcd!INL:4\nefgh!INL:0\n",
       {"B src=2 type=16 coefs=2 bpv=2 kHz=8 name= ref=(null) flags=0 num=0", "D4", "E7", "R7 "},
       "abcd",
       0},
      {"list ends inside the blocks",
       "Src=si.inl; Type=r2;\n!INL:4\nabcd",
       {"B src=2 type=16 coefs=2 bpv=2 kHz=8 name= ref=(null) flags=0 num=0", "D4", "E1",
        "R1 Line 2: end of list inside inline data"},
       "abcd",
       -1},
      {"truncated block",
       "Src=si.inl; Type=r2;\n!INL:10\nabc",
       {"B src=2 type=16 coefs=2 bpv=2 kHz=8 name= ref=(null) flags=0 num=0", "D3", "E1",
        "R1 Line 2: inline block truncated (3 of 10 bytes)"},
       "abc",
       -1},
      {"type is mandatory",
       "Src=si.inl;\n!INL:2\nab!INL:0\n",
       {"R1  Field TYPE  Mandatory "},
       "",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rec rec;
    rec.stopAt = c.stopAt;
    run_text(c.text, rec);
    EXPECT_EQ(rec.ev, c.want);
    EXPECT_EQ(std::string(rec.data.begin(), rec.data.end()), c.data);
  }
}

// Inline data read from a pipe, as from the recognizer's standard input.
TEST_F(MkvTest, InlineFromAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string text =
      "! liste\nSrc=si.raw; Type=c10.r10; OffLen=0,20; File=" + dir.file("raw.dat") +
      ";\n!INL:3\nxyz!INL:0\nSrc=si.inl; Type=c10.r2;\n!INL:4\n\x01\x02\x03\x04!INL:0\n";
  // The whole text is written before anyone reads, which works because it is far smaller than a
  // pipe's buffer; a long list would block here.
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Closing the write end lets the reader see the end of the list; otherwise it would wait for
  // more data. The read end stays open until run_list is done, because /dev/fd names that
  // descriptor.
  close(fds[1]);
  Rec rec;
  run_list("/dev/fd/" + std::to_string(fds[0]), rec);
  close(fds[0]);
  EXPECT_EQ(
      rec.ev,
      (Events{"B src=3 type=16 coefs=10 bpv=2 kHz=0 name=c10 ref=(null) flags=0 num=0", "D20", "E0",
              "R0", "B src=2 type=16 coefs=2 bpv=2 kHz=0 name=c10 ref=(null) flags=0 num=0", "D4",
              "E0", "R0"}));
  auto want = raw_expected(0, 20, 2, false);
  for (unsigned char c : {1, 2, 3, 4}) want.push_back(c);
  EXPECT_EQ(rec.data, want);
}

TEST(MkvDecode, FieldTable) {
  struct Case {
    const char* src;
    const char* type;
    const char* offLen;
    int32_t ok;
    const char* msg;
    // Expected outputs, compared only when ok is 1. Failing rows can therefore leave them out and
    // take the zeros.
    int32_t kind = 0, bpv = 0, endian = 0, dataType = 0, coefs = 0, kHz = 0;
  } cases[] = {
      {nullptr, nullptr, nullptr, 1, "", 1, -1, 0, -1, -1, -1},
      {".prl", "x.c", nullptr, 0, "Unknown data type 'c'[0x63]  in c", 0, 0, 0, 0, 0, 0},
      {".prl", "cc.r10", "5,7", 1, "", 1, -1, 0, 16, 10, -1},
      {"SI.raw", "Lin8k", nullptr, 1, "", 3, 2, 1, 3, 0, 8},
      {"lm.inl", "r3", nullptr, 1, "", 2, 4, 2, 16, 3, -1},
      {"B.raw", "U16k", nullptr, 1, "", 3, 1, 0, 2, 0, 16},
      {"x.raw", "a8", nullptr, 0,
       "Incorrect format(float,long,short,byte) type 'x'[0x78] in x.raw"},
      {"sx.raw", "a8", nullptr, 0, "Incorrect endian type 'x'[0x78] in sx.raw"},
      {"si-raw", "a8", nullptr, 0, "Separator '.' not found '-'[0x2d] in si-raw"},
      {"b.rawx", "a8", nullptr, 0, " Champ SRC = 'b.rawx' "},
      {"si.raw", "LIN8k", nullptr, 0, "Incorrect type  'LIN8k'  in LIN8k"},
      {"b.raw", "a", nullptr, 0, "Incorrect frequency  ''  in a"},
      {"si.raw", "c10.rX", nullptr, 0, "Incorrect nbCoefFrame  'X'  in rX"},
      {"si.raw", "z9", nullptr, 0, "Unknown data type 'z'[0x7a]  in z9"},
      {"si.raw", nullptr, nullptr, 0, " Field TYPE  Mandatory "},
      {"si.raw", "r1", "12", 0, "Incorrect offLen  '12'"},
      {"si.raw", "r1", "a,2", 0, "Incorrect offLen  'a,2'"},
  };
  BdlMkvUtt* u = BdlMkvAllocUtt();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src ? c.src : "(null)") + " / " + (c.type ? c.type : "(null)"));
    // The preset -1 marks fields the decoder does not touch. A row expecting -1, such as bpv for
    // .prl or kHz for r3, checks that the old value survives.
    u->nbBytesValue = u->dataType = u->nbCoefFrame = u->kHz = -1;
    char msg[BDL_MSG_MAX] = "";
    EXPECT_EQ(MkvDecodeDataTypeFromField(u, msg, c.src, c.type, c.offLen), c.ok);
    EXPECT_STREQ(msg, c.msg);
    if (!c.ok) continue;
    EXPECT_EQ(u->src, c.kind);
    EXPECT_EQ(u->nbBytesValue, c.bpv);
    EXPECT_EQ(u->endian, c.endian);
    EXPECT_EQ(u->dataType, c.dataType);
    EXPECT_EQ(u->nbCoefFrame, c.coefs);
    EXPECT_EQ(u->kHz, c.kHz);
  }
  // Passing nullptr for the message is accepted on success. This call also checks that "5,7" ends
  // up as offset 5 and length 7, which the table does not compare.
  EXPECT_EQ(MkvDecodeDataTypeFromField(u, nullptr, "si.raw", "r2", "5,7"), 1);
  EXPECT_EQ(u->offset, 5);
  EXPECT_EQ(u->length, 7);
  std::string longName(100, 'n');
  char msg[BDL_MSG_MAX];
  EXPECT_EQ(MkvDecodeDataTypeFromField(u, msg, "si.raw", (longName + ".r2").c_str(), nullptr), 0);
  // Only the first 23 characters are compared, so the rest of the message is left open.
  EXPECT_EQ(std::string(msg).substr(0, 23), " Field TYPE name too lo");
  BdlMkvFreeUtt(u);
}

// The message gives 1023 characters as the limit for File. The line is refused before the begin
// callback, so no B event is expected.
TEST_F(MkvTest, OverlongFieldsAreRefused) {
  Rec rec;
  std::string longFile(1100, 'f');
  run_text("Src=b.raw; Type=a8; File=" + longFile + ";\n", rec);
  EXPECT_EQ(rec.ev, (Events{"R1  Field File too long (1100 > 1023) "}));
}

TEST(MkvFields, BuildGuessAndNames) {
  BdlMkvUtt* u = BdlMkvAllocUtt();
  char src[128], type[128], msg[BDL_MSG_MAX];
  struct Case {
    int32_t kind, dataType, coefs, kHz;
    const char* typeName;
    int32_t ok;
    const char* src;
    const char* type;
  } cases[] = {
      {BDLMKV_SRC_RAW, BDLMKV_TYPE_VECTOR, 10, 8, "c10", 1, "si.raw", "c10.r10"},
      {BDLMKV_SRC_INLINE, BDLMKV_TYPE_ALAW, 0, 8, "", 1, "b.inl", "a8k"},
      {BDLMKV_SRC_PRL, BDLMKV_TYPE_MULAW, 0, 8, "", 1, "b.prl", "u8k"},
      {BDLMKV_SRC_PRL, BDLMKV_TYPE_LIN16, 0, 16, "", 1, "si.prl", "lin16k"},
      {9, BDLMKV_TYPE_LIN16, 0, 16, "", 0, "", ""},
      {BDLMKV_SRC_RAW, 5, 0, 16, "", 0, "", ""},
  };
  // The buffers are not cleared between rows. The two failing rows expect empty strings although
  // the row before them left si.prl and lin16k, so the function has to empty both itself.
  for (const Case& c : cases) {
    u->src = c.kind;
    u->dataType = c.dataType;
    u->nbCoefFrame = c.coefs;
    u->kHz = c.kHz;
    snprintf(u->typeName, sizeof u->typeName, "%s", c.typeName);
    EXPECT_EQ(MkvBuildFieldFromDataType(u, msg, src, type), c.ok);
    EXPECT_STREQ(src, c.src);
    EXPECT_STREQ(type, c.type);
  }
  EXPECT_STREQ(msg, "Unknown data type 0x5");
  BdlMkvFreeUtt(u);

  struct Guess {
    const char* file;
    int32_t type;
    const char* name;
  } guesses[] = {{"x.F10", BDLMKV_TYPE_VECTOR, "f10"},
                 {"d.ir/a.c10", BDLMKV_TYPE_VECTOR, "c10"},
                 {"b.wav", BDLMKV_TYPE_VECTOR, "wi8"},
                 {"x.A", BDLMKV_TYPE_ALAW, ""},
                 {"x.u", BDLMKV_TYPE_MULAW, ""},
                 {"x.p", BDLMKV_TYPE_LIN16, ""},
                 {"x.Lin", BDLMKV_TYPE_LIN16, ""},
                 {"noext", 0, "keep"},
                 {"x.z", 0, "keep"},
                 {"x.", 0, "keep"}};
  // The type comes from what follows the last dot, whatever its case, so the dot in the directory
  // d.ir does not matter. Vector types set a lower-case name, sample types empty it, and an
  // unknown or missing extension returns 0 and leaves "keep" in place.
  for (const Guess& g : guesses) {
    SCOPED_TRACE(g.file);
    char name[BDLMKV_TYPE_NAME] = "keep";
    EXPECT_EQ(BdlMkvGuessTypeFromPrlFileName(g.file, name), g.type);
    EXPECT_STREQ(name, g.name);
  }
  EXPECT_STREQ(BMERR_ErrName[BMERR_NO_ERR], "[No errs]");
  EXPECT_STREQ(BMERR_ErrName[BMERR_UTT_MAX_NUM], "[Utt max num in Prl file]");
  EXPECT_STREQ(BMERR_ErrName[BMERR_WRITE_DATA], "[Writing data file]");
}

TEST(MkvOpen, FailureMessagesAndNulls) {
  char msg[BDL_MSG_MAX] = "";
  EXPECT_EQ(BdlMkvOpen("/nonexistent/l.bdl", nullptr, nullptr, nullptr, msg), nullptr);
  EXPECT_STREQ(msg, "Open bdl '/nonexistent/l.bdl'");
  EXPECT_EQ(BdlMkvOpen("/nonexistent/l.bdl", nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(BdlMkvFree(nullptr), 0);
  EXPECT_EQ(BdlMkvFreeUtt(nullptr), 0);
  // msg doubles as the user pointer, and the check below compares addresses, not text. The extra
  // field gets index 8, directly after OffLen at 7, and is found in lower case although declared
  // with a capital.
  BdlMkv* m = BdlMkvOpen(nullptr, "[Selectframes+]", msg, nullptr, msg);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Src, 0);
  EXPECT_EQ(m->OffLen, 7);
  EXPECT_EQ(BdlFieldIndex(m->bdl, "selectframes"), 8);
  EXPECT_EQ(BdlGetPtUser(m->bdl), msg);
  BdlMkvFree(m);
}

}  // namespace

namespace {

// The example lists made at build time read as their README says.
TEST(MkvExamples, ListsOfEachSourceKind) {
  struct Case {
    const char* list;
    std::vector<std::string> want;
  } cases[] = {
      {"prl.bdl",
       {"B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=roquer flags=1 num=1", "D240", "E0",
        "B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=\"pose la tour\" flags=2 num=2", "D400",
        "E0", "B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=echec flags=3 num=3", "D160",
        "E0"}},
      {"raw.bdl",
       {"B src=3 type=16 coefs=10 bpv=2 kHz=0 name=c10 ref=prend flags=0 num=1", "D300", "E0",
        "B src=3 type=16 coefs=10 bpv=2 kHz=0 name=c10 ref=roquer flags=0 num=2", "D200", "E0"}},
      {"inline.bdl",
       {"B src=2 type=16 coefs=10 bpv=2 kHz=0 name=c10 ref=pose flags=0 num=1", "D60", "D60", "E0",
        "B src=2 type=16 coefs=10 bpv=2 kHz=0 name=c10 ref=echec et mat flags=0 num=2", "D80",
        "D100", "E0"}},
      {"mixed.bdl",
       {"B src=1 type=16 coefs=10 bpv=2 kHz=8 name=f10 ref=\"pose la tour\" flags=2 num=2", "D400",
        "E0", "B src=3 type=16 coefs=10 bpv=2 kHz=8 name=c10 ref=prend flags=0 num=2", "D300", "E0",
        "B src=2 type=16 coefs=10 bpv=2 kHz=8 name=c10 ref=pose flags=0 num=2", "D120", "E0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::string path = std::string(SPEECH_EXAMPLES_DIR) + "/data/" + c.list;
    ASSERT_TRUE(fs::exists(path)) << path;
    // A new utterance for each list keeps a rate from carrying over between lists, so raw.bdl and
    // inline.bdl report kHz=0. In mixed.bdl the raw and inline lines follow a PRL line in the same
    // utterance and report its 8.
    BdlMkvUtt* utt = BdlMkvAllocUtt();
    Rec rec;
    char msg[BDL_MSG_MAX];
    BdlMkv* m = BdlMkvOpen(path.c_str(), nullptr, &rec, nullptr, msg);
    ASSERT_NE(m, nullptr);
    int32_t st, r;
    // A negative result, meaning a malformed line, ends the test at once, unlike run_list, which
    // logs it and goes on: the example lists must read without any error.
    while ((r = BdlNext(m->bdl, &st, msg)) != 0) {
      ASSERT_GT(r, 0) << msg;
      ASSERT_EQ(BdlMkvProcessUtt(m, utt, &rec, on_begin, on_data, on_end, msg), 0) << msg;
    }
    EXPECT_EQ(rec.ev, c.want);
    BdlMkvFree(m);
    BdlMkvFreeUtt(utt);
  }
}

}  // namespace
