// FIC: file name splitting and merging, opening, dates and directory search.
#include "toolkit/fic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "toolkit/internal/fic_internal.h"
#include "toolkit/str.h"

// Builds an absolute path from a name and a set of defaults, and uses it to open or create files,
// read modification dates and search a directory. A path is cut into directory, name and
// extension, each missing part comes from the defaults, and the directory is then walked textually
// from the root or the working directory. Failed system calls leave a message in the caller's
// error buffer, while a date that can't be read becomes a fixed text with result 0. A search keeps
// its state in a heap handle that passes from FIC_FindIni through FIC_FindNext to FIC_FindEnd,
// which releases it.
const char* FIC_pMonMsgDateUndef = "Date fichier inconnue";

namespace {

constexpr unsigned kNoMemory = 17;
constexpr unsigned kNullPointer = 18;
// Longest text that still leaves room for the terminating null in a FIC_NAME_SIZE buffer; the
// local path buffers below rely on it.
constexpr std::size_t kMaxName = FIC_NAME_SIZE - 1;

// The four parts of a name, as views into the split text.
struct NameParts {
  // Keeps its final slash, so the three parts joined give back the split text; empty when the path
  // has no slash.
  std::string_view directory;
  std::string_view name;
  std::string_view extension;
};

// The views point into path, so its text must outlive parts. The extension starts at the first dot
// after the last slash: "/a/b.tar.gz" gives "/a/", "b" and ".tar.gz", while ".profile" gives an
// empty name and the extension ".profile".
bool SplitName(std::string_view path, NameParts* parts) {
  if (path.size() > kMaxName) return false;
  std::size_t slash = path.rfind('/');
  std::size_t rest = slash == std::string_view::npos ? 0 : slash + 1;
  parts->directory = path.substr(0, rest);
  std::string_view tail = path.substr(rest);
  std::size_t dot = tail.find('.');
  parts->name = tail.substr(0, dot);
  parts->extension = dot == std::string_view::npos ? std::string_view() : tail.substr(dot);
  return true;
}

// A view has no terminator, so one is added here. The size of dst is not known: the caller must
// provide part.size() + 1 bytes. A null dst means the part is not wanted.
void WritePart(char* dst, std::string_view part) {
  if (dst == nullptr) return;
  if (!part.empty()) std::memcpy(dst, part.data(), part.size());
  dst[part.size()] = '\0';
}

// Bounded "%s : %s" with the system text of err.
void WriteSystemError(char* errorText, const char* path, int err) {
  std::snprintf(errorText, FIC_ERROR_TEXT_SIZE, "%s : %s", path, std::strerror(err));
}

// Starts the merged directory: "/" for an absolute one, else the working
// directory ending with "/". The part of the directory still to walk is
// left in *walk.
bool StartDirectory(std::string_view directory, std::string* result, std::string_view* walk) {
  if (!directory.empty() && directory.front() == '/') {
    // The leading slash moves into the result and out of the walk, otherwise WalkDirectory would
    // meet an empty first component and refuse the path.
    result->assign(1, '/');  // (a literal assign trips a false -Wrestrict in GCC 12)
    *walk = directory.substr(1);
    return true;
  }
  char cwd[FIC_NAME_SIZE];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  *result = cwd;
  // A working directory of "/" already ends with the slash; adding a second one would break the
  // form WalkDirectory relies on.
  if (result->empty() || result->back() != '/') result->push_back('/');
  *walk = directory;
  return result->size() <= kMaxName;
}

// Walks the components of walk onto result (which ends with "/").
bool WalkDirectory(std::string_view walk, std::string* result) {
  while (!walk.empty()) {
    std::size_t slash = walk.find('/');
    std::string_view component = walk.substr(0, slash);
    walk = slash == std::string_view::npos ? std::string_view() : walk.substr(slash + 1);
    // Two slashes in a row, as in "a//b", make the merge fail. The slash ending a directory does
    // no harm, because the walk is then empty and the loop stops.
    if (component.empty()) return false;
    if (component == "..") {
      // Dropping the final slash lets rfind find the one before the last component: "/usr/lib/"
      // becomes "/usr/lib", then "/usr/". At the root nothing is left to find, so ".." there is
      // refused. The step is purely textual and does not consult the file system.
      result->pop_back();
      std::size_t up = result->rfind('/');
      if (up == std::string::npos) return false;
      result->resize(up + 1);
    } else if (component != ".") {
      result->append(component);
      result->push_back('/');
      if (result->size() > kMaxName) return false;
    }
  }
  return true;
}

// Merges into a string (at most 1023 characters on success).
bool Merge(const char* name, const char* defaults, std::string* result) {
  // Each part falls back on its own: "run" with "/var/log/app.log" gives "/var/log/run.log". A
  // relative directory in name replaces the default directory and starts from the working
  // directory. A lone final dot counts as an extension, so "run." does not receive ".log".
  NameParts given;
  NameParts fallback;
  if (!SplitName(name, &given) || !SplitName(defaults, &fallback)) return false;
  std::string_view directory = given.directory.empty() ? fallback.directory : given.directory;
  std::string_view walk;
  if (!StartDirectory(directory, result, &walk) || !WalkDirectory(walk, result)) return false;
  result->append(given.name.empty() ? fallback.name : given.name);
  result->append(given.extension.empty() ? fallback.extension : given.extension);
  return result->size() <= kMaxName;
}

// info is a reference, so it is read after the caller's stat or fstat has filled it, whatever the
// order in which the arguments are evaluated. A failed status gives the unknown-date text, not an
// error code.
unsigned DateOfStatus(int statusResult, const struct stat& info, char* dst, int size) {
  if (statusResult != 0) return FIC_FormatDate(nullptr, dst, size);
  time_t date = info.st_mtime;
  return FIC_FormatDate(&date, dst, size);
}

// Opens the merged name with open or creat; create selects creat.
unsigned OpenDescriptor(const char* name, const char* defaults, int flags, int permissions,
                        bool create, char* errorText, int* descriptor) {
  if (name == nullptr || defaults == nullptr || errorText == nullptr || descriptor == nullptr) {
    return kNullPointer;
  }
  char full[FIC_NAME_SIZE];
  if (FIC_MergeNames(full, name, defaults) != 0) return FIC_ERR_NAME;
  // creat also empties an existing file.
  int fd = create ? creat(full, static_cast<mode_t>(permissions)) : open(full, flags, 0);
  if (fd < 0) {
    // errno must be read before another library call can change it.
    WriteSystemError(errorText, full, errno);
    *descriptor = -1;
    return FIC_ERR_OPEN;
  }
  *descriptor = fd;
  return 0;
}

}  // namespace

// drive is emptied even when the path is refused with 4; the other buffers are then left
// untouched. Any output pointer may be null.
unsigned FIC_ParseName(const char* path, char* drive, char* directory, char* name,
                       char* extension) {
  if (drive != nullptr) drive[0] = '\0';
  NameParts parts;
  if (path == nullptr || !SplitName(path, &parts)) return 4;
  WritePart(directory, parts.directory);
  WritePart(name, parts.name);
  WritePart(extension, parts.extension);
  return 0;
}

// The merge is built apart and copied last, so dst may be the same buffer as name or defaults, and
// stays unchanged on failure. dst needs FIC_NAME_SIZE bytes.
unsigned FIC_MergeNames(char* dst, const char* name, const char* defaults) {
  std::string result;
  if (!Merge(name, defaults, &result)) return FIC_ERR_NAME;
  std::memcpy(dst, result.c_str(), result.size() + 1);
  return 0;
}

unsigned FIC_CopyName(const char* path, char* dst, int size) {
  if (size < 1) return FIC_ERR_SIZE;
  std::size_t limit = static_cast<std::size_t>(size);
  std::string_view text(path);
  if (text.size() < limit) {
    // memmove, since path and dst may overlap.
    std::memmove(dst, path, text.size() + 1);
    return 0;
  }
  NameParts parts;
  if (!SplitName(text, &parts)) return FIC_ERR_NAME;
  std::size_t r = parts.directory.size();
  std::size_t n = parts.name.size();
  std::size_t e = parts.extension.size();
  std::string result;
  // A name that can't fit is replaced by asterisks rather than cut. For "/data/run/log.txt", size
  // 10 gives "log.txt", size 6 gives "log" and size 3 gives "**". The result is 0 in each case, so
  // the code does not tell the caller that the text was shortened.
  if (n >= limit) {
    result.assign(limit - 1, '*');
  } else {
    if (r + n + e < limit) result.append(parts.directory);
    result.append(parts.name);
    if (n + e < limit) result.append(parts.extension);
  }
  std::memcpy(dst, result.c_str(), result.size() + 1);
  return 0;
}

unsigned FIC_FormatDate(const time_t* date, char* dst, int size) {
  if (size < 1) return FIC_ERR_SIZE;
  char text[64];
  char built[32];
  // Stays in place when date is null or its text lacks the expected layout, as with a year of more
  // than four digits.
  const char* shown = FIC_pMonMsgDateUndef;
  // ctime: "Thu Jun  5 14:03:09 2004\n"; anything else cannot be rendered.
  if (date != nullptr && ctime_r(date, text) != nullptr && std::strlen(text) == 25 &&
      text[3] == ' ' && text[7] == ' ' && text[10] == ' ' && text[13] == ':' && text[16] == ':' &&
      text[19] == ' ' && text[24] == '\n') {
    // The sample above becomes "Thu  5-Jun-2004 14:03:09": 24 characters, so a size of 25 holds it
    // whole and a smaller one cuts it.
    std::snprintf(built, sizeof built, "%.3s %.2s-%.3s-%.4s %.8s", text, text + 8, text + 4,
                  text + 20, text + 11);
    shown = built;
  }
  std::snprintf(dst, static_cast<std::size_t>(size), "%s", shown);
  return 0;
}

unsigned FIC_FullName(const char* name, const char* defaults, char* dst, int size) {
  if (name == nullptr || defaults == nullptr || dst == nullptr) return kNullPointer;
  std::string result;
  if (!Merge(name, defaults, &result)) return FIC_ERR_NAME;
  // Unlike FIC_XgetName, which shortens a long path, this refuses it and leaves dst untouched.
  if (size < 1 || result.size() >= static_cast<std::size_t>(size)) return FIC_ERR_TOO_LONG;
  std::memcpy(dst, result.c_str(), result.size() + 1);
  return 0;
}

unsigned FIC_XgetName(const char* name, const char* defaults, char* dst, int size) {
  if (name == nullptr || defaults == nullptr || dst == nullptr) return kNullPointer;
  char full[FIC_NAME_SIZE];
  if (FIC_MergeNames(full, name, defaults) != 0) return FIC_ERR_NAME;
  return FIC_CopyName(full, dst, size);
}

unsigned FIC_Fopen(const char* name, const char* defaults, const char* mode, char* errorText,
                   FILE** stream) {
  if (name == nullptr || defaults == nullptr || mode == nullptr || errorText == nullptr ||
      stream == nullptr) {
    return kNullPointer;
  }
  *stream = nullptr;
  char full[FIC_NAME_SIZE];
  if (FIC_MergeNames(full, name, defaults) != 0) return FIC_ERR_NAME;
  FILE* file = std::fopen(full, mode);
  if (file == nullptr) {
    WriteSystemError(errorText, full, errno);
    return FIC_ERR_OPEN;
  }
  *stream = file;
  return 0;
}

unsigned FIC_Open(const char* name, const char* defaults, int flags, char* errorText,
                  int* descriptor) {
  return OpenDescriptor(name, defaults, flags, 0, false, errorText, descriptor);
}

unsigned FIC_Create(const char* name, const char* defaults, int permissions, char* errorText,
                    int* descriptor) {
  return OpenDescriptor(name, defaults, 0, permissions, true, errorText, descriptor);
}

unsigned FIC_XgetDate(const char* name, const char* defaults, char* dst, int size) {
  if (name == nullptr || defaults == nullptr || dst == nullptr) return kNullPointer;
  char full[FIC_NAME_SIZE];
  if (FIC_MergeNames(full, name, defaults) != 0) return FIC_ERR_NAME;
  if (size < 1) return FIC_ERR_SIZE;
  struct stat info {};
  return DateOfStatus(stat(full, &info), info, dst, size);
}

unsigned FIC_FgetDate(FILE* stream, char* dst, int size) {
  if (stream == nullptr || dst == nullptr) return kNullPointer;
  if (size < 1) return FIC_ERR_SIZE;
  struct stat info {};
  return DateOfStatus(fstat(fileno(stream), &info), info, dst, size);
}

unsigned FIC_GetDate(int descriptor, char* dst, int size) {
  if (dst == nullptr) return kNullPointer;
  if (size < 1) return FIC_ERR_SIZE;
  struct stat info {};
  return DateOfStatus(fstat(descriptor, &info), info, dst, size);
}

unsigned FIC_FindIni(const char* pattern, const char* defaults, char* errorText,
                     FicSearch** search) {
  if (pattern == nullptr || defaults == nullptr || errorText == nullptr || search == nullptr) {
    return kNullPointer;
  }
  // Zeroed memory leaves stream null until opendir succeeds.
  auto* handle = static_cast<FicSearch*>(std::calloc(1, sizeof(FicSearch)));
  if (handle == nullptr) return kNoMemory;
  std::string merged;
  NameParts parts;
  if (!Merge(pattern, defaults, &merged) || !SplitName(merged, &parts)) {
    std::free(handle);
    return FIC_ERR_NAME;
  }
  // parts views merged, which must stay alive and unchanged until the copies below are made.
  // Missing parts match anything: an empty pattern with defaults "/tmp/" searches for "*.*".
  std::string namePattern(parts.name.empty() ? "*" : parts.name);
  namePattern.append(parts.extension.empty() ? ".*" : parts.extension);
  // The directory is opened as prefix + ".", which must fit a name too.
  if (namePattern.size() >= sizeof handle->pattern || parts.directory.size() + 1 > kMaxName) {
    std::free(handle);
    return FIC_ERR_NAME;
  }
  WritePart(handle->directory, parts.directory);
  WritePart(handle->pattern, namePattern);
  std::string opened = std::string(parts.directory) + ".";
  handle->stream = opendir(opened.c_str());
  *search = handle;
  // The handle already belongs to the caller here, even though opening failed: FIC_FindNext
  // refuses it with 18, and FIC_FindEnd must still free it. The earlier error returns leave
  // *search unset.
  if (handle->stream == nullptr) {
    WriteSystemError(errorText, opened.c_str(), errno);
    return FIC_ERR_OPEN_DIR;
  }
  return 0;
}

unsigned FIC_FindNext(FicSearch* search, char* errorText, char* dst, int size) {
  if (search == nullptr || errorText == nullptr || dst == nullptr || search->stream == nullptr) {
    return kNullPointer;
  }
  if (size < 1) return FIC_ERR_SIZE;
  for (;;) {
    // readdir returns null both at the end and on failure; clearing errno first is what tells the
    // two apart.
    errno = 0;
    struct dirent* entry = readdir(search->stream);
    if (entry == nullptr) {
      if (errno == 0) return FIC_NO_MORE_FILES;
      WriteSystemError(errorText, search->directory, errno);
      return FIC_ERR_READ_DIR;
    }
    int match = 0;
    unsigned code = STR_MatchWild(entry->d_name, search->pattern, &match);
    if (code != 0) return code;
    // Entries come in the order readdir gives them, unsorted.
    if (!match) continue;
    std::string path = std::string(search->directory) + entry->d_name;
    if (path.size() > kMaxName) return FIC_ERR_NAME;
    // A small dst may receive the name without its directory, as FIC_CopyName shortens it.
    return FIC_CopyName(path.c_str(), dst, size);
  }
}

unsigned FIC_FindEnd(FicSearch* search) {
  if (search == nullptr) return kNullPointer;
  // The stream is null after a failed opening, and closedir must then be skipped. The handle is
  // invalid after this call.
  if (search->stream != nullptr) closedir(search->stream);
  std::free(search);
  return 0;
}
