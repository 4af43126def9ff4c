#pragma once
// What kind of file a path names, in words for a message ("a FIFO").

#include <string>
#include <sys/types.h>

namespace simrack {

std::string fileKindName(mode_t mode);

} // namespace simrack
