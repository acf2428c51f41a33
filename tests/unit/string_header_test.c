/* The generated header gives back every byte of its text: the build defines
 * HEADER_TEXT as "??=" followed by every byte from 1 to 255, in order. Built
 * as strict C11, where "??=" would be a trigraph unless it is escaped. */
#include <stdio.h>
#include <string.h>

#include "every_byte.h"

int main(void) {
  unsigned char expected[3 + 255];
  memcpy(expected, "?\?=", 3);
  for (int byte = 1; byte <= 255; ++byte) expected[2 + byte] = (unsigned char)byte;

  static const char text[] = HEADER_TEXT;
  if (sizeof text - 1 != sizeof expected) {
    fprintf(stderr, "the text has %zu bytes, expected %zu\n", sizeof text - 1, sizeof expected);
    return 1;
  }
  for (size_t offset = 0; offset < sizeof expected; ++offset) {
    if ((unsigned char)text[offset] != expected[offset]) {
      fprintf(stderr, "byte %zu is %u, expected %u\n", offset, (unsigned char)text[offset],
              expected[offset]);
      return 1;
    }
  }
  return 0;
}
