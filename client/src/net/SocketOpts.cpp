#include "net/SocketOpts.h"

void ApplyClientSocketOpts(Poco::Net::Socket& sock) {
  constexpr int kBufLen = 0x10000000;
  try {
    sock.setReceiveBufferSize(kBufLen);
  } catch (...) {
  }
  try {
    sock.setSendBufferSize(kBufLen);
  } catch (...) {
  }
  try {
    sock.setReuseAddress(true);
  } catch (...) {
  }
}
