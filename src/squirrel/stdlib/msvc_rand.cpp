/*
 * Holds the one process-wide generator, created on first use.
 */
#include "msvc_rand.h"

namespace sqstd {

MsvcRand& MsvcRand::process() {
  static MsvcRand generator;
  return generator;
}

}  // namespace sqstd
