// quendra: continuous speech recognizer. For now the program declares and
// parses its command line (options, arguments, the manual on "?"); the
// recognition road itself is not built yet.
#include <cstdio>

#include "quendra/mkv_nb_options.h"
#include "toolkit/cmd.h"

int main(int argc, char** argv) {
  MkvNbRecoOptions options{};
  MkvNbRecoInitOptions(&options);
  MkvNbRecoCommand cmd{};
  cmd.argc = argc;
  cmd.argv = argv;
  MkvNbRecoDefineCommand(&cmd);

  int status = 0;
  const unsigned rc = CMD_ParseNoInterac(cmd.command, argc, argv, nullptr, &status, 1);
  if (rc != 0 || status != 1) {
    if (status == -1) std::fprintf(stderr, "\n\n%s\n\n", quendradoc);
    CMD_Free(cmd.command);
    return 0;
  }
  MkvNbRecoParseOptions(&cmd, &options);
  CMD_Free(cmd.command);
  std::fputs("quendra: the recognition road is not built yet; nothing was decoded.\n", stderr);
  return 1;
}
