// The update command's component words as mkpkg's image names ("uImage", "u-boot",
// "tvconfig", ...): each word stands for the table position of its image slot in a board
// profile. The words and bits are those of the command line (front/cmdline.cc), which the
// package tool does not link against by layer: tests/mkpkg_image_words_test.cc holds the
// two tables equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "board/board_profile.h"

struct ImageWord {
  const char* Word;  // as `update` takes it on its command line
  uint16_t Bits;     // the component bit the command line sets for it (ComponentId)
  SlotId Slot;       // the image slot whose table position it names
};

// The words, the first of each slot being the one inspect shows. Sets *count.
const ImageWord* MKPKG_ImageWords(size_t* count);

// The entry of word, or nullptr when it is none of the command line's component words.
const ImageWord* MKPKG_FindImageWord(const std::string& word);

// The table position that word names on profile. Returns 0 with *position set; -1 with a
// one-line reason in *error when word is no component word ("bad table position ..."), or
// the profile has no position for its slot (the slave images on a board without a slave
// processor).
int MKPKG_WordPosition(const std::string& word, const BoardProfile* profile, int* position, std::string* error);

// The word inspect shows for table position on profile (the first word of the slot at
// that position), or nullptr when no slot of the profile sits there.
const char* MKPKG_PositionWord(int position, const BoardProfile* profile);

// "uImage 3, program 4, ...": every word that names a position on profile, for --help.
std::string MKPKG_WordList(const BoardProfile* profile);
