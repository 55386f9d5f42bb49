#pragma once

// Socket functions every connection class uses. Results: 0 (1 for a
// completed connect) or -1; the reason is GetLastNetError. Functions that
// fail after creating or using a socket close it and leave the handle
// invalid.

#include <cstdint>
#include <list>
#include <string>

#include "net/CAddr.h"
#include "net/NetSocketApi.h"
#include "sig/SigExport.h"

// Addresses.
FRAME_EXPORT int AddrC2S(CAddr& addr, sockaddr*& out, int& length);
// The socket address of addr in ss without a heap block (for a send per
// datagram); its length.
FRAME_EXPORT int FillSockAddr(const CAddr& addr, sockaddr_storage& ss);
FRAME_EXPORT void ReleaseSAddr(sockaddr*& address, bool unused = false);
FRAME_EXPORT int AddrS2C(CAddr& addr, sockaddr* address, int length);
FRAME_EXPORT int GetIPBySockAddr(const sockaddr* address, char* buf, unsigned size);

// Sockets.
FRAME_EXPORT int OpenSocket(NetSocket& sock, int family, int type, int protocol);
FRAME_EXPORT int CreateSocket(NetSocket& sock, CAddr& addr, int type, int protocol, bool bind);
FRAME_EXPORT int ListenSocket(NetSocket& sock, int backlog);
// 1 connected; 0 a non-blocking connect under way (socket kept open);
// -1 failed (socket closed).
FRAME_EXPORT int ConnectSocket(NetSocket& sock, CAddr& addr);
FRAME_EXPORT int CloseSocket(NetSocket& sock);
FRAME_EXPORT int GetLastNetError();
std::string GetNetErrorText(int code);

// Socket options.
FRAME_EXPORT int SetSocketBufferLen(NetSocket& sock, int receiveLength, int sendLength);
FRAME_EXPORT int SetSocketKeepalive(NetSocket& sock);
FRAME_EXPORT int SetSocketNoDelay(NetSocket& sock);
FRAME_EXPORT int SetSocketReuseAddr(NetSocket& sock);
FRAME_EXPORT int SetSocketNonBlock(NetSocket& sock);
FRAME_EXPORT int SetSocketQueueLen(NetSocket& sock, std::string& name, int length);
FRAME_EXPORT int SetSocketReusePort(NetSocket& sock);
FRAME_EXPORT int SetSocketUdpConnReset(NetSocket& sock, bool enable);

// Host addresses (interfaces other than loopback, IPv4).
FRAME_EXPORT int GetIPByEth(std::string& ip);
FRAME_EXPORT int GetIpListByEth(std::list<std::string>& ips);
FRAME_EXPORT int GetIPByHost(std::string& ip, std::string host, bool ipv6);
FRAME_EXPORT int GetIpListByHost(std::list<std::string>& ips, bool ipv6);

// Text tests.
FRAME_EXPORT bool Match_RegExpPattern(const char* pattern, const char* text, int unused = 0);
FRAME_EXPORT bool IsIPv4(std::string text);
FRAME_EXPORT bool IsIPv6(std::string text);

// One's-complement checksum over 16-bit little-endian words.
FRAME_EXPORT uint16_t CalcCKSum(char* data, int length);
