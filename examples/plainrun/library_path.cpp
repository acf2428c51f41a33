/*
 * Builds the cleaned path in one pass over the text, appending each kept element to the output and
 * cutting the output back for "..", so no list of elements is needed.
 */
#include "library_path.h"

#include <algorithm>
#include <array>

namespace plainrun {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";

  const bool rooted = path.front() == '/';
  std::string cleaned = rooted ? "/" : "";
  // Everything before `floor` stays: the leading "/" of a rooted path, or
  // the ".." elements at the start of one that is not.
  std::size_t floor = cleaned.size();

  std::size_t next = 0;
  while (next < path.size()) {
    if (path[next] == '/') {
      ++next;
      continue;
    }
    const std::size_t end = std::min(path.find('/', next), path.size());
    const std::string_view element = path.substr(next, end - next);
    next = end;

    if (element == ".") continue;
    if (element == "..") {
      if (cleaned.size() > floor) {
        // In "/a" the last separator is at 0, below the floor of 1, so the cut stops at 1 and the
        // root stays; in "../a" it is at 2, the floor itself, which leaves "..".
        const std::size_t lastSeparator = cleaned.rfind('/');
        cleaned.resize(lastSeparator == std::string::npos || lastSeparator < floor ? floor
                                                                                   : lastSeparator);
      } else if (!rooted) {
        if (!cleaned.empty()) cleaned += '/';
        cleaned += "..";
        floor = cleaned.size();
      }
      continue;
    }
    // A rooted output that is still just "/" already ends in a separator, so its first element
    // must not add another.
    if (cleaned.size() > (rooted ? 1U : 0U)) cleaned += '/';
    cleaned += element;
  }
  return cleaned.empty() ? "." : cleaned;
}

std::string vectorAddLibraryPathFor(std::string_view sourceFolder) {
  static constexpr std::array<std::string_view, 5> fromSourceFolder = {
      "..", "..", "examples", "vector_add", "vector_add.so"};
  std::string joined(sourceFolder);
  for (const std::string_view element : fromSourceFolder) {
    joined += '/';
    joined += element;
  }
  return cleanPath(joined);
}

}  // namespace plainrun
