/* Preloaded into the host program: takes HEAP_SHIFT small heap blocks
   (16 bytes each, kept for the whole run) before main, so that every later
   small block of the run lands HEAP_SHIFT places further on in the heap. */
#include <stdlib.h>

static void* kept[256];

__attribute__((constructor)) static void ShiftHeap(void) {
  const char* text = getenv("HEAP_SHIFT");
  int count = text != NULL ? atoi(text) : 0;
  for (int i = 0; i < count && i < 256; ++i) kept[i] = malloc(16);
}
