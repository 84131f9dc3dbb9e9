// The utterance reader on an arbitrary BDL list and an arbitrary data file.
// Input: two bytes (little-endian) giving the size N of the data file, the
// N bytes of the data file, then the list. In the list "@D" stands for the
// scratch directory, where the data file is found as d.f10 and under the
// names d.raw, d.c10, d.a08, d.u08, d.lin, d.w08, d.x and d (one file). The
// list is read as the recognizer reads it (BdlNext, then BdlMkvProcessUtt on
// every positive result); then the data file is read in PRL-list mode.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "speechdata/bdl.h"
#include "speechdata/bdlMkv.h"

namespace {

volatile size_t g_sink;

struct Run {
  int begun = 0;
  int ended = 0;
  int32_t dataResult = 0;  // what the data callback answers (7 stops the data)
  int calls = 0;
};

void checkText(const char* text, size_t cap) {
  if (std::memchr(text, '\0', cap) == nullptr) std::abort();
}

void checkMsg(const char* msg) { checkText(msg, BDL_MSG_MAX); }

int32_t onBegin(BdlMkvUtt* utt, char* msg) {
  Run* run = static_cast<Run*>(utt->user);
  ++run->begun;
  checkText(utt->fileName, BDLMKV_FILE_NAME);
  checkText(utt->typeName, BDLMKV_TYPE_NAME);
  if (utt->ref != nullptr) {
    if (utt->ref != utt->refText) std::abort();
    checkText(utt->refText, BDLMKV_REF_TEXT);
  }
  (void)msg;
  return 0;
}

int32_t onData(BdlMkvUtt* utt, const void* data, int32_t n, char* msg) {
  Run* run = static_cast<Run*>(utt->user);
  if (n <= 0 || data == nullptr) std::abort();
  // PRL and raw data come in chunks of whole frames of at most 8192 bytes.
  if (utt->src != BDLMKV_SRC_INLINE && n > BDLMKV_CHUNK) std::abort();
  const auto* p = static_cast<const unsigned char*>(data);
  for (int32_t i = 0; i < n; ++i) g_sink = g_sink + p[i];
  (void)msg;
  return ++run->calls > 40 ? 7 : run->dataResult;
}

int32_t onEnd(BdlMkvUtt* utt, int32_t status, char* msg) {
  Run* run = static_cast<Run*>(utt->user);
  ++run->ended;
  (void)msg;
  return status;
}

void onComment(Bdl* bdl) { g_sink = g_sink + std::strlen(BdlGetInputLine(bdl)); }

void oneUtterance(BdlMkv* list, BdlMkvUtt* utt, Run& run, char* msg) {
  run.begun = run.ended = 0;
  run.calls = 0;
  msg[0] = '\0';
  const int32_t r = BdlMkvProcessUtt(list, utt, &run, onBegin, onData, onEnd, msg);
  checkMsg(msg);
  if (r < 0 || r > 7) std::abort();  // a code of the table, or a callback's 0 or 7
  if (run.begun > 1 || run.ended > run.begun) std::abort();
  if (utt->src != BDLMKV_SRC_INLINE && run.begun != run.ended) std::abort();
}

const std::string& dataDir() {
  static const std::string dir = [] {
    const std::string d = fuzz::scratchDir();
    fuzz::linkDataAliases(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  size_t n = data[1] | size_t(data[2] & 0x7f) << 8;
  data += 3;
  size -= 3;
  if (n > size) n = size;
  const std::string& dir = dataDir();
  fuzz::writeFile(dir + "/d.f10", data, n);
  std::string list(reinterpret_cast<const char*>(data + n), size - n);
  for (size_t at; (at = list.find("@D")) != std::string::npos;) list.replace(at, 2, dir);
  const std::string listPath = fuzz::scratchPath("list.bdl");
  fuzz::writeFile(listPath, reinterpret_cast<const uint8_t*>(list.data()), list.size());

  std::vector<char> msg(BDL_MSG_MAX);
  Run run;
  run.dataResult = (flags & 1) ? 7 : 0;
  BdlMkvUtt* utt = BdlMkvAllocUtt();
  if (utt == nullptr) return 0;
  BdlMkv* bm = BdlMkvOpen(listPath.c_str(), "[Selectframes+]", &run,
                          (flags & 2) ? onComment : nullptr, msg.data());
  checkMsg(msg.data());
  if (bm != nullptr) {
    for (int guard = 0;; ++guard) {
      if (guard > int(list.size()) + 2) std::abort();  // every call reads a line
      int32_t status = 0;
      msg[0] = '\0';
      const int32_t r = BdlNext(bm->bdl, &status, msg.data());
      checkMsg(msg.data());
      if (r == 0) break;
      if (r > 0) oneUtterance(bm, utt, run, msg.data());
    }
    BdlMkvFree(bm);
  }
  // PRL-list mode on the data file.
  std::snprintf(utt->fileName, sizeof utt->fileName, "%s/d.f10", dir.c_str());
  for (utt->num = 1; utt->num <= 70; ++utt->num) {
    utt->ref = nullptr;
    utt->src = BDLMKV_SRC_PRL;
    run.begun = run.ended = 0;
    const int32_t r = BdlMkvProcessUtt(nullptr, utt, &run, onBegin, onData, onEnd, msg.data());
    checkMsg(msg.data());
    if (r != 0) break;
  }
  BdlMkvFreeUtt(utt);
  return 0;
}
