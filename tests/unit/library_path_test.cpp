/*
 * Checks two path functions against tables of input and expected text. cleanPath gets two tests
 * over one table, the first comparing the result with the expected text and the second cleaning
 * that result again. vectorAddLibraryPathFor has its own table of source folders. The tests only
 * compare strings, so none of the paths listed has to exist.
 */
#include "library_path.h"

#include <gtest/gtest.h>

#include <string>

namespace plainrun {
namespace {

struct PathCase {
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PathCase. It makes a failing row show its input and expected text.
void PrintTo(const PathCase& row, std::ostream* out) {
  *out << '"' << row.input << "\" -> \"" << row.expected << '"';
}

// The fixture is empty, but a suite of its own keeps its rows apart from those of LibraryPath,
// which uses the same parameter type.
class CleanPath : public testing::TestWithParam<PathCase> {};

TEST_P(CleanPath, GivesTheCleanedText) {
  EXPECT_EQ(cleanPath(GetParam().input), GetParam().expected);
}

// Needs no expected value, so a row added to the table is checked for this as well.
TEST_P(CleanPath, GivesACleanedTextBackUnchanged) {
  const std::string once = cleanPath(GetParam().input);
  EXPECT_EQ(cleanPath(once), once);
}

// A ".." cancels the name before it. In "a/b/../../../c" the first two cancel b and a, and the
// third has nothing left to cancel and stays, giving "../c". Under a root such a leftover is
// dropped, so "/../../a" gives "/a". In the last row a hex escape runs on while hex digits follow,
// so the character after each one matters when editing.
INSTANTIATE_TEST_SUITE_P(Rules, CleanPath,
                         testing::Values(PathCase{"", "."}, PathCase{"/", "/"}, PathCase{"//", "/"},
                                         PathCase{"/..", "/"}, PathCase{"/a/b/", "/a/b"},
                                         PathCase{"/a/./b", "/a/b"}, PathCase{"/a/b/../c", "/a/c"},
                                         PathCase{"/a/...", "/a/..."}, PathCase{"a/..", "."},
                                         PathCase{"a/../..", ".."}, PathCase{"../a/../..", "../.."},
                                         // Beyond the rules' own examples: the edges
                                         // where library routines tend to differ.
                                         PathCase{"///a//b", "/a/b"}, PathCase{".", "."},
                                         PathCase{"./", "."}, PathCase{"a/./b/.", "a/b"},
                                         PathCase{"/../../a", "/a"},
                                         PathCase{"../../a/b/..", "../../a"},
                                         PathCase{"a/b/../../../c", "../c"},
                                         PathCase{"/a/.b/..c/b..", "/a/.b/..c/b.."},
                                         PathCase{"/caf\xc3\xa9 x/\xff/..", "/caf\xc3\xa9 x"}));

class LibraryPath : public testing::TestWithParam<PathCase> {};

TEST_P(LibraryPath, LiesInExamplesTwoLevelsAboveTheSourceFolder) {
  EXPECT_EQ(vectorAddLibraryPathFor(GetParam().input), GetParam().expected);
}

// The levels are counted on the cleaned path: "/x/y/../z" is "/x/z", and two levels up from there
// is the root. Going up from the root stays at the root, and the result then begins with one
// slash, not two.
INSTANTIATE_TEST_SUITE_P(
    SourceFolders, LibraryPath,
    testing::Values(PathCase{"/src/tree/examples/plainrun",
                             "/src/tree/examples/vector_add/vector_add.so"},
                    PathCase{"/", "/examples/vector_add/vector_add.so"},
                    PathCase{"/x", "/examples/vector_add/vector_add.so"},
                    PathCase{"/x/y", "/examples/vector_add/vector_add.so"},
                    PathCase{"/x/y/z", "/x/examples/vector_add/vector_add.so"},
                    PathCase{"/x/y/z/", "/x/examples/vector_add/vector_add.so"},
                    PathCase{"/x//y/./z", "/x/examples/vector_add/vector_add.so"},
                    PathCase{"/x/y/../z", "/examples/vector_add/vector_add.so"},
                    // Blanks and bytes outside ASCII are carried through unchanged.
                    PathCase{"/tmp/a b/\xe6\x97\xa5\xff/examples/plainrun",
                             "/tmp/a b/\xe6\x97\xa5\xff/examples/vector_add/vector_add.so"}));

}  // namespace
}  // namespace plainrun
