/*
 * Forwards socket operations to the system calls: each function unwraps the descriptor in `data`,
 * and those that make sockets wrap the result. Nothing here retries, so EINTR and EAGAIN reach the
 * caller through errno. No descriptor is tracked either: closing one copy of a NetworkSocket
 * leaves the others holding the old number.
 */
#include "corval/net/NetOps.h"

#include <fcntl.h>
#include <unistd.h>

namespace corval::netops {

NetworkSocket socket(int domain, int type, int protocol) {
  return NetworkSocket(::socket(domain, type, protocol));
}

// On Linux the accepted socket does not inherit O_NONBLOCK from the listener, so it needs its own
// set_socket_non_blocking call.
NetworkSocket accept(NetworkSocket s, sockaddr* addr, socklen_t* addrlen) {
  return NetworkSocket(::accept(s.data, addr, addrlen));
}

int bind(NetworkSocket s, const sockaddr* name, socklen_t namelen) {
  return ::bind(s.data, name, namelen);
}

int listen(NetworkSocket s, int backlog) { return ::listen(s.data, backlog); }

int connect(NetworkSocket s, const sockaddr* name, socklen_t namelen) {
  return ::connect(s.data, name, namelen);
}

int close(NetworkSocket s) { return ::close(s.data); }

int shutdown(NetworkSocket s, int how) { return ::shutdown(s.data, how); }

int getpeername(NetworkSocket s, sockaddr* name, socklen_t* namelen) {
  return ::getpeername(s.data, name, namelen);
}

int getsockname(NetworkSocket s, sockaddr* name, socklen_t* namelen) {
  return ::getsockname(s.data, name, namelen);
}

int getsockopt(NetworkSocket s, int level, int optname, void* optval, socklen_t* optlen) {
  return ::getsockopt(s.data, level, optname, optval, optlen);
}

int setsockopt(NetworkSocket s, int level, int optname, const void* optval, socklen_t optlen) {
  return ::setsockopt(s.data, level, optname, optval, optlen);
}

ssize_t recv(NetworkSocket s, void* buf, std::size_t len, int flags) {
  return ::recv(s.data, buf, len, flags);
}

ssize_t recvmsg(NetworkSocket s, msghdr* message, int flags) {
  return ::recvmsg(s.data, message, flags);
}

ssize_t send(NetworkSocket s, const void* buf, std::size_t len, int flags) {
  // OR-ing keeps the caller's other flags, such as MSG_DONTWAIT.
  return ::send(s.data, buf, len, flags | MSG_NOSIGNAL);
}

ssize_t sendmsg(NetworkSocket s, const msghdr* message, int flags) {
  return ::sendmsg(s.data, message, flags | MSG_NOSIGNAL);
}

int poll(pollfd fds[], nfds_t nfds, int timeout) { return ::poll(fds, nfds, timeout); }

int set_socket_non_blocking(NetworkSocket s) {
  int flags = ::fcntl(s.data, F_GETFL, 0);
  if (flags == -1) {
    return -1;
  }
  // F_SETFL replaces the settable flags, so the ones just read are written back with the new one.
  return ::fcntl(s.data, F_SETFL, flags | O_NONBLOCK) == -1 ? -1 : 0;
}

int set_socket_close_on_exec(NetworkSocket s) {
  int flags = ::fcntl(s.data, F_GETFD, 0);
  if (flags == -1) {
    return -1;
  }
  // FD_CLOEXEC belongs to the single descriptor, not to the open socket that duplicates share.
  return ::fcntl(s.data, F_SETFD, flags | FD_CLOEXEC) == -1 ? -1 : 0;
}

int socketpair(int domain, int type, int protocol, NetworkSocket sv[2]) {
  int fds[2];
  int r = ::socketpair(domain, type, protocol, fds);
  // On failure sv keeps what the caller had in it.
  if (r != 0) {
    return r;
  }
  sv[0] = NetworkSocket(fds[0]);
  sv[1] = NetworkSocket(fds[1]);
  return 0;
}

}  // namespace corval::netops
