// A parameterised case's input as a short line of printable ASCII, for its PrintTo: CTest
// names such a case after what it prints, and reads the names line by line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kabuk::testing {

// Printable ASCII stands as it is. Any other byte is written \xNN, and so are the spaces at
// either end (unseen in a name, and CTest's discovery trims those at the end of a line) and
// a backslash at the end (the discovery would join the next line to this one). An empty
// input is "(empty)". A long one keeps its start and its end around "..." and says its
// length in bytes.
inline std::string case_text(std::string_view input, std::size_t limit = 64) {
  constexpr char hex[] = "0123456789ABCDEF";
  const std::size_t first_other = std::min(input.find_first_not_of(' '), input.size());
  const std::size_t last_other = input.find_last_not_of(' ');
  std::vector<std::string> pieces;
  pieces.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    const bool at_end = i + 1 == input.size();
    const bool edge_space = byte == ' ' && (i < first_other || i > last_other);
    const bool escaped = byte < 0x20 || byte > 0x7E || edge_space || (byte == '\\' && at_end);
    if (escaped) {
      pieces.push_back({'\\', 'x', hex[byte >> 4], hex[byte & 0xF]});
    } else {
      pieces.push_back(std::string(1, static_cast<char>(byte)));
    }
  }
  if (pieces.empty()) return "(empty)";
  std::size_t length = 0;
  for (const auto& piece : pieces) length += piece.size();
  std::string text;
  if (length <= limit) {
    for (const auto& piece : pieces) text += piece;
    return text;
  }
  // About two thirds of the room for the start, the rest for the end.
  const std::size_t head_room = limit * 2 / 3;
  const std::size_t tail_room = limit - head_room;
  std::size_t head = 0;
  for (std::size_t used = 0; head < pieces.size() && used < head_room; ++head) used += pieces[head].size();
  std::size_t tail = pieces.size();
  for (std::size_t used = 0; tail > head && used < tail_room; --tail) used += pieces[tail - 1].size();
  for (std::size_t i = 0; i < head; ++i) text += pieces[i];
  text += "...";
  for (std::size_t i = tail; i < pieces.size(); ++i) text += pieces[i];
  return text + " (" + std::to_string(input.size()) + " bytes)";
}

}  // namespace kabuk::testing
