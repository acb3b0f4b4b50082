// packwriter MANIFEST.json OUT: writes the pack the manifest describes (paths in it are
// relative to the manifest's folder).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "PackWriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MANIFEST.json OUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "packwriter: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string dir = argv[1];
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  std::string err;
  if (!packwriter::WritePack(text, dir, argv[2], err)) {
    std::fprintf(stderr, "packwriter: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
