/*
 * Decodes a list line into a reused utterance record, opens the source it names and passes the
 * data to begin, data and end callbacks, with BdlMkvProcessUtt driving the sequence. The fields
 * are decoded first because source kind and value size decide how the data is opened, framed and
 * swapped. PRL and raw data are pulled here in whole frames, while inline blocks arrive during
 * BdlNext and go through BdlMkv_InlineBdlCB, which shares an InlineCtx with process_inline. The
 * record keeps its PRL handle and raw stream between calls.
 */
#include "speechdata/bdlMkv.h"

#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "speechdata/internal/bdl_msg.h"

// Indexed by the BMERR_* codes, so the order must follow their values: BMERR_READ_DATA is 5 and
// selects "[Reading data file]".
const char* const BMERR_ErrName[7] = {
    "[No errs]",          "[Incorrect Bdl Line]", "[Opening PRL file]", "[Utt max num in Prl file]",
    "[Unknown prl type]", "[Reading data file]",  "[Writing data file]"};

namespace {

// Byte order of the processor: 1 least significant byte first, 2 most.
int32_t procEndian = 0;

// Works the order out on first use, 0 meaning not yet known. The results 1 and 2 use the same
// numbering as BdlMkvUtt::endian, so ChkSwapData can compare the two directly.
int32_t proc_endian() {
  if (procEndian == 0) procEndian = std::endian::native == std::endian::big ? 2 : 1;
  return procEndian;
}

using bdl_internal::set_msg;

// Going through unsigned char keeps a byte such as 0xE9 from being sign-extended to 0xffffffe9 in
// the hexadecimal messages.
int code_of(char c) { return static_cast<unsigned char>(c); }

// A decimal integer at the start of text (blanks and a sign allowed, text
// after it ignored); false when there is none or it does not fit.
bool read_int(const char* text, int32_t& out) {
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  // The explicit range test matters where long has 64 bits: 3000000000 raises no ERANGE there, yet
  // does not fit the result.
  if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Parses "offset,length": "1024,-1" starts at byte 1024 and runs to the end of the file. The comma
// must follow the first number directly. Both numbers are stored only after both have parsed, so a
// bad text leaves the earlier values in place.
bool decode_offlen(BdlMkvUtt* utt, char* msg, const char* offLen) {
  if (!offLen) {
    // Without the field the whole file is taken: start at 0, no length limit.
    utt->offset = 0;
    utt->length = -1;
    return true;
  }
  int32_t off = 0, len = 0;
  char* end = nullptr;
  errno = 0;
  long o = strtol(offLen, &end, 10);
  bool ok = end != offLen && *end == ',' && errno != ERANGE && o >= INT32_MIN && o <= INT32_MAX;
  if (ok) {
    off = static_cast<int32_t>(o);
    ok = read_int(end + 1, len);
  }
  if (!ok) {
    set_msg(msg, "Incorrect offLen  '%.200s'", offLen);
    return false;
  }
  utt->offset = off;
  utt->length = len;
  return true;
}

// Splits a text such as "si.raw" into a size letter, a byte order letter and a kind after the dot,
// here 2 bytes, endian 1 and BDLMKV_SRC_RAW. For inline and raw sources nothing is stored until
// the whole text has been accepted.
bool decode_src(BdlMkvUtt* utt, char* msg, const char* src) {
  // A missing Src also means PRL. The value size is left for open_prl to take from the header, and
  // endian 0 makes ChkSwapData leave the data alone.
  if (!src || strcmp(src, ".prl") == 0) {
    utt->src = BDLMKV_SRC_PRL;
    utt->endian = 0;
    return true;
  }
  const char* p = src + 1;
  int32_t bytes = 0;
  int32_t endian = 0;
  switch (tolower(static_cast<unsigned char>(src[0]))) {
    case 'b':
      bytes = 1;
      break;
    case 's':
      bytes = 2;
      break;
    case 'f':
    case 'l':
      bytes = 4;
      break;
    default:
      set_msg(msg, "Incorrect format(float,long,short,byte) type '%c'[0x%x] in %.200s", src[0],
              code_of(src[0]), src);
      return false;
  }
  // Single bytes have no order, so the dot follows "b" at once: "b.raw" is accepted, and "bi.raw"
  // fails at the separator test.
  if (bytes > 1) {
    int e = tolower(static_cast<unsigned char>(*p));
    if (e == 'i')
      endian = 1;
    else if (e == 'm')
      endian = 2;
    else {
      set_msg(msg, "Incorrect endian type '%c'[0x%x] in %.200s", *p, code_of(*p), src);
      return false;
    }
    ++p;
  }
  if (*p != '.') {
    set_msg(msg, "Separator '.' not found '%c'[0x%x] in %.200s", *p, code_of(*p), src);
    return false;
  }
  ++p;
  int32_t kind = 0;
  if (strcmp(p, "inl") == 0)
    kind = BDLMKV_SRC_INLINE;
  else if (strcmp(p, "raw") == 0)
    kind = BDLMKV_SRC_RAW;
  else {
    set_msg(msg, " Champ SRC = '%.200s' ", src);
    return false;
  }
  utt->src = kind;
  utt->nbBytesValue = bytes;
  utt->endian = endian;
  return true;
}

// Gets the text behind the type letters. read_int ignores what follows the digits, so "8k" gives
// 8.
bool read_khz(BdlMkvUtt* utt, char* msg, const char* text, const char* code) {
  if (!read_int(text, utt->kHz)) {
    set_msg(msg, "Incorrect frequency  '%.200s'  in %.200s", text, code);
    return false;
  }
  return true;
}

// Splits at the last dot: "c10.r10" gives the name "c10" and 10 values per frame, while "lin16k"
// has no name and gives 16 kHz. It needs utt->src from decode_src, and the a, u and lin codes
// override the value size that Src gave.
bool decode_type(BdlMkvUtt* utt, char* msg, const char* type) {
  if (!type) {
    // The type of a PRL record comes from the file header in open_prl.
    if (utt->src == BDLMKV_SRC_PRL) return true;
    set_msg(msg, " Field TYPE  Mandatory ");
    return false;
  }
  const char* dot = strrchr(type, '.');
  const char* code = dot ? dot + 1 : type;
  size_t nameLen = dot ? static_cast<size_t>(dot - type) : 0;
  // One byte of typeName is reserved for the terminator, so the longest accepted name has 99
  // bytes.
  if (nameLen >= static_cast<size_t>(BDLMKV_TYPE_NAME)) {
    set_msg(msg, " Field TYPE name too long (%zu > %d) '%.200s' ", nameLen, BDLMKV_TYPE_NAME - 1,
            type);
    return false;
  }
  memcpy(utt->typeName, type, nameLen);
  utt->typeName[nameLen] = 0;
  // The record is reused, so a sample type must not inherit the frame width of an earlier vector
  // utterance.
  utt->nbCoefFrame = 0;
  utt->dataType = 0;
  switch (tolower(static_cast<unsigned char>(code[0]))) {
    case 'a':
      utt->dataType = BDLMKV_TYPE_ALAW;
      utt->nbBytesValue = 1;
      return read_khz(utt, msg, code + 1, code);
    case 'u':
      utt->dataType = BDLMKV_TYPE_MULAW;
      utt->nbBytesValue = 1;
      return read_khz(utt, msg, code + 1, code);
    case 'l':
      // Only the first letter ignores case: "Lin16k" is accepted, "LIN16k" is not.
      if (strncmp(code + 1, "in", 2) != 0) {
        set_msg(msg, "Incorrect type  '%.200s'  in %.200s", code, code);
        return false;
      }
      utt->dataType = BDLMKV_TYPE_LIN16;
      utt->nbBytesValue = 2;
      return read_khz(utt, msg, code + 3, code);
    case 'r':
      utt->dataType = BDLMKV_TYPE_VECTOR;
      // The code gives just the number of values per frame; their size stays the one decoded from
      // Src.
      if (!read_int(code + 1, utt->nbCoefFrame)) {
        set_msg(msg, "Incorrect nbCoefFrame  '%.200s'  in %.200s", code + 1, code);
        return false;
      }
      return true;
    default:
      set_msg(msg, "Unknown data type '%c'[0x%x]  in %.200s", code[0], code_of(code[0]), code);
      return false;
  }
}

// Bytes of one frame for chunking; PRL sources use the header's size.
int32_t frame_size(const BdlMkvUtt* utt) {
  // Valid only once the PRL file is open, since the size comes from its header.
  if (utt->src == BDLMKV_SRC_PRL) return utt->prl->ent->nb_oct_trame;
  // Computed in 64 bits and capped, so a huge nbCoefFrame becomes INT32_MAX and fails the size
  // test of open_raw instead of wrapping. Ten values of 4 bytes give 40; without a count, one
  // sample is one frame.
  long long fs = utt->nbCoefFrame > 0 ? static_cast<long long>(utt->nbCoefFrame) * utt->nbBytesValue
                                      : utt->nbBytesValue;
  return fs > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fs);
}

// Makes the handle refer to the named file, then fills in data type, frame layout, flags and
// frequency from the header and the chosen record. These values replace what the Type field gave.
int32_t open_prl(BdlMkvUtt* utt, char* msg) {
  PrlFile* h = utt->prl;
  // A matching name means the handle already belongs to this file, so consecutive records of one
  // PRL file share a single open.
  if (strcmp(utt->fileName, h->name) != 0) {
    prl_fclose(h);
    if (prl_fopen(h, utt->fileName, "r") != 0) {
      set_msg(msg, " File '%.900s' ", utt->fileName);
      return BMERR_OPEN_PRL;
    }
  } else if (!h->fp) {
    set_msg(msg, " File '%.900s' ", utt->fileName);
    return BMERR_OPEN_PRL;
  }
  const PrlEntete* e = h->ent;
  // Repeated here because a record filled by the caller, without a list, does not pass through
  // BdlMkvDecodeDataType.
  if (utt->num < 1) {
    set_msg(msg, "Num Field %d<1", utt->num);
    return BMERR_UTT_MAX_NUM;
  }
  // Num counts from 1 and the table from 0: Num 3 selects enr[2], and needs nb_enr to be at least
  // 3.
  int idx = utt->num - 1;
  if (idx >= e->nb_enr) {
    set_msg(msg, "Num Field %d>%d", utt->num, e->nb_enr);
    return BMERR_UTT_MAX_NUM;
  }
  const PrlRecord& rec = e->enr[idx];
  if (!utt->ref) {
    // The record's name, bounded by the string area.
    std::string name;
    // An offset outside the string area leaves the name empty, and strnlen stops at the end of the
    // area when the terminator is missing.
    if (rec.nom >= 0 && rec.nom < h->strSize)
      name.assign(h->str + rec.nom,
                  strnlen(h->str + rec.nom, static_cast<size_t>(h->strSize - rec.nom)));
    bool fits;
    // A name that needs quotes is stored in escaped form. Either form has to fit refText with its
    // terminator, otherwise the utterance is refused rather than given a shortened reference.
    if (!BdlValueNeedsQuotes(name.c_str())) {
      fits = name.size() < sizeof utt->refText;
      if (fits) memcpy(utt->refText, name.c_str(), name.size() + 1);
    } else {
      fits = BdlValueEscapeDoubleQuotes(name.c_str(), utt->refText, sizeof utt->refText) == 0;
    }
    if (!fits) {
      utt->refText[0] = 0;
      set_msg(msg, " File ='%.900s' Enr %d name too long ", utt->fileName, idx);
      return BMERR_READ_DATA;
    }
    utt->ref = utt->refText;
  }
  int coefs = e->nb_coef;
  int bpf = e->nb_oct_trame;
  // A frame of 20 bytes with 10 coefficients gives 2 bytes per value. Without coefficients the
  // whole frame counts as one value.
  if (coefs > 0) {
    utt->nbCoefFrame = coefs;
    utt->nbBytesValue = bpf / coefs;
  } else {
    utt->nbCoefFrame = 0;
    utt->nbBytesValue = bpf;
  }
  utt->flags = rec.val;
  // Whole kilohertz only: 8000 gives 8, 11025 gives 11.
  utt->kHz = e->freq / 1000;
  switch (e->typ_fic) {
    case PRL_TYPE_ALAW:
      utt->dataType = BDLMKV_TYPE_ALAW;
      break;
    case PRL_TYPE_MULAW:
      utt->dataType = BDLMKV_TYPE_MULAW;
      break;
    case PRL_TYPE_LIN16:
      utt->dataType = BDLMKV_TYPE_LIN16;
      break;
    // This header type does not tell which kind of coefficients is stored, so the file extension
    // decides and also supplies typeName.
    case PRL_TYPE_COEF16:
      utt->dataType = BdlMkvGuessTypeFromPrlFileName(utt->fileName, utt->typeName);
      if (utt->dataType == 0) {
        set_msg(msg, "Unprecise coeff type %x in %.900s", e->typ_fic, utt->fileName);
        return BMERR_PRL_TYPE;
      }
      break;
    default:
      set_msg(msg, "Unknown coeff type %x", e->typ_fic);
      return BMERR_PRL_TYPE;
  }
  // No whole frame of such a size fits a chunk.
  if (bpf <= 0 || bpf > BDLMKV_CHUNK) {
    set_msg(msg, "Frame size %d not supported in %.900s", bpf, utt->fileName);
    return BMERR_PRL_TYPE;
  }
  return BMERR_NO_ERR;
}

// Opens a new stream for each raw utterance, closing the previous one first. The stream then stays
// in the record until the next raw utterance or BdlMkvFreeUtt; moving to the offset is left to
// deliver_raw.
int32_t open_raw(BdlMkvUtt* utt, char* msg) {
  if (utt->raw) fclose(utt->raw);
  utt->raw = fopen(utt->fileName, "rb");
  if (!utt->raw) {
    set_msg(msg, " File '%.900s' ", utt->fileName);
    return BMERR_READ_DATA;
  }
  int32_t fs = frame_size(utt);
  // deliver_raw divides by this size and needs at least one frame to fit its buffer.
  if (fs <= 0 || fs > BDLMKV_CHUNK) {
    fclose(utt->raw);
    utt->raw = nullptr;
    set_msg(msg, "Frame size %d not supported, File '%.900s' ", fs, utt->fileName);
    return BMERR_READ_DATA;
  }
  return BMERR_NO_ERR;
}

// Delivers the frames of the PRL record; the status for the end callback.
int32_t deliver_prl(BdlMkvUtt* utt, BdlMkvAddDataUttCB addData, char* msg) {
  unsigned char buf[BDLMKV_CHUNK];
  PrlFile* h = utt->prl;
  int bpf = h->ent->nb_oct_trame;
  // At least 1, because open_prl accepts frame sizes from 1 to BDLMKV_CHUNK only. Frames of 20
  // bytes give 409 per read, or 8180 bytes.
  int step = BDLMKV_CHUNK / bpf;
  int idx = utt->num - 1;
  int frames = h->ent->enr[idx].nb_trames;
  for (int f = 0; f < frames;) {
    int k = std::min(step, frames - f);
    int got = prl_read_enrg(buf, static_cast<int16_t>(idx), static_cast<uint16_t>(f),
                            static_cast<int16_t>(k), h);
    // A short read is an error, since the record promised this many frames. The message counts
    // frames from 1, and a negative result is taken as no frame read.
    if (got < k) {
      set_msg(msg, " File ='%.900s' Enr %d frame %d ", utt->fileName, idx,
              f + std::max(got, 0) + 1);
      return BMERR_READ_DATA;
    }
    int32_t n = k * bpf;
    ChkSwapData(utt, buf, n);
    // A non-zero callback result stops the reading and becomes the status given to the end
    // callback.
    if (addData)
      if (int32_t rc = addData(utt, buf, n, msg)) return rc;
    f += k;
  }
  return BMERR_NO_ERR;
}

// Reads whole frames from the offset until the length is used up or the file ends. With 2-byte
// frames a length of 1001 allows 500 frames, and the odd byte is not delivered.
int32_t deliver_raw(BdlMkvUtt* utt, BdlMkvAddDataUttCB addData, char* msg) {
  unsigned char buf[BDLMKV_CHUNK];
  int32_t fs = frame_size(utt);
  size_t step = static_cast<size_t>(BDLMKV_CHUNK / fs);
  if (fseeko(utt->raw, static_cast<off_t>(utt->offset), SEEK_SET) != 0) {
    set_msg(msg, " File '%.900s' offset %d ", utt->fileName, utt->offset);
    return BMERR_READ_DATA;
  }
  // A negative length leaves only the end of the file as a limit; a length shorter than one frame
  // delivers nothing.
  long long allowed = utt->length < 0 ? LLONG_MAX : utt->length / fs;
  while (allowed > 0) {
    size_t want = static_cast<size_t>(std::min<long long>(static_cast<long long>(step), allowed));
    // fread counts complete frames, so a fragment at the end of the file is left out and n stays a
    // multiple of fs.
    size_t got = fread(buf, static_cast<size_t>(fs), want, utt->raw);
    if (got == 0) break;
    int32_t n = static_cast<int32_t>(got) * fs;
    ChkSwapData(utt, buf, n);
    if (addData)
      if (int32_t rc = addData(utt, buf, n, msg)) return rc;
    allowed -= static_cast<long long>(got);
  }
  // A read error is not the end of the data.
  if (ferror(utt->raw)) {
    set_msg(msg, " File '%.900s' ", utt->fileName);
    return BMERR_READ_DATA;
  }
  return BMERR_NO_ERR;
}

// What an inline utterance shares with its block callback.
struct InlineCtx {
  BdlMkvUtt* utt;
  BdlMkvBeginUttCB begin;
  BdlMkvAddDataUttCB addData;
  BdlMkvEndUttCB end;
  char* msg;
  // Once non-zero, later blocks no longer reach the data callback. The closing call replaces it
  // with the result of the end callback.
  int32_t result;
  // Tells process_inline that the end callback has had its turn, so that it does not run twice.
  bool ended;
};

// Runs BdlNext over the lines after the current one while BdlMkv_InlineBdlCB passes their blocks
// on. A refusal by the begin callback returns before anything is installed in the reader.
int32_t process_inline(BdlMkv* list, BdlMkvUtt* utt, BdlMkvBeginUttCB begin,
                       BdlMkvAddDataUttCB addData, BdlMkvEndUttCB end, char* msg) {
  if (begin)
    if (int32_t rc = begin(utt, msg)) return rc;
  Bdl* b = list->bdl;
  InlineCtx ctx{utt, begin, addData, end, msg, 0, false};
  BdlSetInlinePtUser(b, &ctx);
  BdlSetInlineCB(b, BdlMkv_InlineBdlCB);
  int32_t r;
  for (;;) {
    int32_t status = 0;
    r = BdlNext(b, &status, msg);
    if (r == -1) {
      // A malformed line spoils the utterance, whatever stopped it before.
      ctx.result = BMERR_BDL_LINE;
      // A result of 0 or 2 is still needed to leave the loop, so reading goes on after the bad
      // line.
      continue;
    }
    if (r == 0 || r == 2) break;
  }
  // ctx lives on this function's stack, so the reader must not keep a pointer to it after the
  // return.
  BdlSetInlineCB(b, nullptr);
  BdlSetInlinePtUser(b, nullptr);
  if (!ctx.ended) {
    // The list ended before the closing count 0: the utterance still ends.
    if (ctx.result == 0) {
      // Set only when nothing failed earlier, so the first cause and its message are kept.
      ctx.result = BMERR_BDL_LINE;
      set_msg(msg, "Line %d: end of list inside inline data", BdlGetLineNum(b));
    }
    ctx.result = end ? end(utt, ctx.result, msg) : ctx.result;
  }
  return ctx.result;
}

}  // namespace

// Creates the reader and looks up the field indexes once, so that decoding a line needs no search
// by name. The caller owns the result and releases it with BdlMkvFree.
BdlMkv* BdlMkvOpen(const char* path, const char* extraSpec, void* user, BdlCommentCB commentCB,
                   char* msg) {
  const char* shown = path ? path : "stdin";
  auto* m = static_cast<BdlMkv*>(calloc(1, sizeof(BdlMkv)));
  if (!m) {
    set_msg(msg, "alloc bdl '%.900s'", shown);
    return nullptr;
  }
  // The trailing blank separates the caller's extra words from the last field.
  std::string spec = "[Src+] [Type+] [File+] [Num+] [Name+] [Ref+] [Flags+] [OffLen+] ";
  if (extraSpec) spec += extraSpec;
  m->bdl = path ? BdlNewFromPath(path, spec.c_str(), 10000)
                : BdlNewFromStream(stdin, spec.c_str(), 10000);
  if (!m->bdl) {
    set_msg(msg, "Open bdl '%.900s'", shown);
    free(m);
    return nullptr;
  }
  BdlSetPtUser(m->bdl, user);
  BdlSetCommentCB(m->bdl, commentCB);
  m->Src = BdlFieldIndex(m->bdl, "Src");
  m->Type = BdlFieldIndex(m->bdl, "Type");
  m->File = BdlFieldIndex(m->bdl, "File");
  m->Num = BdlFieldIndex(m->bdl, "Num");
  m->Name = BdlFieldIndex(m->bdl, "Name");
  m->Ref = BdlFieldIndex(m->bdl, "Ref");
  m->Flags = BdlFieldIndex(m->bdl, "Flags");
  m->OffLen = BdlFieldIndex(m->bdl, "OffLen");
  return m;
}

int32_t BdlMkvFree(BdlMkv* list) {
  if (list) {
    BdlFree(list->bdl);
    free(list);
  }
  return 0;
}

BdlMkvUtt* BdlMkvAllocUtt(void) {
  // The zero fill matters: open_raw closes utt->raw when it is not null, so a new record must
  // start with a null stream.
  auto* u = static_cast<BdlMkvUtt*>(calloc(1, sizeof(BdlMkvUtt)));
  if (!u) return nullptr;
  u->prl = prl_allo_ent();
  if (!u->prl) {
    free(u);
    return nullptr;
  }
  return u;
}

int32_t BdlMkvFreeUtt(BdlMkvUtt* utt) {
  if (!utt) return 0;
  // The file is closed before the handle that describes it is released.
  prl_fclose(utt->prl);
  prl_rel_ent(utt->prl);
  if (utt->raw) fclose(utt->raw);
  free(utt);
  return 0;
}

// decode_src has to run before decode_type, which tests the source kind and may override the value
// size. The steps store their results one by one, so a failure can leave the record partly
// updated.
int32_t MkvDecodeDataTypeFromField(BdlMkvUtt* utt, char* msg, const char* src, const char* type,
                                   const char* offLen) {
  if (!decode_offlen(utt, msg, offLen)) return 0;
  if (!decode_src(utt, msg, src)) return 0;
  if (!decode_type(utt, msg, type)) return 0;
  return 1;
}

// Copies the texts into the record's own buffers, so that it does not depend on strings held by
// the reader. A File or Ref text that does not fit is refused, not cut, and a missing Ref leaves
// ref null so that open_prl can use the record's name.
int32_t BdlMkvDecodeDataType(BdlMkv* list, BdlMkvUtt* utt, char* msg) {
  Bdl* b = list->bdl;
  if (!MkvDecodeDataTypeFromField(utt, msg, BdlFieldValue(b, list->Src),
                                  BdlFieldValue(b, list->Type), BdlFieldValue(b, list->OffLen)))
    return 0;
  const char* file = BdlFieldValue(b, list->File);
  if (file) {
    size_t n = strlen(file);
    if (n >= sizeof utt->fileName) {
      set_msg(msg, " Field File too long (%zu > %d) ", n, BDLMKV_FILE_NAME - 1);
      return 0;
    }
    memcpy(utt->fileName, file, n + 1);
  } else {
    utt->fileName[0] = 0;
  }
  const char* num = BdlFieldValue(b, list->Num);
  if (num && !read_int(num, utt->num)) {
    set_msg(msg, " Champ Num = '%.200s' ", num);
    return 0;
  }
  // A PRL source names its record from 1.
  if (utt->src == BDLMKV_SRC_PRL && utt->num < 1) {
    set_msg(msg, " Champ Num = '%.200s' ", num ? num : "");
    return 0;
  }
  const char* ref = BdlFieldValue(b, list->Ref);
  if (ref) {
    size_t n = strlen(ref);
    if (n >= sizeof utt->refText) {
      set_msg(msg, " Field Ref too long (%zu > %d) ", n, BDLMKV_REF_TEXT - 1);
      return 0;
    }
    memcpy(utt->refText, ref, n + 1);
    utt->ref = utt->refText;
  } else {
    utt->ref = nullptr;
  }
  const char* flags = BdlFieldValue(b, list->Flags);
  // Flags is optional: a missing or unreadable value counts as 0 and does not fail the line.
  if (!flags || !read_int(flags, utt->flags)) utt->flags = 0;
  return 1;
}

// Inline data has no file to open, so an inline record processed without a list ends in the
// default branch.
int32_t BdlMkvOpenReadUtt(BdlMkvUtt* utt, char* msg) {
  switch (utt->src) {
    case BDLMKV_SRC_RAW:
      return open_raw(utt, msg);
    case BDLMKV_SRC_PRL:
      return open_prl(utt, msg);
    default:
      set_msg(msg, "Unknown source%d, File '%.900s' ", utt->src, utt->fileName);
      return BMERR_READ_DATA;
  }
}

// The end callback runs only after the source was opened and begin accepted; earlier failures
// return directly. Its result replaces the delivery status, so it must return the status it was
// given if the caller is to see a read error.
int32_t BdlMkvProcessUtt(BdlMkv* list, BdlMkvUtt* utt, void* user, BdlMkvBeginUttCB begin,
                         BdlMkvAddDataUttCB addData, BdlMkvEndUttCB end, char* msg) {
  if (!utt) return BMERR_READ_DATA;
  if (list && !BdlMkvDecodeDataType(list, utt, msg)) return BMERR_BDL_LINE;
  utt->bdlMkv = list;
  utt->user = user;
  if (utt->src == BDLMKV_SRC_INLINE && list)
    return process_inline(list, utt, begin, addData, end, msg);
  if (int32_t rc = BdlMkvOpenReadUtt(utt, msg)) return rc;
  if (begin)
    if (int32_t rc = begin(utt, msg)) return rc;
  int32_t status =
      utt->src == BDLMKV_SRC_PRL ? deliver_prl(utt, addData, msg) : deliver_raw(utt, addData, msg);
  return end ? end(utt, status, msg) : status;
}

// Looks only at the first letter after the last dot, ignoring case: "x.prl" gives linear samples,
// and "x.c10" gives vectors named "c10". typeName stays untouched when no type is found.
int32_t BdlMkvGuessTypeFromPrlFileName(const char* fileName, char* typeName) {
  const char* dot = fileName ? strrchr(fileName, '.') : nullptr;
  if (!dot) return 0;
  const char* name = nullptr;
  int32_t type = 0;
  switch (toupper(static_cast<unsigned char>(dot[1]))) {
    case 'A':
      type = BDLMKV_TYPE_ALAW, name = "";
      break;
    case 'U':
      type = BDLMKV_TYPE_MULAW, name = "";
      break;
    case 'L':
    case 'P':
      type = BDLMKV_TYPE_LIN16, name = "";
      break;
    case 'C':
      type = BDLMKV_TYPE_VECTOR, name = "c10";
      break;
    case 'F':
      type = BDLMKV_TYPE_VECTOR, name = "f10";
      break;
    case 'W':
      type = BDLMKV_TYPE_VECTOR, name = "wi8";
      break;
    default:
      return 0;
  }
  if (typeName) strcpy(typeName, name);
  return type;
}

// Swaps only when the data's order is known and differs from the processor's: on a little-endian
// machine, endian 2 turns the bytes 12 34 into 34 12. Trailing bytes that do not fill a value stay
// as they are, as do values of sizes other than 2 and 4.
void ChkSwapData(BdlMkvUtt* utt, void* data, int32_t n) {
  int32_t bytes = utt->nbBytesValue;
  if (bytes == 1 || utt->endian == 0 || utt->endian == proc_endian() || !data || n <= 0) return;
  auto* p = static_cast<unsigned char*>(data);
  size_t len = static_cast<size_t>(n);
  if (bytes == 2) {
    for (size_t i = 0; i + 1 < len; i += 2) std::swap(p[i], p[i + 1]);
  } else if (bytes == 4) {
    for (size_t i = 0; i + 3 < len; i += 4) std::reverse(p + i, p + i + 4);
  }
}

// A positive n is a block of data; any other n closes the utterance. After a failure further
// blocks are skipped and the same result is returned, until the closing call hands it to the end
// callback.
int32_t BdlMkv_InlineBdlCB(Bdl* bdl, const void* data, int32_t n) {
  auto* ctx = static_cast<InlineCtx*>(BdlGetInlinePtUser(bdl));
  if (!ctx) return 0;
  if (n > 0) {
    if (ctx->result == 0) {
      // The block lies in the reader's own buffer: it is swapped in place.
      void* bytes = const_cast<void*>(data);
      ChkSwapData(ctx->utt, bytes, n);
      if (ctx->addData) ctx->result = ctx->addData(ctx->utt, bytes, n, ctx->msg);
    }
    return ctx->result;
  }
  ctx->result = ctx->end ? ctx->end(ctx->utt, ctx->result, ctx->msg) : ctx->result;
  ctx->ended = true;
  return ctx->result;
}

// Writes texts that the decoders above can read back: A-law at 8 kHz from a raw file gives "b.raw"
// and "a8k", and 16 kHz linear data gives "si.raw" and "lin16k" on a little-endian machine. Both
// texts are empty on failure.
int32_t MkvBuildFieldFromDataType(BdlMkvUtt* utt, char* msg, char* src, char* type) {
  src[0] = 0;
  type[0] = 0;
  const char* kind;
  switch (utt->src) {
    case BDLMKV_SRC_PRL:
      kind = "prl";
      break;
    case BDLMKV_SRC_INLINE:
      kind = "inl";
      break;
    case BDLMKV_SRC_RAW:
      kind = "raw";
      break;
    default:
      set_msg(msg, "Unknown data src 0x%x", static_cast<unsigned>(utt->src));
      return 0;
  }
  constexpr size_t kText = 128;
  switch (utt->dataType) {
    case BDLMKV_TYPE_ALAW:
      snprintf(type, kText, "a%dk", utt->kHz);
      break;
    case BDLMKV_TYPE_MULAW:
      snprintf(type, kText, "u%dk", utt->kHz);
      break;
    case BDLMKV_TYPE_LIN16:
      snprintf(type, kText, "lin%dk", utt->kHz);
      break;
    case BDLMKV_TYPE_VECTOR:
      snprintf(type, kText, "%s.r%d", utt->typeName, utt->nbCoefFrame);
      break;
    default:
      set_msg(msg, "Unknown data type 0x%x", static_cast<unsigned>(utt->dataType));
      return 0;
  }
  if (utt->dataType == BDLMKV_TYPE_ALAW || utt->dataType == BDLMKV_TYPE_MULAW)
    snprintf(src, kText, "b.%s", kind);
  else
    snprintf(src, kText, "%c%c.%s", 's', proc_endian() == 2 ? 'm' : 'i', kind);
  return 1;
}
