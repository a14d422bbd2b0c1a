/*
 * Protocol buffer helpers: the length, word count and byte count of an SMB message buffer, a
 * log of its header, hex dumps to the debug log or to a stream, copying a file's data to a
 * socket, alignment inside a buffer, the 43-byte directory entry of the core search, registry
 * key names and lists of numbers.
 *
 * An SMB message buffer starts with the 4-byte session header (byte 0 type 0, bit 0 of byte 1
 * bit 16 of the length, bytes 2-3 the low 16 bits big-endian; the length counts the bytes
 * after the header), then 0xFF 'S' 'M' 'B', the command at offset 8, the error class at 9,
 * the error code at 11, the flags at 13 and 14, the tree, process, user and multiplex ids at
 * 28, 30, 32 and 34, the word count at 36, the parameter words from 37 and the byte count
 * after them, followed by the data bytes. Multi-byte fields after the session header are
 * little-endian. The header with a word count of 0 takes SMB_HEADER_SIZE bytes.
 *
 * Truth values are 1 and 0.
 */
#ifndef ZELKO_UTIL_PROTO_H
#define ZELKO_UTIL_PROTO_H

#include <stdio.h>
#include <sys/types.h>
#include <time.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The session header, the 32-byte SMB header, the word count and the byte count. */
#define SMB_HEADER_SIZE 39

/* Size of the directory entry that make_dir_struct fills. */
#define DIR_STRUCT_SIZE 43

/* File attribute bits (attrib_string, make_dir_struct). */
#define aRONLY 0x01
#define aHIDDEN 0x02
#define aSYSTEM 0x04
#define aVOLID 0x08
#define aDIR 0x10
#define aARCH 0x20

/* The registry hives that reg_split_key recognises. */
#define HKEY_LOCAL_MACHINE 0x80000000u
#define HKEY_USERS 0x80000003u

/* Writes the session header of buf for a message of len bytes after it: type 0, bit 16 of len,
 * bits 15-8, bits 7-0, then the bytes 0xFF 'S' 'M' 'B' at offset 4. buf holds at least 8
 * bytes. */
void smb_setlen(char *buf, int len);

/* Stores the word count num_words at offset 36 and the byte count num_bytes (16 bits) after the
 * words, clearing the 2 * num_words + num_bytes bytes from offset 39 first when zero is true,
 * and sets the session header's length. Returns the size of the whole message,
 * SMB_HEADER_SIZE + 2 * num_words + num_bytes; buf must hold that many bytes. */
int set_message(char *buf, int num_words, int num_bytes, int zero);

/* Logs the header fields, the parameter words and the byte count of the message in buf at
 * level 5 when DEBUGLEVEL is 5 or more, and from level 10 on also its data bytes (at most 512
 * below level 50) through dump_data. Nothing is read beyond the len bytes of buf: fields,
 * words and data that the message claims beyond them are not shown, and the log says so. */
void show_msg(const char *buf, size_t len);

/* Logs a hex dump of the len bytes of buf at the given level: lines of 16 bytes, each starting
 * with its offset ("[010] ") and ending with the bytes as text. Nothing for len <= 0. */
void dump_data(int level, const char *buf, int len);

/* Logs the len bytes of buf at the given level as text: printable ASCII (0x20-0x7E) as it is,
 * every other byte as '.'. */
void print_asc(int level, const unsigned char *buf, int len);

/* dump_data's layout written to the stream f, with per_line bytes on a line and the extra gap
 * after the first half of them. per_line must be at least 2; below that nothing is written. */
void out_data(FILE *f, const char *buf, int len, int per_line);

/* print_asc's text written to the stream f. */
void out_ascii(FILE *f, const unsigned char *buf, int len);

/* Copies n bytes read from infd to outfd (write_data), preceded by the headlen bytes of header
 * when header is not null. A negative outfd reads and discards. Returns the bytes written. The
 * data is read at an offset of align mod 8 into a transfer buffer of "read size" bytes (at
 * least 1024) that the first call allocates and later calls reuse; when no buffer at all can
 * be had the process ends with status 1. A read that fails or ends early stops the copy; a
 * write that falls short stops it too, after the rest of the input is read and dropped. */
off_t transfer_file(int infd, int outfd, off_t n, const char *header, int headlen, int align);

/* q, or q + 1 when q - base is odd. */
char *align2(char *q, char *base);

/* q advanced to the next multiple of 4 bytes from base (q itself when it is one). */
char *align4(char *q, char *base);

/* A text of 4 * depth spaces in a static buffer that the next call overwrites. depth is
 * taken within 0 to 255. */
char *tab_depth(int depth);

/* A checksum of the text s: each character c (a signed byte) at index i contributes
 * (c << i % 15) ^ (c >> (15 - i % 15)), all combined by exclusive or. "abc" gives 297. */
int str_checksum(const char *s);

/* The letters of the attribute bits set in mode, in the order V D A H S R (volume, directory,
 * archive, hidden, system, read-only); empty when none is. A static buffer that the next call
 * overwrites. */
char *attrib_string(int mode);

/* Fills the directory entry buf (DIR_STRUCT_SIZE bytes): bytes 1-11 the mask in 8.3 form
 * padded with spaces, the attribute bits at 21, the DOS date and time of date at 22, the low
 * and high 16 bits of size at 26 and 28 (0 for a directory), and fname (at most 12 characters)
 * at 30, upper-cased unless case_sensitive is set. Bytes 0 and 12-20 are left as they are. */
void make_dir_struct(char *buf, const char *mask, const char *fname, off_t size, int mode,
                     time_t date);

/* Splits a registry key name "HIVE\rest": *reg_type becomes HKEY_LOCAL_MACHINE for "HKLM" or
 * "HKEY_LOCAL_MACHINE", HKEY_USERS for "HKU" or "HKEY_USERS" (ignoring case), and key_name (an
 * fstring) the rest up to a carriage return or line feed, at most 127 characters, or empty.
 * Returns 1; 0 when there is no hive (reg_type untouched) or it is another one (*reg_type 0). */
int reg_split_key(const char *full_keyname, uint32_t *reg_type, char *key_name);

/* Reads the decimal number at p into *n (a value beyond the range of int is taken as INT_MAX)
 * and returns the position after its digits when the character there is one of the
 * separators in c; null when p does not start with a digit or no separator follows. With a
 * single-byte code page the end of the text counts as a separator, with a double-byte one it
 * does not. */
char *Atoic(char *p, int *n, const char *c);

/* Reads a list of decimal numbers separated by commas and ended by ':' from p. *num becomes a
 * malloc'ed array of the *count numbers (caller frees; null when there are none). Returns the
 * position of the ':'; null when num or count is null, when a number is malformed, when the
 * text ends without ':' or when memory runs out. On null the numbers read so far (each
 * followed by a comma) stay in *num. */
char *get_numlist(char *p, uint32_t **num, int *count);

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_PROTO_H */
