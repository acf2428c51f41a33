// Where the kernel library lies: pure text operations on paths, which read
// no file, resolve no link and look at no environment.
#pragma once

#include <string>
#include <string_view>

namespace plainrun {

// Cleans `path` lexically: runs of "/" count as one, empty and "." elements
// go, each ".." takes away the element before it, a ".." above the root of
// a rooted path goes, and a ".." with nothing to take away in a path that is
// not rooted stays. The result ends in "/" only when it is "/", and is "."
// when nothing is left. Cleaning a cleaned path gives it back unchanged.
std::string cleanPath(std::string_view path);

// The kernel library's path for a runner whose source folder is
// `sourceFolder`: `sourceFolder`/../../examples/vector_add/vector_add.so,
// cleaned.
std::string vectorAddLibraryPathFor(std::string_view sourceFolder);

}  // namespace plainrun
