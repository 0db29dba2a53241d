// Where a note's front matter ends: the forms the page takes for a block (and the near misses it
// does not), and the streaming promise that an answer given before the text ended never changes
// once more of it arrives.
#include "search/front_matter.h"

#include <gtest/gtest.h>

#include <string>

namespace tevra::search {
namespace {

struct Case {
  std::string text;
  std::size_t end;  // through the closing line's ending; 0 for none
};

const Case kCases[] = {
    {"---\nstatus: draft\n---\n# Title\n", 22},
    {"---\r\nstatus: draft\r\n---\r\nbody", 25},
    {"\xEF\xBB\xBF---\na: 1\n---\nbody", 16},
    {"---  \na: 1\n--- \t\nbody", 17},
    {"---\na: 1\n---", 12},                    // closed at the very end
    {"---\na: 1\n---\r", 0},                   // a lone "\r" does not end the closing line
    {"---\na: 1\n---\r\n", 14},                //
    {"---\na: 1\n----\nb: 2\n---\nrest", 23},  // "----" is no fence
    {"---\na: 1\n--- x\n---\n", 19},           //
    {"---\n\na: 1\n---\n", 0},                 // an empty line after the opening one
    {"---\r\n\r\na: 1\n---\n", 0},             //
    {"---\n---\n", 8},                         // an empty block, when nothing closes later
    {"---\n---", 7},                           //
    {"---\n---\nbody\n---\nmore", 17},         // a later fence closes it instead
    {"---\na: 1\nno end", 0},                  // never closed
    {"---", 0},                                // no line after the opening one
    {"---\n", 0},                              //
    {"--- x\na: 1\n---\n", 0},                 // not an opening fence
    {"-- \na\n---\n", 0},                      //
    {"# Title\n---\na: 1\n---\n", 0},          // not at the start
    {"\n---\na: 1\n---\n", 0},                 //
    {"", 0},                                   //
    {"\xEF\xBB\xBF", 0},                       //
    {"---\na: \xC3\xA9\n---\n", 14},           // text beyond ASCII inside
};

TEST(FrontMatterEnd, FormsTheBlockTakes) {
  for (const Case& c : kCases) {
    EXPECT_EQ(front_matter_end(c.text, true), c.end) << c.text;
  }
}

TEST(FrontMatterEnd, AnAnswerBeforeTheEndHolds) {
  for (const Case& c : kCases) {
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      const auto early = front_matter_end(std::string_view(c.text).substr(0, cut), false);
      if (early) {
        EXPECT_EQ(*early, c.end) << c.text << " cut at " << cut;
      }
    }
  }
}

TEST(FrontMatterEnd, TellsEarlyWithoutReadingOn) {
  // A note without front matter is known after its first character, a closed block at its
  // closing line's end; a lone second fence waits for the end of the text.
  EXPECT_EQ(front_matter_end("# A long note", false), 0u);
  EXPECT_EQ(front_matter_end("--x", false), 0u);
  EXPECT_EQ(front_matter_end("---\na: 1\n---\nmore to come", false), 13u);
  EXPECT_EQ(front_matter_end("---\n---\nmore to come", false), std::nullopt);
  EXPECT_EQ(front_matter_end("---\na: 1\n", false), std::nullopt);
}

}  // namespace
}  // namespace tevra::search
