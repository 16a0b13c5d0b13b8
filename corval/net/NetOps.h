#pragma once

// corval::netops: the socket calls, taking and returning NetworkSocket.
//
// Each call returns what the system call returns (-1 with errno set on
// failure; an invalid NetworkSocket for the calls that make one). Sends add
// MSG_NOSIGNAL, so writing to a socket whose peer is gone fails with EPIPE
// instead of raising SIGPIPE. Safe from any thread, like the system calls.

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

#include "corval/net/NetworkSocket.h"

namespace corval::netops {

NetworkSocket socket(int domain, int type, int protocol);
NetworkSocket accept(NetworkSocket s, sockaddr* addr, socklen_t* addrlen);
int bind(NetworkSocket s, const sockaddr* name, socklen_t namelen);
int listen(NetworkSocket s, int backlog);
int connect(NetworkSocket s, const sockaddr* name, socklen_t namelen);

// Closes the socket; 0 on success.
int close(NetworkSocket s);
// Shuts down one direction (SHUT_RD, SHUT_WR) or both (SHUT_RDWR).
int shutdown(NetworkSocket s, int how);

int getpeername(NetworkSocket s, sockaddr* name, socklen_t* namelen);
int getsockname(NetworkSocket s, sockaddr* name, socklen_t* namelen);
int getsockopt(NetworkSocket s, int level, int optname, void* optval, socklen_t* optlen);
int setsockopt(NetworkSocket s, int level, int optname, const void* optval, socklen_t optlen);

ssize_t recv(NetworkSocket s, void* buf, std::size_t len, int flags);
ssize_t recvmsg(NetworkSocket s, msghdr* message, int flags);
// MSG_NOSIGNAL is always added to `flags`.
ssize_t send(NetworkSocket s, const void* buf, std::size_t len, int flags);
ssize_t sendmsg(NetworkSocket s, const msghdr* message, int flags);

int poll(pollfd fds[], nfds_t nfds, int timeout);

// Switches O_NONBLOCK on; 0 on success.
int set_socket_non_blocking(NetworkSocket s);
// Sets FD_CLOEXEC; 0 on success.
int set_socket_close_on_exec(NetworkSocket s);

// A connected pair of local stream sockets (AF_UNIX); 0 on success.
int socketpair(int domain, int type, int protocol, NetworkSocket sv[2]);

}  // namespace corval::netops
