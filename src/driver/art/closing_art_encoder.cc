// Build-time tool: closing_art.txt -> a C++ source holding the closing
// picture's screen-image code (kClosingImage, kClosingImageSize).
// Usage: closing_art_encoder ART_FILE OUTPUT_CC

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/art/closing_art.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: closing_art_encoder ART_FILE OUTPUT_CC\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "closing_art_encoder: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream source;
  source << in.rdbuf();
  art::ArtGrid grid;
  std::string error;
  if (!art::ParseClosingArt(source.str(), &grid, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<std::uint8_t> code = art::EncodeClosingArt(grid);

  std::ostringstream cc;
  cc << "// Generated from closing_art.txt by closing_art_encoder; do not edit.\n"
     << "#include \"driver/closing_image.h\"\n\n"
     << "namespace driver {\n\n"
     << "const std::uint8_t kClosingImage[] = {";
  for (std::size_t i = 0; i < code.size(); ++i) {
    cc << (i % 16 == 0 ? "\n    " : " ") << static_cast<int>(code[i]) << ",";
  }
  cc << "\n};\nconst std::size_t kClosingImageSize = sizeof kClosingImage;\n\n"
     << "}  // namespace driver\n";

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << cc.str();
  out.close();
  if (!out) {
    std::fprintf(stderr, "closing_art_encoder: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
