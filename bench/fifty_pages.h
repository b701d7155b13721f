#pragma once
// The printing benchmarks' document: fifty sections of fourteen paragraphs,
// each section ending with a page break, written once to the temporary
// folder.

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

inline const std::string& fifty_pages() {
  static const std::string path = [] {
    const std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench-fifty.htm";
    std::ofstream out(file);
    out << "<html><head><title>Fifty</title><style>body { font-family: 'DejaVu Sans'; font-size: 14px; }"
           " h2 { color: #246; }</style></head><body>";
    for (int section = 1; section <= 50; ++section) {
      out << "<h2>Section " << section << "</h2>";
      for (int i = 0; i < 14; ++i)
        out << "<p>Paragraph " << i << " of section " << section
            << ": the quick brown fox jumps over the lazy dog, and the printed page keeps every line whole.</p>";
      out << "<p style='page-break-after: always'></p>";
    }
    out << "</body></html>";
    return file;
  }();
  return path;
}

}  // namespace bench
