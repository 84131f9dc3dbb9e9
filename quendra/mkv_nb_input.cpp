// Input loop of quendra: file patterns, result stream opening, F10 stream,
// PRL and BDL file loops.
#include "quendra/mkv_nb_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dec/coef_dsc.h"
#include "dec/mkv_dsc.h"
#include "quendra/mkv_nb_bdr.h"
#include "quendra/mkv_nb_options.h"
#include "quendra/mkv_nb_reco.h"
#include "quendra/mkv_nb_road.h"
#include "speechdata/bdl.h"
#include "speechdata/bdlMkv.h"
#include "toolkit/fic.h"

namespace {

constexpr int kFrameBytes = 20;  // ten 16-bit coefficients
constexpr int kMsgSize = 10000;
constexpr const char* kVersion = "4.1 Juin 2004";

// Standard input read in large pieces: a read returns what the pipe holds
// (it never waits for more once some bytes are there), so frames are
// decoded as soon as they arrive, without a system call per frame.
class InputBuffer {
 public:
  explicit InputBuffer(int fd) : fd_(fd) {}
  // Copies n bytes into out, reading until n bytes or the end of input: a
  // pipe may hand a frame over in pieces. Returns the bytes copied.
  int Read(unsigned char* out, int n) {
    int got = 0;
    while (got < n) {
      if (pos_ == len_ && !Fill()) break;
      const int k = std::min(n - got, len_ - pos_);
      std::memcpy(out + got, buf_ + pos_, static_cast<size_t>(k));
      pos_ += k;
      got += k;
    }
    return got;
  }

 private:
  bool Fill() {
    for (;;) {
      const ssize_t r = read(fd_, buf_, sizeof buf_);
      if (r > 0) {
        pos_ = 0;
        len_ = static_cast<int>(r);
        return true;
      }
      if (r == 0 || errno != EINTR) return false;
    }
  }
  int fd_;
  int pos_ = 0, len_ = 0;
  unsigned char buf_[65536];
};

bool IsEndFrame(const unsigned char* frame) {
  for (int i = 0; i < kFrameBytes; ++i)
    if (frame[i] != 0xff) return false;
  return true;
}

bool IsDirectory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when a file that a pattern of the file list matches is `target`.
bool MatchesAnInput(const MkvNbReco* run, const MkvNbRecoCommand* cmd, const struct stat& target) {
  char defaults[MKV_NB_NAME_SIZE];
  std::snprintf(defaults, sizeof defaults, "%s", run->options.bdl ? ".bdl" : ".f10");
  for (const CmdValue* v = cmd->argFichiers != nullptr ? cmd->argFichiers->values : nullptr;
       v != nullptr; v = v->next) {
    char pattern[MKV_NB_NAME_SIZE];
    if (FIC_FullName(v->text, defaults, pattern, sizeof pattern) != 0) continue;
    char err[4096];
    FicSearch* search = nullptr;
    if (FIC_FindIni(pattern, "", err, &search) != 0) {
      if (search != nullptr) FIC_FindEnd(search);
      continue;
    }
    char found[MKV_NB_NAME_SIZE];
    bool same = false;
    while (!same && FIC_FindNext(search, err, found, sizeof found) == 0) {
      struct stat st {};
      if (stat(found, &st) == 0 && SameFile(st, target)) same = true;
      std::snprintf(defaults, sizeof defaults, "%s", found);
    }
    FIC_FindEnd(search);
    if (same) return true;
  }
  return false;
}

// First line of an existing result file: "! <program> Version <version>".
bool LooksLikeResultFile(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char line[1024] = {0};
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  return read && line[0] == '!' && std::strstr(line, " Version ") != nullptr;
}

// Why the result file may not be written, or null when it may: it must be
// neither an input (a data file, a list being read, standard input) nor a
// non-empty file other than an earlier result file.
const char* RefusedResultFile(const MkvNbReco* run, const MkvNbRecoCommand* cmd) {
  struct stat target {};
  if (stat(run->outName, &target) != 0) return nullptr;  // a new file
  struct stat st {};
  const bool isInput = (stat(run->dataName, &st) == 0 && SameFile(st, target)) ||
                       (run->options.inStream && fstat(0, &st) == 0 && SameFile(st, target)) ||
                       MatchesAnInput(run, cmd, target);
  if (isInput) return "c'est un fichier d'entree";
  if (S_ISREG(target.st_mode) && target.st_size > 0 && !LooksLikeResultFile(run->outName))
    return "ce n'est pas un fichier resultat";
  return nullptr;
}

// One PRL file: its records 1, 2, 3 ... as utterances.
void TraitePrl(MkvNbReco* run) {
  BdlMkvUtt* utt = run->utt;
  std::snprintf(utt->fileName, sizeof utt->fileName, "%s", run->dataName);
  char msg[kMsgSize];
  for (utt->num = 1;; ++utt->num) {
    utt->ref = nullptr;
    utt->src = BDLMKV_SRC_PRL;
    msg[0] = 0;
    const std::int32_t rc = BdlMkvProcessUtt(nullptr, utt, run, MkvNb_BeginUttCB,
                                             MkvNb_AddDataUttCB, MkvNb_EndUttCB, msg);
    if (rc == 0) continue;
    if (rc != BMERR_UTT_MAX_NUM) MkvNbAddError(run, rc, "%s", msg);
    break;
  }
}

}  // namespace

int MkvNbGetNxtFic(MkvNbReco* run, const MkvNbRecoCommand* cmd) {
  if (run->options.inStream) {
    if (run->out != nullptr) return 0;
    const CmdValue* first = cmd->argFichiers != nullptr ? cmd->argFichiers->values : nullptr;
    std::snprintf(run->dataName, sizeof run->dataName, "%s",
                  first != nullptr ? first->text : "STDIN");
    return ChkOpenBdrOut(run, cmd, run->dataName) == 0 ? 1 : 0;
  }
  char err[4096];
  for (;;) {
    if (run->search == nullptr) {
      const char* value = CMD_Value(cmd->argFichiers);
      if (value == nullptr) return 0;
      run->pattern = value;
      if (FIC_FullName(value, run->dataName, run->dataName, sizeof run->dataName) != 0) {
        std::fprintf(stderr, "Pattern incorrect '%s'\n", value);
        continue;
      }
      err[0] = 0;
      if (FIC_FindIni(run->dataName, "", err, &run->search) != 0) {
        std::fprintf(stderr, "FIC_FIND => %s\n", err);
        if (run->search != nullptr) FIC_FindEnd(run->search);
        run->search = nullptr;
        continue;
      }
    }
    err[0] = 0;
    char found[MKV_NB_NAME_SIZE];
    const unsigned rc = FIC_FindNext(run->search, err, found, sizeof found);
    if (rc == 0) {
      // "." and ".." and other directories match "*" too; they are no data,
      // and the current name stays the last file found.
      if (IsDirectory(found)) continue;
      std::snprintf(run->dataName, sizeof run->dataName, "%s", found);
      if (run->out == nullptr && ChkOpenBdrOut(run, cmd, run->dataName) != 0) return 0;
      return 1;
    }
    if (rc != FIC_NO_MORE_FILES) std::fprintf(stderr, "FIC_FIND => %s\n", err);
    FIC_FindEnd(run->search);
    run->search = nullptr;
  }
}

unsigned ChkOpenBdrOut(MkvNbReco* run, const MkvNbRecoCommand* cmd, const char* dataName) {
  if (run->options.outStream) {
    run->out = stdout;
    std::snprintf(run->outName, sizeof run->outName, "stdout");
  } else {
    bool named = FIC_FullName(".bdr", dataName, run->outName, sizeof run->outName) == 0;
    const CmdValue* value = cmd->argBdr != nullptr ? cmd->argBdr->values : nullptr;
    if (named && value != nullptr)
      named = FIC_FullName(value->text, run->outName, run->outName, sizeof run->outName) == 0;
    if (!named)
      std::snprintf(run->outName, sizeof run->outName, "%s",
                    value != nullptr ? value->text : dataName);
    const char* refused = named ? RefusedResultFile(run, cmd) : nullptr;
    if (refused != nullptr) std::fprintf(stderr, "'%s' : %s\n", run->outName, refused);
    FILE* out = named && refused == nullptr ? std::fopen(run->outName, "w") : nullptr;
    if (out == nullptr) {
      std::fprintf(stderr, "Erreur a la creation de '%s'\n", run->outName);
      return MKV_NB_ERR_CREATE_BDR;
    }
    run->out = out;
  }
  BdlOut_PrintCmd(run->out, kVersion, cmd->argc, cmd->argv);
  std::fflush(run->out);
  return 0;
}

int MkvNbRecoTraiteStream(MkvNbReco* run) {
  const bool sizeOk = static_cast<int>(run->mkv->coefDsc->nbIn) * 2 == kFrameBytes;
  int last = 0;
  InputBuffer input(0);
  for (int u = 1;; ++u) {
    std::snprintf(run->bdrLine, sizeof run->bdrLine,
                  " File=\"%s\" ; Num=%02d ; Flags=0x%02x ; Name=\"%s\" ;", "stdin", u, 1, "");
    run->bdrPos = run->bdrBase = run->bdrLine + std::strlen(run->bdrLine);
    MkvNbRecoBeginEnreg(run);
    int frames = 0;
    unsigned char buf[kFrameBytes];
    for (;;) {
      last = input.Read(buf, kFrameBytes);
      if (last < kFrameBytes || IsEndFrame(buf)) break;
      ++frames;
      if (!sizeOk) continue;
      std::int16_t frame[kFrameBytes / 2];
      std::memcpy(frame, buf, sizeof frame);
      MkvNbRecoAddTrmEnreg(run, frame);
    }
    // The end of input, or a tail shorter than a frame, after the last
    // utterance: no utterance more.
    if (last < kFrameBytes && frames == 0) return last;
    if (sizeOk) {
      MkvNbRecoEndEnreg(run);
    } else {
      MkvNbAddError(
          run, BMERR_PRL_TYPE,
          " Trames de 10 coefficients de 2 octets, le modele attend %u coefficients de 2 octets ",
          run->mkv->coefDsc->nbIn);
    }
  }
}

void MkvNbRecoTraiteFichiers(MkvNbReco* run, const MkvNbRecoCommand* cmd) {
  while (MkvNbGetNxtFic(run, cmd)) {
    if (run->options.inStream) {
      MkvNbRecoTraiteStream(run);
    } else {
      TraitePrl(run);
    }
  }
}

void MkvNbRecoTraiteListes(MkvNbReco* run, const MkvNbRecoCommand* cmd) {
  char msg[kMsgSize];
  while (MkvNbGetNxtFic(run, cmd)) {
    msg[0] = 0;
    BdlMkv* list = BdlMkvOpen(run->options.inStream ? nullptr : run->dataName, "[Selectframes+]",
                              run, MkvNbBdlComment, msg);
    if (list == nullptr) {
      std::fprintf(stderr, "BDL_OPEN ERROR '%s' \n ", msg);
      continue;
    }
    run->bdlMkv = list;
    run->selectField = BdlFieldIndex(list->bdl, "Selectframes");
    for (;;) {
      std::int32_t status = 0;
      msg[0] = 0;
      const std::int32_t r = BdlNext(list->bdl, &status, msg);
      if (r == 0) break;
      if (r < 0) {
        MkvNbAddError(run, 1, " \"%s\" ", msg);
        continue;
      }
      msg[0] = 0;
      const std::int32_t rc = BdlMkvProcessUtt(list, run->utt, run, MkvNb_BeginUttCB,
                                               MkvNb_AddDataUttCB, MkvNb_EndUttCB, msg);
      if (rc != 0) MkvNbAddError(run, rc, "%s", msg);
    }
    BdlMkvFree(list);
    run->bdlMkv = nullptr;
  }
}
