// Stamps when a Qt program on X11 sends its first picture to the display, from outside the
// program: loaded with LD_PRELOAD into the installer's real bundle program and into the bare
// window alike, so that both are measured by the same probe and neither links anything of the
// bench's own.
//
//   CORVANE_FIRST_FRAME_FD=N LD_PRELOAD=libcorvane_first_frame_stamp.so PROGRAM ...
//
// Writes one line to file descriptor N (the monotonic clock in seconds at each stage):
//   "main T1 display T2 frame T3\n"
// main     the C library is about to call main: every library the program links is mapped and
//          its initialisers have run
// display  the first connection to the X server is opened
// frame    the first image is put to the server (the window's first flush; Qt's X11 backing
//          store puts every frame with one of the two calls below)
// and nothing more. The program itself runs on; whoever reads the line ends it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double mainAt = -1, displayAt = -1;
static int stamped = 0;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void stampFrame(void) {
  if (__atomic_exchange_n(&stamped, 1, __ATOMIC_SEQ_CST)) return;
  const double frameAt = now();
  const char* fd = getenv("CORVANE_FIRST_FRAME_FD");
  if (!fd) return;
  char line[160];
  const int n = snprintf(line, sizeof line, "main %.6f display %.6f frame %.6f\n", mainAt,
                         displayAt, frameAt);
  if (n > 0) (void)!write(atoi(fd), line, (size_t)n);
}

typedef int (*StartMain)(int (*)(int, char**, char**), int, char**, void (*)(void), void (*)(void),
                         void (*)(void), void*);

int __libc_start_main(int (*mainFunction)(int, char**, char**), int argc, char** argv,
                      void (*init)(void), void (*fini)(void), void (*rtldFini)(void),
                      void* stackEnd) {
  StartMain real = (StartMain)dlsym(RTLD_NEXT, "__libc_start_main");
  mainAt = now();
  return real(mainFunction, argc, argv, init, fini, rtldFini, stackEnd);
}

// The library that defines name, looked up after this one. The X11 libraries come in with the
// toolkit's platform plug-in, opened locally, so RTLD_NEXT alone does not see them.
static void* realFunction(const char* name, const char* library) {
  void* function = dlsym(RTLD_NEXT, name);
  if (function) return function;
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  return handle ? dlsym(handle, name) : NULL;
}

// The xcb types are opaque here: only pointers and small integers pass through.
typedef struct {
  unsigned int sequence;
} Cookie;

void* xcb_connect(const char* name, int* screen) {
  static void* (*real)(const char*, int*);
  if (!real) real = (void* (*)(const char*, int*))realFunction("xcb_connect", "libxcb.so.1");
  if (displayAt < 0) displayAt = now();
  return real(name, screen);
}

Cookie xcb_shm_put_image(void* c, uint32_t drawable, uint32_t gc, uint16_t totalWidth,
                         uint16_t totalHeight, uint16_t srcX, uint16_t srcY, uint16_t srcWidth,
                         uint16_t srcHeight, int16_t dstX, int16_t dstY, uint8_t depth,
                         uint8_t format, uint8_t sendEvent, uint32_t shmseg, uint32_t offset) {
  static Cookie (*real)(void*, uint32_t, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                        uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint8_t, uint32_t, uint32_t);
  if (!real) *(void**)&real = realFunction("xcb_shm_put_image", "libxcb-shm.so.0");
  Cookie cookie = real(c, drawable, gc, totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight,
                       dstX, dstY, depth, format, sendEvent, shmseg, offset);
  stampFrame();
  return cookie;
}

Cookie xcb_image_put(void* c, uint32_t drawable, uint32_t gc, void* image, int16_t x, int16_t y,
                     uint8_t leftPad) {
  static Cookie (*real)(void*, uint32_t, uint32_t, void*, int16_t, int16_t, uint8_t);
  if (!real) *(void**)&real = realFunction("xcb_image_put", "libxcb-image.so.0");
  Cookie cookie = real(c, drawable, gc, image, x, y, leftPad);
  stampFrame();
  return cookie;
}
