// Module-internal operations of prl_sub.
#pragma once

#include "speechdata/prl_sub.h"

// Validates the type code and converts the header from the other byte
// order (swap flag set then); 0 or PRL_ERR_UNKNOWN_TYPE.
int32_t prl_check_entete_et_swapping(PrlFile* h);
// Clears the header and the string area and sets up an empty layout.
void prl_ini0_ent(PrlFile* h);
// Writes the header in its 1024-byte file form at block 0; 0 or FWRITE.
int32_t prl_pack_write_entete(PrlFile* h);
// Reverses every field of the header in memory (16-bit and 32-bit).
void prl_swap_entete(PrlEntete* e);
// Packs the header into its 1024-byte file form, host order.
void prl_pack_entete(const PrlEntete& e, unsigned char out[PRL_HEADER_BYTES]);
// Unpacks the 1024-byte file form, host order.
void prl_unpack_entete(const unsigned char in[PRL_HEADER_BYTES], PrlEntete& e);
// The string at offset off of the string area, "" outside the area.
const char* prl_str_at(const PrlFile* h, int off);
