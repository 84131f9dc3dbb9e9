// FIC steps shared with the module's tests and the text reader.
#pragma once

#include <ctime>

// Splits path into its four parts (each output at least FIC_NAME_SIZE bytes,
// any may be null to skip it). 0, or 4 when the path or a part is longer
// than 1023 characters. The drive is always emptied.
unsigned FIC_ParseName(const char* path, char* drive, char* directory, char* name, char* extension);
// dst (FIC_NAME_SIZE bytes) = name completed from defaults. 0 or 353.
unsigned FIC_MergeNames(char* dst, const char* name, const char* defaults);
// dst = path shortened to size bytes by dropping drive, directory and
// extension in turn, or size - 1 "*" when the name part alone is too long.
// 0, 353 (path over 1023 characters that must be split) or 354.
unsigned FIC_CopyName(const char* path, char* dst, int size);
// dst = date text, cut to size - 1 characters; a null date or one that
// cannot be rendered gives FIC_pMonMsgDateUndef. 0 or 354.
unsigned FIC_FormatDate(const time_t* date, char* dst, int size);
