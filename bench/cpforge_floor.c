/* The floor under cpforge: what any compiler of a map must do at the least, and nothing more.
 * It reads the mapping text whole, writes a 262174-byte image (the size of a two-byte map) to a
 * temporary file beside the output, syncs it and renames it over the output. It parses nothing.
 *
 * Usage: cpforge_floor <inputfile> <outputfile>; exit status 0, or 1 with a message. */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kImageSize = 262174 };
static unsigned char image[kImageSize];

static int fail(const char *what, const char *path) {
  perror(path);
  fprintf(stderr, "cpforge_floor: %s failed\n", what);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "Usage: %s <inputfile> <outputfile>\n", argv[0]);
    return 1;
  }
  const int in = open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return fail("open", argv[1]);
  char *text = malloc((size_t)st.st_size + 1);
  if (text == NULL) return fail("malloc", argv[1]);
  if (read(in, text, (size_t)st.st_size) != st.st_size) return fail("read", argv[1]);
  close(in);
  text[st.st_size] = '\0';
  image[0] = (unsigned char)text[0]; /* the text is used, so it cannot be skipped */

  const size_t len = strlen(argv[2]);
  char *temp = malloc(len + 8);
  if (temp == NULL) return fail("malloc", argv[2]);
  memcpy(temp, argv[2], len);
  memcpy(temp + len, ".XXXXXX", 8);
  const int out = mkstemp(temp);
  if (out < 0) return fail("mkstemp", temp);
  if (write(out, image, sizeof(image)) != (ssize_t)sizeof(image)) return fail("write", temp);
  if (fsync(out) != 0 || close(out) != 0) return fail("fsync", temp);
  if (rename(temp, argv[2]) != 0) return fail("rename", temp);
  free(temp);
  free(text);
  return 0;
}
