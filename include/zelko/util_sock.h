/*
 * The socket layer: whole-buffer reads and writes with and without time limits, the 4-byte
 * session header that frames every packet on a session connection, keepalives, datagrams,
 * listening and connecting sockets, the socket options of the configuration, and the cached
 * name and address of the connected client.
 *
 * Session header: byte 0 the packet type (SESSION_MESSAGE, SESSION_KEEPALIVE; the other
 * types pass through unchanged), byte 1 flags whose lowest bit is bit 16 of the length, bytes
 * 2 and 3 the low 16 bits of the length, big-endian. The length counts the bytes after the
 * header. On receive a length above SESSION_LENGTH_VALID is logged and above
 * SESSION_LENGTH_LIMIT ends the process with status 1, so a receive buffer holds at least
 * RECEIVE_BUFFER_MIN bytes.
 *
 * Truth values are 1 and 0. IPv4 addresses are in network byte order, ports in host order.
 */
#ifndef ZELKO_UTIL_SOCK_H
#define ZELKO_UTIL_SOCK_H

#include <netinet/in.h>
#include <sys/types.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

#define SESSION_HEADER_LEN 4
#define SESSION_MESSAGE 0x00
#define SESSION_KEEPALIVE 0x85
/* Longest valid length; longer ones are logged as invalid. */
#define SESSION_LENGTH_VALID 65535
/* Longest length still read (65535 plus 512); longer ones end the process. */
#define SESSION_LENGTH_LIMIT 66047
/* The smallest buffer receive_smb and client_receive_smb may be given. */
#define RECEIVE_BUFFER_MIN (SESSION_HEADER_LEN + SESSION_LENGTH_LIMIT)

/* Why the last framed read failed (smb_read_error). */
enum {
  RDERR_NONE = 0,    /* set at the start of every framed read */
  RDERR_TIMEOUT = 1, /* a timed wait expired */
  RDERR_EOF = 2,     /* the peer closed the connection */
  RDERR_IO = 3       /* a read or wait failed, or a packet body came short */
};

/* The connected client's socket, set by the serving program; -1 when there is none. */
extern int Client;
/* Non-zero: write_socket, send_smb and send_one_packet report success and send nothing. */
extern int passive;
/* One of the RDERR_ codes. */
extern int smb_read_error;
/* Sender address and port of the last datagram read_udp_socket received (0 until then). */
extern struct in_addr lastip;
extern int lastport;

/* ---- Sockets. ---- */

/* 1 when fd answers a request for its socket type. */
int is_a_socket(int fd);

/* Sets the options of the text on fd: tokens separated by spaces, tabs and commas, each
 * NAME or NAME=value (value taken as atoi; without one, 1). Names (case-blind): SO_KEEPALIVE,
 * SO_REUSEADDR, SO_BROADCAST, TCP_NODELAY, SO_SNDBUF, SO_RCVBUF, SO_SNDLOWAT, SO_RCVLOWAT,
 * SO_SNDTIMEO, SO_RCVTIMEO. Unknown names and failures are logged at level 0 and skipped. */
void set_socket_options(int fd, const char *options);

/* Closes Client and sets it to -1. */
void close_sockets(void);

/* Receives one datagram of at most len bytes into buf and records its sender in lastip and
 * lastport. The byte count, or 0 on failure or an empty datagram (logged at level 2). */
int read_udp_socket(int fd, char *buf, int len);

/* ---- Reads and writes. ---- */

/* Reads at least mincnt and at most maxcnt bytes into buf. time_out in milliseconds; 0 waits
 * for ever, and then a mincnt of 0 means maxcnt. With a time limit every wait for data may
 * last the whole limit, and a mincnt of 0 returns 0 at once. Returns the bytes read, 0 when
 * maxcnt is 0 or a wait expired, or what the failing call returned (0 at end of stream, -1 on
 * error). Nothing is logged. */
ssize_t read_with_timeout(int fd, char *buf, size_t mincnt, size_t maxcnt, unsigned int time_out);

/* Reads exactly n bytes into buffer. n, 0 at end of stream (RDERR_EOF) or -1 on error
 * (RDERR_IO, logged at level 0). */
ssize_t read_data(int fd, char *buffer, size_t n);

/* Writes the n bytes of buffer to fd. The bytes written (fewer only when a write returns 0),
 * or -1 on error (logged at level 0). */
ssize_t write_data(int fd, const char *buffer, size_t n);

/* write_data for a socket (sends). */
ssize_t write_socket_data(int fd, const char *buffer, size_t n);

/* write_socket_data with logging; with passive set, n without sending. */
ssize_t write_socket(int fd, const char *buf, size_t n);

/* ---- Session framing. ---- */

/* Sends a keepalive (0x85 0 0 0); 1 when all four bytes went out. */
int send_keepalive(int client);

/* Reads session headers into inbuf (4 bytes at least), skipping keepalives, each wait with
 * the whole timeout (milliseconds; 0 waits for ever). The length of the first other packet,
 * or -1 with smb_read_error telling why. The packet body is left unread. */
int read_smb_length(int fd, char *inbuf, unsigned int timeout);

/* Reads one whole packet, header included, into buffer (RECEIVE_BUFFER_MIN bytes at least),
 * after zeroing its first 139 bytes; a keepalive is a packet too. timeout as for
 * read_smb_length. 1, or 0 with smb_read_error telling why. A length above
 * SESSION_LENGTH_LIMIT ends the process with status 1. */
int receive_smb(int fd, char *buffer, unsigned int timeout);

/* receive_smb until a packet other than a keepalive arrives or a read fails. */
int client_receive_smb(int fd, char *buffer, unsigned int timeout);

/* Sends the framed packet in buffer (header length + 4 bytes). Returns 1; when a write fails
 * it logs at level 0, closes Client and ends the process with status 1. */
int send_smb(int fd, const char *buffer);

/* Sends an empty session message (four zero bytes), ending the process as send_smb does. */
int send_null_session_msg(int fd);

/* Sends len bytes of buf to ip:port from a fresh IPv4 socket of type (SOCK_DGRAM or
 * SOCK_STREAM). 1 when sent (or passive is set), 0 otherwise (logged at level 0). */
int send_one_packet(const char *buf, int len, struct in_addr ip, int port, int type);

/* ---- Connections. ---- */

/* A socket of type bound to socket_addr:port (socket_addr 0 = any), with address reuse when
 * rebind is non-zero; -1 on failure. Bind problems are logged at level dlevel. When binding
 * fails and dlevel is above 0, a port below 1000 moves on to 8000 and ports from 1000 to 8999
 * to the next one, up to 9000. */
int open_socket_in(int type, int port, int dlevel, uint32_t socket_addr, int rebind);

/* A socket of type connected to *addr:port; a socket other than a stream socket is returned
 * unconnected. A connect still in progress is retried every 250 ms, timeout / 250 times
 * (timeout in milliseconds). The socket, blocking, or -1 (logged at level 1). */
int open_socket_out(int type, struct in_addr *addr, int port, int timeout);

/* What a child process calls right after a fork: forgets the cached client name and address
 * and reseeds the random generator. */
void reset_globals_after_fork(void);

/* The peer host name of socket fd: its reverse lookup, confirmed by matchname; the dotted
 * address when the reverse lookup fails; "UNKNOWN" when the confirmation fails or the peer
 * cannot be asked. Static pstring, cached per descriptor, overwritten by the next call for
 * another descriptor. */
char *client_name(int fd);

/* The peer address of socket fd in dotted form; "0.0.0.0" for -1 or when the peer cannot be
 * asked. Static fstring, cached per descriptor like client_name. */
char *client_addr(int fd);

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_SOCK_H */
