// Run record of quendra: allocation and release.
#include "quendra/mkv_nb_reco.h"

#include <cstdlib>

#include "toolkit/smb.h"

// The zero fill matters: pointers start null, so MkvNbFree can release a record that was set up
// only in part.
MkvNbReco* MkvNbRecoAlloc() { return static_cast<MkvNbReco*>(std::calloc(1, sizeof(MkvNbReco))); }

int MkvNbFree(MkvNbReco* run) {
  if (run == nullptr) return 0;
  if (run->codList != nullptr) SMB_ListDelete(&run->codList);
  std::free(run->etInit);
  std::free(run->trWords);
  std::free(run);
  return 0;
}
