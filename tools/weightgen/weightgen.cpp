// Build-time generator of the compiled-in networks' embedded weights:
//   ov_weightgen <unit> <output.bin>
// writes the unit's arrays in their packed forms at the layout's offsets (little-endian floats,
// as both targets read them).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hardcode_nets.inc"
#include "raw_weights.h"

namespace {

#define OV_HC_ENTRY(unit) &hardcode::nets::unit::kSpec,
const hardcode::NetSpec* const kNets[] = {OV_HARDCODE_NET_LIST(OV_HC_ENTRY)};
#undef OV_HC_ENTRY

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <unit> <output.bin>\n", argv[0]);
    return 2;
  }
  for (const hardcode::NetSpec* spec : kNets) {
    if (std::strcmp(spec->unit, argv[1]) != 0) continue;
    std::vector<float> packed;
    std::string error;
    if (!weightgen::packNet(*spec, &packed, &error)) {
      std::fprintf(stderr, "%s: %s\n", spec->unit, error.c_str());
      return 1;
    }
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) {
      std::perror(argv[2]);
      return 1;
    }
    const size_t n = std::fwrite(packed.data(), sizeof(float), packed.size(), f);
    if (std::fclose(f) != 0 || n != packed.size()) {
      std::fprintf(stderr, "%s: write failed\n", argv[2]);
      std::remove(argv[2]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "unknown unit %s\n", argv[1]);
  return 2;
}
